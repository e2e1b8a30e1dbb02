/*
 * Turns recordings into tables of text. The rows are made first with their labels and each
 * recording then appends its cells, except in the cursor readings, where a recording adds whole
 * rows. Spans and cursors come in the view's seconds and are shifted by a recording's offset
 * before its samples are looked at. The numbers come from the recording functions; where there is
 * none to show, the cell reads "-".
 */
#include "viewer/Report.h"

#include "recording/Head.h"

namespace viewer {

namespace {

QString seconds(double t) {
    return QString::number(t, 'f', 3);
}

// Any trace but the error and the step reads as the encoder, as in traceName().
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

// One column of figuresTable() without its title. Entry i lands in row i + 1 there, so an entry
// added or moved here needs the same change among the row labels.
QStringList figuresColumn(const Shown& shown, Span span, int64_t band) {
    recording::Analysis own;
    const recording::Analysis* analysis = shown.analysis;
    // An analysis made at another band does not fit this table. One is then made for this column
    // alone and lives in own until the return.
    if (!analysis || analysis->band != band) {
        own = recording::analyse(*shown.recording, band);
        analysis = &own;
    }
    // With an offset of 0.5 a view span of 2 to 4 s is 1.5 to 3.5 s of the recording. peakAt goes
    // the other way: the offset is added to it again.
    const double from = span.from - shown.offset, to = span.to - shown.offset;
    const recording::MoveFigures m = recording::summarise(*analysis, from, to);
    const recording::Figures f =
        recording::measure(*shown.recording, from, to, band, analysis->spikes);
    // Without a record in the span there is no peak, no time of it and no RMS error to show.
    const bool any = f.records > 0;
    QString moves = QString::number(m.measured);
    // Five moves of which three were measured read "3 (2 cut)".
    if (m.measured != m.moves) moves += QStringLiteral(" (%1 cut)").arg(m.moves - m.measured);
    const QString spikes = m.spikes.empty()
                               ? QStringLiteral("none")
                               : QString::fromStdString(recording::spikeText(m.spikes));
    return {moves,
            spikes,
            viewer::spreadText(m.length, 0),
            viewer::spreadText(m.peakError, 0),
            viewer::spreadText(m.rmsError, 1),
            viewer::spreadText(m.overshoot, 0),
            viewer::settlingText(m),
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
            // The cursors can be dragged past each other, but a span runs forwards.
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

// The cursors keep their order here: with cursor 1 later than cursor 2, the time in the last
// column is negative.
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
    return QString::fromStdString(recording::spreadText(spread, decimals));
}

QString settlingText(const recording::MoveFigures& figures) {
    return QString::fromStdString(recording::settlingText(figures));
}

Table settingsTable(const std::vector<Shown>& shown) {
    std::vector<recording::MadeWith> made;
    bool any = false;
    for (const Shown& one : shown) {
        // Collected before any row is made, because one port, firmware line or setting in one
        // recording is enough for the table to exist. The second pass uses them again.
        made.push_back(recording::madeWithOf(*one.recording));
        any = any || !made.back().port.empty() || !made.back().firmware.empty() ||
              made.back().hasSettings;
    }
    if (!any) return {};
    Table rows = {
        {QStringLiteral("made with")}, {QStringLiteral("port")}, {QStringLiteral("firmware")}};
    for (const TSetting_value& v : Settings_values)
        rows.push_back({QString::fromLatin1(v.Name)});
    for (const char* flag : Settings_flag_names)
        rows.push_back({QString::fromLatin1(flag)});
    for (size_t k = 0; k < shown.size(); ++k) {
        const recording::MadeWith& m = made[k];
        rows[0].append(shown[k].name);
        rows[1].append(m.port.empty() ? QStringLiteral("-") : QString::fromStdString(m.port));
        rows[2].append(m.firmware.empty() ? QStringLiteral("-")
                                          : QString::fromStdString(m.firmware));
        const auto texts = recording::settingTexts(m);
        // Texts go to rows by position, after the three rows for name, port and firmware, so
        // settingTexts() has to keep the order of the labels above: values, then flags. Rows
        // beyond its last text get "-".
        for (size_t r = 0; r + 3 < rows.size(); ++r)
            rows[r + 3].append(r < texts.size() ? QString::fromStdString(texts[r].second)
                                                : QStringLiteral("-"));
    }
    return rows;
}

QString tableText(const Table& table) {
    QString text;
    for (const QStringList& row : table)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

} // namespace viewer
