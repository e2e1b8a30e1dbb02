#include "viewer/Report.h"

namespace viewer {

namespace {

QString seconds(double t) {
    return QString::number(t, 'f', 3);
}

int64_t traceValue(const recording::Sample& s, int trace) {
    switch (trace) {
    case ErrorTrace:
        return s.error;
    case StepTrace:
        return s.step;
    default:
        return s.encoder;
    }
}

QString counts(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

QStringList figuresColumn(const Shown& shown, Span span, int64_t band) {
    recording::Analysis own;
    const recording::Analysis* analysis = shown.analysis;
    if (!analysis || analysis->band != band) {
        own = recording::analyse(*shown.recording, band);
        analysis = &own;
    }
    const double from = span.from - shown.offset, to = span.to - shown.offset;
    const recording::MoveFigures m = recording::summarise(*analysis, from, to);
    const recording::Figures f =
        recording::measure(*shown.recording, from, to, band, analysis->spikes);
    const bool any = f.records > 0;
    QString moves = QString::number(m.measured);
    if (m.measured != m.moves) moves += QStringLiteral(" (%1 cut)").arg(m.moves - m.measured);
    const QString spikes = m.spikes.empty()
                               ? QStringLiteral("none")
                               : QString::fromStdString(recording::spikeText(m.spikes));
    return {moves,
            spikes,
            spreadText(m.length, 0),
            spreadText(m.peakError, 0),
            spreadText(m.rmsError, 1),
            spreadText(m.overshoot, 0),
            settlingText(m),
            QString::number(f.records),
            QString::number(f.gaps),
            any ? QString::number(f.peakError) : QStringLiteral("-"),
            any ? seconds(f.peakAt + shown.offset) : QStringLiteral("-"),
            any ? QString::number(f.rmsError, 'f', 1) : QStringLiteral("-")};
}

} // namespace

const char* traceName(Trace trace) {
    switch (trace) {
    case ErrorTrace:
        return "following error";
    case StepTrace:
        return "step";
    default:
        return "encoder";
    }
}

Table figuresTable(const std::vector<Shown>& shown, Span view, std::optional<Span> cursors,
                   int64_t band) {
    Table rows = {{QStringLiteral("figure")},
                  {QStringLiteral("moves")},
                  {QStringLiteral("spikes")},
                  {QStringLiteral("move length (steps)")},
                  {QStringLiteral("peak |error| in a move (counts)")},
                  {QStringLiteral("RMS error in a move (counts)")},
                  {QStringLiteral("overshoot (counts)")},
                  {QStringLiteral("settling within %1 counts").arg(band)},
                  {QStringLiteral("span: records")},
                  {QStringLiteral("span: gaps")},
                  {QStringLiteral("span: peak |error| (counts)")},
                  {QStringLiteral("span: peak at (s)")},
                  {QStringLiteral("span: RMS error (counts)")}};
    for (const Shown& one : shown) {
        std::vector<std::pair<QString, Span>> spans = {{one.name + QStringLiteral(", view"), view}};
        if (cursors) {
            Span between = *cursors;
            if (between.to < between.from) std::swap(between.from, between.to);
            spans.push_back({one.name + QStringLiteral(", cursors"), between});
        }
        for (const auto& [title, span] : spans) {
            const QStringList column = figuresColumn(one, span, band);
            rows[0].append(title);
            for (qsizetype i = 0; i < column.size(); ++i)
                rows[size_t(i) + 1].append(column[i]);
        }
    }
    return rows;
}

Table readoutTable(const std::vector<Shown>& shown, const bool (&traces)[traceCount],
                   Span cursors) {
    Table rows = {{QString(), QStringLiteral("cursor 1"), QStringLiteral("cursor 2"),
                   QStringLiteral("2 - 1")},
                  {QStringLiteral("time (s)"), seconds(cursors.from), seconds(cursors.to),
                   seconds(cursors.to - cursors.from)}};
    for (const Shown& one : shown) {
        const auto a = recording::sampleAt(*one.recording, cursors.from - one.offset);
        const auto b = recording::sampleAt(*one.recording, cursors.to - one.offset);
        for (int trace = 0; trace < traceCount; ++trace) {
            if (!traces[trace]) continue;
            QStringList row = {one.name + QStringLiteral(": ") + traceName(Trace(trace))};
            row.append(a ? QString::number(traceValue(*a, trace)) : QStringLiteral("-"));
            row.append(b ? QString::number(traceValue(*b, trace)) : QStringLiteral("-"));
            row.append(a && b ? QString::number(traceValue(*b, trace) - traceValue(*a, trace))
                              : QStringLiteral("-"));
            rows.push_back(row);
        }
    }
    return rows;
}

QString spreadText(const recording::Spread& spread, int decimals) {
    if (!spread.any) return QStringLiteral("-");
    const QString least = counts(spread.least, decimals),
                  largest = counts(spread.largest, decimals);
    QString text = counts(spread.median, decimals);
    if (least != largest) text += QStringLiteral(" (%1 to %2)").arg(least, largest);
    return text;
}

QString settlingText(const recording::MoveFigures& figures) {
    if (figures.measured == 0) return QStringLiteral("-");
    const recording::Spread& s = figures.settling;
    if (!figures.settlingKnown)
        return QStringLiteral("not settled (%1 of %2)")
            .arg(figures.unsettled)
            .arg(figures.measured);
    QString text = QString::fromStdString(recording::secondsText(s.median, figures.resolution));
    if (figures.unsettled > 0)
        text += QStringLiteral(" (%1 to not settled)").arg(seconds(s.least));
    else if (seconds(s.least) != seconds(s.largest))
        text += QStringLiteral(" (%1 to %2)").arg(seconds(s.least), seconds(s.largest));
    return text;
}

QString tableText(const Table& table) {
    QString text;
    for (const QStringList& row : table)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

} // namespace viewer
