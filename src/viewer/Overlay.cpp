/*
 * Draws each move of a tuning run as a graph of its own, coloured by the series it belongs to.
 * setScale() stores the two ranges and puts them on the axes; setSeries() replaces the graphs and
 * applies the stored ranges again, so the scale does not depend on the data.
 */
#include "viewer/Overlay.h"

#include <QVBoxLayout>
#include <qcustomplot.h>

namespace viewer {

namespace {

constexpr QRgb seriesColours[] = {qRgb(31, 119, 180),  qRgb(214, 39, 40),  qRgb(44, 160, 44),
                                  qRgb(148, 103, 189), qRgb(255, 127, 14), qRgb(23, 190, 207),
                                  qRgb(140, 86, 75),   qRgb(127, 127, 127)};

} // namespace

// The colours repeat after the eighth: series 8 looks like series 0.
QColor Overlay::colour(size_t n) {
    return QColor(seriesColours[n % std::size(seriesColours)]);
}

Overlay::Overlay(QWidget* parent) : QWidget(parent) {
    plot_ = new QCustomPlot(this);
    plot_->setMinimumSize(420, 260);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    plot_->setFont(font);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
        axis->setLabelFont(font);
        axis->setTickLabelFont(font);
    }
    plot_->legend->setFont(font);
    plot_->legend->setVisible(true);
    plot_->xAxis->setLabel(QStringLiteral("time since the move began (s)"));
    plot_->yAxis->setLabel(QStringLiteral("following error in the move's direction (counts)"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot_);
    // Puts the default scale, 3 s and 30 counts, on the axes before there is data.
    setScale(seconds_, counts_);
}

void Overlay::setScale(double seconds, double counts) {
    seconds_ = seconds;
    counts_ = counts;
    plot_->xAxis->setRange(0, seconds);
    plot_->yAxis->setRange(-counts, counts);
    plot_->replot();
}

void Overlay::clear() {
    // An empty list removes the graphs with their legend entries; the scale stays.
    setSeries({});
}

void Overlay::setSeries(const std::vector<Series>& series) {
    plot_->clearGraphs();
    for (size_t s = 0; s < series.size(); ++s) {
        QPen pen(colour(s), 1);
        pen.setCosmetic(true);
        for (size_t m = 0; m < series[s].moves.size(); ++m) {
            const Move& move = series[s].moves[m];
            QCPGraph* graph = plot_->addGraph();
            graph->setPen(pen);
            // The last argument tells QCustomPlot that the times are already sorted, so move.t
            // must ascend.
            graph->setData(QVector<double>(move.t.begin(), move.t.end()),
                           QVector<double>(move.error.begin(), move.error.end()), true);
            graph->setName(series[s].name);
            // One legend entry per value, not per move.
            if (m > 0) graph->removeFromLegend();
        }
    }
    // The scale stays as it was set: a new value does not rescale the others.
    plot_->xAxis->setRange(0, seconds_);
    plot_->yAxis->setRange(-counts_, counts_);
    plot_->replot();
}

} // namespace viewer
