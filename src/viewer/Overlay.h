#pragma once
// The moves of a tuning run overlaid: each move's following error against the time since the
// move began, every value in a colour of its own, all at one fixed scale, so that values are
// compared by their shapes and a later run by the same picture. The viewer's plot.
#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class QCustomPlot;

namespace viewer {

class Overlay : public QWidget {
    Q_OBJECT
public:
    // One move: its samples' times since the move began (s) and their errors (counts, taken in
    // the move's direction: a lag is positive both ways).
    struct Move {
        std::vector<double> t;
        std::vector<double> error;
    };
    struct Series {
        QString name; // "correction speed 450"
        std::vector<Move> moves;
    };

    explicit Overlay(QWidget* parent = nullptr);

    // The fixed scale: 0 to seconds on the time axis, -counts to counts on the error axis.
    void setScale(double seconds, double counts);
    void setSeries(const std::vector<Series>& series);
    void clear();

    QCustomPlot* plot() const { return plot_; }
    // The colour of the nth series.
    static QColor colour(size_t n);

private:
    QCustomPlot* plot_;
    double seconds_ = 3, counts_ = 30;
};

} // namespace viewer
