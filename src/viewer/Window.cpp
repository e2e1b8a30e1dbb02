/*
 * Shows a recording, alone or beside a second one, as graphs with tables and notes, and can keep
 * up with one still being made. places_[0] holds the opened or live recording, places_[1] the
 * comparison. A change of recording or alignment ends in rebuild(), which makes graphs, marks and
 * texts anew; a change of the time range goes through viewChanged(), which refits the value axes
 * and refills the tables. Live records start a timer instead, and refreshLive() appends them to
 * the graphs or, where it cannot, rebuilds.
 */
#include "viewer/Window.h"

#include "platform/Files.h"
#include "tuning/Report.h"
#include "vcl/FileDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <qcustomplot.h>
#include <stdexcept>
#include <string_view>

namespace viewer {

// One slot of the window. While live is set the samples are read from the feed and own stays
// empty; when the recording ends they are copied into own. The graphs belong to the plot, and
// clearGraphs() in rebuild() deletes them, so these pointers hold only until the next rebuild.
struct Window::Place {
    QString name;
    recording::Recording own;
    bool live = false;
    // Seconds added to a sample's time to place it on the view's axis; it stays 0 for the first
    // slot.
    double offset = 0;
    QCPGraph* graphs[traceCount] = {};
    // Its moves and spikes at the band, made once per rebuild rather than on
    // every pan and zoom.
    recording::Analysis analysis;
    // Of a live recording: how many of its samples the graphs hold, and the
    // gaps among them as drawn.
    size_t drawn = 0;
    // Each entry is the index of the sample after a gap, in ascending order.
    std::vector<size_t> drawnGaps;
};

namespace {

constexpr QRgb traceColours[traceCount] = {qRgb(200, 30, 30), qRgb(30, 60, 200), qRgb(20, 140, 40)};

// The comparison is drawn in the same hues, paler.
QColor colour(int place, int trace) {
    // One third of the colour and two thirds white: a red of 200 becomes (200 + 510) / 3 = 236.
    const QColor c(traceColours[trace]);
    if (place == 0) return c;
    return QColor((c.red() + 2 * 255) / 3, (c.green() + 2 * 255) / 3, (c.blue() + 2 * 255) / 3);
}

// How close (in pixels) a press must come to a cursor to take it.
constexpr double cursorGrab = 5;

// One switch for all windows of the program, not one per window.
bool appendsLive = true; // Window::setAppendsLive

// The points of samples [from, to) of a recording: a NaN between the two
// records of a gap breaks the line there.
struct Points {
    // One time per point, shared by the three traces: each values vector is as long as keys.
    QVector<double> keys;
    QVector<double> values[traceCount];
};

// A gap has the index of the sample after it, so the search starts at 1 at the lowest: sample 0
// has none before it. A gap right at from counts too, which breaks the line between points already
// drawn and those about to be appended.
Points pointsOf(const recording::Recording& rec, size_t from, size_t to, double offset) {
    const auto& samples = rec.samples;
    auto nextGap =
        std::lower_bound(rec.gapsBefore.begin(), rec.gapsBefore.end(), std::max<size_t>(from, 1));
    const auto lastGap = std::lower_bound(nextGap, rec.gapsBefore.end(), to);
    Points p;
    // Samples 0 to 4 with gaps before 2 and 4 make 5 + 2 = 7 points.
    const qsizetype points = qsizetype(to - from) + (lastGap - nextGap);
    p.keys.reserve(points);
    for (auto& v : p.values)
        v.reserve(points);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = from; i < to; ++i) {
        if (nextGap != lastGap && *nextGap == i) {
            // Halfway between its neighbours (2.0 between 1.0 and 3.0) the break keeps the times
            // ascending, which the callers promise to the graphs.
            p.keys.append((samples[i - 1].t + samples[i].t) / 2 + offset);
            for (auto& v : p.values)
                v.append(nan);
            ++nextGap;
        }
        p.keys.append(samples[i].t + offset);
        p.values[ErrorTrace].append(double(samples[i].error));
        p.values[StepTrace].append(samples[i].step);
        p.values[EncoderTrace].append(samples[i].encoder);
    }
    return p;
}

} // namespace

Window::Window(QWidget* parent, LiveFeed* live) : QWidget(parent, Qt::Window), live_(live) {
    // Closing the window deletes it, so a pointer kept elsewhere is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Recording viewer"));
    resize(1280, 720);
    // Made in the order they are laid out, which is also their tab order.
    QHBoxLayout* tools = createTools();
    createPlot();
    createTables();
    layOut(tools);
    // Wired only after the widgets hold their first values, so that setting those runs none of the
    // handlers.
    wireTools();
    wirePlot();
    wireLive();
    updateTables();
}

// The widgets are made without a parent; they get one when layOut() puts this layout and the band
// box into the window. bandBox_ is made here but is not part of the row returned.
QHBoxLayout* Window::createTools() {
    openButton_ = new QPushButton(QStringLiteral("Open..."));
    compareButton_ = new QPushButton(QStringLiteral("Compare with..."));
    alignBox_ = new QComboBox;
    alignBox_->addItems(
        {QStringLiteral("aligned at start"), QStringLiteral("aligned at first motion")});
    fitButton_ = new QPushButton(QStringLiteral("Fit all"));
    boxZoom_ = new QPushButton(QStringLiteral("Box zoom"));
    boxZoom_->setCheckable(true);
    cursorsButton_ = new QPushButton(QStringLiteral("Cursors"));
    cursorsButton_->setCheckable(true);
    exportButton_ = new QPushButton(QStringLiteral("Export..."));
    followBox_ = new QCheckBox(QStringLiteral("Follow live"));
    liveSecondsBox_ = new QSpinBox;
    liveSecondsBox_->setRange(2, 3600);
    liveSecondsBox_->setValue(liveSeconds_);
    liveSecondsBox_->setSuffix(QStringLiteral(" s"));
    bandBox_ = new QSpinBox;
    bandBox_->setRange(0, 1000000);
    bandBox_->setValue(band_);
    bandBox_->setPrefix(QStringLiteral("band ± "));
    bandBox_->setSuffix(QStringLiteral(" counts"));

    auto* tools = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{openButton_, compareButton_, alignBox_,
                                                      fitButton_, boxZoom_, cursorsButton_})
        tools->addWidget(w);
    for (int trace = 0; trace < traceCount; ++trace) {
        traceBoxes_[trace] = new QCheckBox(QString::fromLatin1(traceName(Trace(trace))));
        traceBoxes_[trace]->setChecked(true);
        tools->addWidget(traceBoxes_[trace]);
    }
    tools->addWidget(followBox_);
    tools->addWidget(liveSecondsBox_);
    tools->addWidget(exportButton_);
    tools->addStretch();
    return tools;
}

void Window::createPlot() {
    plot_ = new QCustomPlot;
    plot_->setMinimumSize(480, 300);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    plot_->setFont(font);
    for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis, plot_->yAxis2}) {
        axis->setLabelFont(font);
        axis->setTickLabelFont(font);
    }
    plot_->legend->setFont(font);
    plot_->xAxis->setLabel(QStringLiteral("time (s)"));
    plot_->yAxis->setLabel(QStringLiteral("step, encoder (counts)"));
    plot_->yAxis2->setLabel(QStringLiteral("following error (counts)"));
    plot_->yAxis2->setVisible(true);
    plot_->legend->setVisible(true);
    // Below the axes, where it covers no trace: a row of the plot's layout of
    // its own, one line per recording (its three traces side by side).
    plot_->plotLayout()->addElement(1, 0, plot_->legend);
    plot_->legend->setFillOrder(QCPLegend::foColumnsFirst);
    // The legend wraps after three entries, which gives a line per recording only because
    // rebuild() adds the three graphs of one place before those of the next.
    plot_->legend->setWrap(traceCount);
    // A stretch near 0 leaves the spare height to the axes; QCustomPlot takes no factor of 0 here.
    plot_->plotLayout()->setRowStretchFactor(1, 0.001);
    // The wheel and a drag zoom and pan the time axis alone: the value axes
    // follow what the view shows (fitValues).
    plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot_->axisRect()->setRangeDrag(Qt::Horizontal);
    plot_->axisRect()->setRangeZoom(Qt::Horizontal);
    // The box zoom goes by the same axes, so a rectangle also changes the time range alone.
    plot_->axisRect()->setRangeZoomAxes(plot_->xAxis, nullptr);
    for (auto*& line : cursorLines_) {
        // The plot owns the line; cursorLines_ only points to it.
        line = new QCPItemStraightLine(plot_);
        line->setPen(QPen(Qt::black, 1, Qt::DashLine));
        line->setVisible(false);
    }
}

void Window::createTables() {
    figuresView_ = new QTableWidget;
    readoutView_ = new QTableWidget;
    settingsView_ = new QTableWidget;
    for (QTableWidget* table : {figuresView_, readoutView_, settingsView_}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->setVisible(false);
        table->setMinimumWidth(500);
    }
    notesLabel_ = new QLabel;
    notesLabel_->setWordWrap(true);
    notesLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void Window::layOut(QHBoxLayout* tools) {
    // The tools above; the plot with the band and the tables beside it; the notes below.
    // Splitters between the plot and the tables and between the tables: the figures of
    // several recordings, or a long list of settings, want more room than the window's
    // first size gives them, and the operator decides where it comes from.
    auto* tables = new QSplitter(Qt::Vertical);
    tables->setChildrenCollapsible(false);
    for (QTableWidget* table : {figuresView_, readoutView_, settingsView_})
        tables->addWidget(table);
    tables->setStretchFactor(0, 3);
    tables->setStretchFactor(1, 2);
    tables->setStretchFactor(2, 2);
    auto* sideBox = new QWidget;
    auto* side = new QVBoxLayout(sideBox);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(bandBox_);
    side->addWidget(tables, 1);
    auto* middle = new QSplitter(Qt::Horizontal);
    middle->setChildrenCollapsible(false);
    middle->addWidget(plot_);
    middle->addWidget(sideBox);
    middle->setStretchFactor(0, 3);
    middle->setStretchFactor(1, 2);
    auto* all = new QVBoxLayout(this);
    all->addLayout(tools);
    all->addWidget(middle, 1);
    all->addWidget(notesLabel_);
}

void Window::wireTools() {
    connect(openButton_, &QPushButton::clicked, this, &Window::openClicked);
    connect(compareButton_, &QPushButton::clicked, this, &Window::compareClicked);
    connect(exportButton_, &QPushButton::clicked, this, &Window::exportClicked);
    connect(fitButton_, &QPushButton::clicked, this, &Window::fitAll);
    connect(alignBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setAlign(index == 1 ? Align::AtFirstMotion : Align::AtStart); });
    connect(boxZoom_, &QPushButton::toggled, this,
            [this](bool on) { plot_->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone); });
    connect(cursorsButton_, &QPushButton::toggled, this, [this](bool on) {
        if (!on) return hideCursors();
        if (cursors()) return;
        // The cursors start at one and two thirds of the view: over 0 to 9 s they stand at 3 and 6
        // s.
        const Span v = view();
        setCursors(v.from + (v.to - v.from) / 3, v.from + 2 * (v.to - v.from) / 3);
    });
    for (int trace = 0; trace < traceCount; ++trace)
        connect(traceBoxes_[trace], &QCheckBox::toggled, this,
                [this, trace](bool on) { showTrace(Trace(trace), on); });
    connect(bandBox_, &QSpinBox::valueChanged, this, &Window::setBand);
    connect(followBox_, &QCheckBox::toggled, this, &Window::setFollowLive);
    connect(liveSecondsBox_, &QSpinBox::valueChanged, this, &Window::setLiveSeconds);
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this,
            [this] { QApplication::clipboard()->setText(copyText()); });
}

void Window::wirePlot() {
    // Comes for a wheel, a drag and a box zoom as well as for the ranges setView() sets;
    // settingView_ tells them apart.
    connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { viewChanged(); });
    connect(plot_, &QCustomPlot::mousePress, this, &Window::pressed);
    connect(plot_, &QCustomPlot::mouseMove, this, &Window::moved);
    connect(plot_, &QCustomPlot::mouseRelease, this, &Window::released);
}

void Window::wireLive() {
    liveTimer_ = new QTimer(this);
    liveTimer_->setSingleShot(true);
    liveTimer_->setInterval(100); // at most ten redraws a second, however fast records come
    connect(liveTimer_, &QTimer::timeout, this, &Window::refreshLive);
    if (live_) {
        followBox_->setEnabled(live_->active());
        connect(live_, &LiveFeed::started, this, [this] { followBox_->setEnabled(true); });
        // The first record after a redraw starts the timer and the following ones find it running.
        // At a record every 30 ms, one redraw takes in three or four of them.
        connect(live_, &LiveFeed::added, this, [this] {
            if (!places_.empty() && places_[0].live && !liveTimer_->isActive()) liveTimer_->start();
        });
        connect(live_, &LiveFeed::ended, this, [this] {
            // The samples stay in view after the recording ends; the feed
            // forgets them when the next one starts.
            if (!places_.empty() && places_[0].live) {
                // The feed has brought its gaps up to date before it signals the end, so the copy
                // has them all. A timer still running does no harm: refreshLive() finds no live
                // place and returns.
                places_[0].own = live_->samples();
                places_[0].live = false;
                rebuild();
            }
            setFollowLive(false);
            followBox_->setEnabled(false);
        });
    } else {
        followBox_->setEnabled(false);
    }
    liveSecondsBox_->setEnabled(followBox_->isEnabled());
}

Window::~Window() = default;

bool Window::open(const QString& path, QString* error) {
    // A file that cannot be read changes nothing: the recording shown, the view and the following
    // stay.
    if (!load(0, path, error)) return false;
    // Has to be said here: fitAll() sets the view through setView(), which does not end the
    // following.
    setFollowLive(false);
    fitAll();
    // A cursor the new view leaves out comes back into it, where "Cursors"
    // puts it.
    if (const auto c = cursors()) {
        const Span v = view();
        // Each cursor is looked at by itself: in a view of 0 to 9 s, cursors at 4 and 20 s end up
        // at 4 and 6 s.
        const double at[2] = {c->from, c->to};
        for (int which = 0; which < 2; ++which)
            if (at[which] < v.from || at[which] > v.to)
                moveCursor(which, v.from + (which + 1) * (v.to - v.from) / 3);
        updateTables();
        plot_->replot();
    }
    return true;
}

// Needs a recording in the first slot, as the second is aligned to it. A comparison already there
// is replaced, and the view stays as it is.
bool Window::compareWith(const QString& path, QString* error) {
    if (places_.empty()) {
        if (error) *error = QStringLiteral("open a recording first");
        return false;
    }
    return load(1, path, error);
}

// Reads into a local, so that a failure leaves the places untouched. The new place comes without
// graphs, offset or analysis; rebuild() makes these and deletes the graphs of the place it
// replaces. The caller's error text names the line where the problem has one.
bool Window::load(int index, const QString& path, QString* error) {
    recording::Recording rec;
    recording::Problem problem;
    if (!recording::readFile(QFile::encodeName(path).toStdString(), rec, problem)) {
        if (error) {
            const QString why = QString::fromStdString(problem.reason);
            *error =
                problem.line > 0 ? QStringLiteral("line %1: %2").arg(problem.line).arg(why) : why;
        }
        return false;
    }
    Place place;
    place.name = QFileInfo(path).fileName();
    place.own = std::move(rec);
    if (int(places_.size()) <= index) places_.resize(size_t(index) + 1);
    places_[size_t(index)] = std::move(place);
    rebuild();
    return true;
}

void Window::setAlign(Align align) {
    align_ = align;
    // The box calls this method too. Without the blocker a call from code would come back through
    // the box's signal and rebuild twice. The other setters block their widgets in the same way.
    const QSignalBlocker block(alignBox_);
    alignBox_->setCurrentIndex(align == Align::AtFirstMotion ? 1 : 0);
    rebuild();
}

void Window::showTrace(Trace trace, bool on) {
    traces_[trace] = on;
    const QSignalBlocker block(traceBoxes_[trace]);
    traceBoxes_[trace]->setChecked(on);
    for (Place& place : places_)
        if (place.graphs[trace]) place.graphs[trace]->setVisible(on);
    // Hidden graphs do not count in the fit, so hiding or showing a trace can change the scale of
    // its axis.
    fitValues();
    updateTables();
    plot_->replot();
}

void Window::setBand(int counts) {
    band_ = counts;
    const QSignalBlocker block(bandBox_);
    bandBox_->setValue(counts);
    // Only the analysis depends on the band: the graphs stay as they are and nothing is drawn
    // again.
    analyse();
    updateTables();
}

Span Window::view() const {
    return {plot_->xAxis->range().lower, plot_->xAxis->range().upper};
}

void Window::setView(double from, double to) {
    // setRange() signals a changed range before it returns, and viewChanged() would take that for
    // the operator's zoom and end the following.
    settingView_ = true;
    plot_->xAxis->setRange(from, to);
    viewChanged(); // also when the range stayed as it was
    settingView_ = false;
}

void Window::fitAll() {
    // Starts as an empty range, infinity down to minus infinity, which the first recording with
    // samples replaces.
    double from = std::numeric_limits<double>::infinity();
    double to = -from;
    for (const Shown& one : shownRecordings()) {
        if (one.recording->samples.empty()) continue;
        // The first and last samples serve as the extremes, which relies on samples in order of
        // time.
        from = std::min(from, one.recording->samples.front().t + one.offset);
        to = std::max(to, one.recording->samples.back().t + one.offset);
    }
    // Nothing to show: the range is still empty, and the view becomes 0 to 1 s.
    if (!(from <= to)) from = 0, to = 1;
    // An axis needs some width: a single sample at 5 s is shown from 5 to 6 s.
    if (to - from < 0.001) to = from + 1;
    setView(from, to);
}

// first may lie after second: the figures swap the two for their span, while the readout keeps
// them as given.
void Window::setCursors(double first, double second) {
    moveCursor(0, first);
    moveCursor(1, second);
    for (auto* line : cursorLines_)
        line->setVisible(true);
    const QSignalBlocker block(cursorsButton_);
    cursorsButton_->setChecked(true);
    updateTables();
    plot_->replot();
}

void Window::hideCursors() {
    for (auto* line : cursorLines_)
        line->setVisible(false);
    const QSignalBlocker block(cursorsButton_);
    cursorsButton_->setChecked(false);
    updateTables();
    plot_->replot();
}

// Whether there are cursors is held nowhere but in the visibility of the lines, and their times
// nowhere but in the lines' points.
std::optional<Span> Window::cursors() const {
    if (!cursorLines_[0]->visible()) return std::nullopt;
    return Span{cursorLines_[0]->point1->key(), cursorLines_[1]->point1->key()};
}

// Two points at one time and different values make a vertical line over the full height. The
// values 0 and 1 only have to differ.
void Window::moveCursor(int which, double t) {
    cursorLines_[which]->point1->setCoords(t, 0);
    cursorLines_[which]->point2->setCoords(t, 1);
}

// Turning it off leaves a live recording in its place, where it goes on growing; only the view
// stops moving with it. Turning it on without a recording in progress counts as off, and the box
// is unchecked again.
void Window::setFollowLive(bool on) {
    if (on && !(live_ && live_->active())) on = false;
    if (on && (places_.empty() || !places_[0].live)) {
        if (places_.empty()) places_.resize(1);
        // The live recording takes the first slot from whatever was open there; a comparison in
        // the second stays.
        places_[0] = Place();
        places_[0].live = true;
        places_[0].name = QStringLiteral("live: ") + live_->name();
        rebuild();
    }
    following_ = on;
    {
        const QSignalBlocker block(followBox_);
        followBox_->setChecked(on);
    }
    if (on) refreshLive();
}

bool Window::followingLive() const {
    return following_;
}

void Window::setLiveSeconds(int seconds) {
    liveSeconds_ = seconds;
    const QSignalBlocker block(liveSecondsBox_);
    liveSecondsBox_->setValue(seconds);
    if (following_) refreshLive();
}

// Returns the former state, so that a caller can put it back. When off, appendLive() refuses and
// each refresh of a live recording rebuilds.
bool Window::setAppendsLive(bool on) {
    const bool was = appendsLive;
    appendsLive = on;
    return was;
}

void Window::refreshLive() {
    if (!live_ || places_.empty() || !places_[0].live) return;
    // Comes before appendLive(), which compares these gaps with the ones drawn and breaks the new
    // lines at them.
    live_->updateGaps();
    if (!appendLive()) {
        rebuild();
    } else if (!following_) {
        updateNotes();
        fitValues();
        updateTables();
        plot_->replot();
    } else {
        updateNotes(); // the view set below fits, counts and draws
    }
    if (!following_) return;
    const auto& samples = live_->samples().samples;
    const double end = samples.empty() ? 0 : samples.back().t;
    // With 30 s chosen, a recording of 12 s is shown from 0 to 30 s and one of 75 s from 45 to 75
    // s: the window fills first and then slides.
    setView(std::max(0.0, end - liveSeconds_), std::max(double(liveSeconds_), end));
}

// The entries point into places_ and the feed, so they must not outlive a change of either; the
// name and the offset are copies as of the call.
std::vector<Shown> Window::shownRecordings() const {
    std::vector<Shown> shown;
    for (const Place& place : places_) {
        const recording::Recording* rec = place.live ? &live_->samples() : &place.own;
        shown.push_back({place.name, rec, place.offset, &place.analysis});
    }
    return shown;
}

double Window::compareOffset() const {
    return places_.size() > 1 ? places_[1].offset : 0;
}

// The live recording's new records appended to its graphs, and its analysis
// made again: a comparison of an hour's records is not made again ten times a
// second for them.
bool Window::appendLive() {
    Place& place = places_[0];
    const recording::Recording& rec = live_->samples();
    // false asks refreshLive() for a rebuild. Fewer samples than are drawn means that the feed was
    // cleared for a new recording, so the graphs show something else.
    if (!appendsLive || !place.graphs[0] || rec.samples.size() < place.drawn) return false;
    // A comparison aligned at first motion moves once the live one shows it.
    if (places_.size() > 1 && align_ == Align::AtFirstMotion && !liveMotion_ &&
        recording::firstMotion(rec.samples))
        return false;
    // Unless the gaps among the records drawn have moved (their threshold
    // follows the spacing of all records), only the new ones are added.
    const auto drawnEnd =
        std::lower_bound(rec.gapsBefore.begin(), rec.gapsBefore.end(), place.drawn);
    // Only gaps before the last drawn sample are compared. With 100 samples drawn, a new gap at
    // 100 lies in front of the first new one; it is left to pointsOf(), which puts the break
    // there.
    const bool gapsAsDrawn = std::equal(rec.gapsBefore.begin(), drawnEnd, place.drawnGaps.begin(),
                                        place.drawnGaps.end());
    // Nothing new came, so the graphs and the analysis still hold.
    if (gapsAsDrawn && rec.samples.size() == place.drawn) return true;
    // When the gaps have moved, the points of the live graphs are made again from the first
    // sample, but the graphs themselves and the comparison stay.
    const size_t from = gapsAsDrawn ? place.drawn : 0;
    const Points p = pointsOf(rec, from, rec.samples.size(), place.offset);
    for (int trace = 0; trace < traceCount; ++trace) {
        if (gapsAsDrawn)
            place.graphs[trace]->addData(p.keys, p.values[trace], true);
        else
            place.graphs[trace]->setData(p.keys, p.values[trace], true);
    }
    place.drawnGaps.assign(rec.gapsBefore.begin(), rec.gapsBefore.end());
    place.drawn = rec.samples.size();
    place.analysis = recording::analyse(rec, int64_t(band_));
    return true;
}

// The graphs made anew from the recordings.
void Window::rebuild() {
    alignNote_.clear();
    // Set again below when the first recording shows motion. While it is false, appendLive() keeps
    // looking for the motion that calls for one more rebuild.
    liveMotion_ = false;
    if (places_.size() > 1) {
        // Back to alignment at the start, which remains in force if either recording shows no
        // motion.
        places_[1].offset = 0;
        if (align_ == Align::AtFirstMotion) {
            const auto first = recording::firstMotion(shownRecordings()[0].recording->samples);
            liveMotion_ = first.has_value();
            const auto second = recording::firstMotion(places_[1].own.samples);
            // Motion at 2.0 s in the first and at 3.5 s in the second gives an offset of -1.5 s.
            // If neither moves, the note names the first.
            if (first && second)
                places_[1].offset = *first - *second;
            else
                alignNote_ =
                    QStringLiteral("No motion in %1: the recordings are aligned at their start.")
                        .arg(first ? places_[1].name : places_[0].name);
        }
    }
    analyse();
    // Taken after the alignment, because each entry copies its place's offset.
    const std::vector<Shown> shown = shownRecordings();
    // Deletes the graphs that the places still point to; the loop below gives each place new ones
    // before anything reads them.
    plot_->clearGraphs();
    for (size_t p = 0; p < places_.size(); ++p) {
        const recording::Recording& rec = *shown[p].recording;
        const Points points = pointsOf(rec, 0, rec.samples.size(), shown[p].offset);
        places_[p].drawn = rec.samples.size();
        places_[p].drawnGaps = rec.gapsBefore;
        for (int trace = 0; trace < traceCount; ++trace) {
            // The error is drawn against the right axis, since its range differs from that of the
            // positions, and each axis is fitted to its own graphs.
            QCPGraph* graph =
                plot_->addGraph(plot_->xAxis, trace == ErrorTrace ? plot_->yAxis2 : plot_->yAxis);
            // A cosmetic pen one pixel wide: a wider one makes the painter
            // stroke the whole thinned line as a path, a thousand times slower
            // at full span of an hour's recording.
            QPen pen(colour(int(p), trace), 1);
            pen.setCosmetic(true);
            graph->setPen(pen);
            graph->setName(QStringLiteral("%1 (%2)").arg(traceName(Trace(trace)), places_[p].name));
            graph->setData(points.keys, points.values[trace], true);
            graph->setVisible(traces_[trace]);
            places_[p].graphs[trace] = graph;
        }
    }
    drawMarks(shown);
    updateNotes();
    updateTitle();
    // Only now do the graphs hold the data that the fit reads.
    fitValues();
    updateTables();
    plot_->replot();
}

// Where each value of a tuning run began: a dotted line and its name at the top.
void Window::drawMarks(const std::vector<Shown>& shown) {
    // removeItem() deletes the item, so the list has to be emptied right after.
    for (QCPAbstractItem* item : markItems_)
        plot_->removeItem(item);
    markItems_.clear();
    for (const Shown& one : shown) {
        const auto run = tuning::runOf(*one.recording);
        if (!run) continue;
        const auto& samples = one.recording->samples;
        for (const auto& value : run->values) {
            // A value can name a first sample that the recording does not hold; it has no time to
            // stand at and gets no mark.
            if (value.first >= samples.size()) continue;
            const double t = samples[value.first].t + one.offset;
            auto* line = new QCPItemStraightLine(plot_);
            line->setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
            line->point1->setCoords(t, 0);
            line->point2->setCoords(t, 1);
            auto* label = new QCPItemText(plot_);
            // The height is a share of the axis rect and the time a plot coordinate: the label
            // moves with a pan but stays 2 % below the top whatever the value axes show.
            label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            label->position->setCoords(t, 0.02);
            label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setText(QStringLiteral(" %1 %2")
                               .arg(QString::fromStdString(run->setting))
                               .arg(value.value));
            label->setFont(plot_->font());
            markItems_.push_back(line);
            markItems_.push_back(label);
        }
    }
}

void Window::updateTitle() {
    // Names what is shown: after "Open..." while comparing, the new recording
    // and the comparison that stays beside it.
    QString title = QStringLiteral("Recording viewer");
    if (!places_.empty()) title += QStringLiteral(": ") + places_[0].name;
    if (places_.size() > 1) title += QStringLiteral(", compared with ") + places_[1].name;
    if (windowTitle() != title) setWindowTitle(title);
}

void Window::analyse() {
    for (Place& place : places_)
        place.analysis =
            recording::analyse(place.live ? live_->samples() : place.own, int64_t(band_));
}

// null for a place that does not exist. The graph is the plot's own and is gone after the next
// rebuild().
QCPGraph* Window::graph(int recording, Trace trace) const {
    if (recording < 0 || size_t(recording) >= places_.size()) return nullptr;
    return places_[size_t(recording)].graphs[trace];
}

void Window::viewChanged() {
    // Only the operator's zoom or pan ends the following, not the view the
    // following itself sets.
    if (following_ && !settingView_) {
        following_ = false;
        const QSignalBlocker block(followBox_);
        followBox_->setChecked(false);
    }
    fitValues();
    updateTables();
    // Queued, so that several changes in one pass of the event loop are drawn once.
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// The value axes fit what the view shows.
void Window::fitValues() {
    const QCPRange keys = plot_->xAxis->range();
    for (QCPAxis* axis : {plot_->yAxis, plot_->yAxis2}) {
        bool any = false;
        QCPRange all;
        for (QCPGraph* graph : axis->graphs()) {
            if (!graph->visible()) continue;
            bool found = false;
            // Looks only at the points within the visible time, so zooming in on a quiet stretch
            // enlarges it.
            const QCPRange r = graph->getValueRange(found, QCP::sdBoth, keys);
            if (!found) continue;
            // The first range is taken as it is; joined with the default range, it would always
            // take in 0.
            all = any ? QCPRange(std::min(all.lower, r.lower), std::max(all.upper, r.upper)) : r;
            any = true;
        }
        if (!any) all = QCPRange(-1, 1);
        // 5 % on either side, but at least 1: values of 100 to 300 are shown from 90 to 310, a
        // flat line at 50 from 49 to 51.
        const double margin = std::max(1.0, (all.upper - all.lower) * 0.05);
        axis->setRange(all.lower - margin, all.upper + margin);
    }
}

Table Window::figures() const {
    return figuresTable(shownRecordings(), view(), cursors(), band_);
}

Table Window::readout() const {
    const auto c = cursors();
    if (!c) return {};
    return readoutTable(shownRecordings(), traces_, *c);
}

Table Window::settings() const {
    return settingsTable(shownRecordings());
}

// A table's text ends with a line break, so one more leaves an empty line between two tables. The
// readout and the settings are left out when empty.
QString Window::copyText() const {
    QString text = tableText(figures());
    const Table cursorRows = readout();
    if (!cursorRows.empty()) text += QLatin1Char('\n') + tableText(cursorRows);
    const Table made = settings();
    if (!made.empty()) text += QLatin1Char('\n') + tableText(made);
    return text;
}

QString Window::notes() const {
    return notesLabel_->text();
}

namespace {
// The table's first row becomes the header, hence one row less in the view. It also sets the
// number of columns, so the other rows must not be longer. An empty table leaves the view without
// rows and columns.
void fill(QTableWidget* view, const Table& table) {
    view->clear();
    view->setRowCount(table.empty() ? 0 : int(table.size()) - 1);
    view->setColumnCount(table.empty() ? 0 : int(table[0].size()));
    if (table.empty()) return;
    // A recording's name above its span, so that four columns fit beside
    // the plot.
    QStringList titles = table[0];
    for (QString& title : titles)
        title.replace(QStringLiteral(", "), QStringLiteral("\n"));
    view->setHorizontalHeaderLabels(titles);
    for (size_t r = 1; r < table.size(); ++r)
        for (qsizetype c = 0; c < table[r].size(); ++c)
            view->setItem(int(r) - 1, int(c), new QTableWidgetItem(table[r][c]));
    view->resizeColumnsToContents();
}
} // namespace

// Fills the tables from the stored analyses, which is why a change of the band or of the samples
// must renew those first.
void Window::updateTables() {
    fill(figuresView_, figures());
    fill(readoutView_, readout());
    readoutView_->setVisible(cursors().has_value());
    const Table made = settings();
    fill(settingsView_, made);
    settingsView_->setVisible(!made.empty());
}

void Window::updateNotes() {
    QStringList lines;
    for (const Place& place : places_) {
        const recording::Recording& rec = place.live ? live_->samples() : place.own;
        QString line = QStringLiteral("%1: %2 records, %3 gaps")
                           .arg(place.name)
                           .arg(rec.samples.size())
                           .arg(rec.gapsBefore.size());
        // The list of problems can be shorter than the count of unreadable rows: with 12 rows and
        // 5 problems listed, the text ends in "; ..." after the fifth.
        if (rec.unreadable > 0) {
            QStringList where;
            for (const recording::Problem& problem : rec.problems)
                where.append(QStringLiteral("line %1: %2")
                                 .arg(problem.line)
                                 .arg(QString::fromStdString(problem.reason)));
            line += QStringLiteral("; %1 rows could not be read and are left out (%2%3)")
                        .arg(rec.unreadable)
                        .arg(where.join(QStringLiteral("; ")))
                        .arg(rec.unreadable > qint64(rec.problems.size()) ? QStringLiteral("; ...")
                                                                          : QString());
        }
        lines.append(line + QLatin1Char('.'));
        if (const auto run = tuning::runOf(rec)) {
            QStringList values;
            for (const auto& v : run->values)
                values << QString::number(v.value);
            lines.append(QStringLiteral("%1 is a tuning run of %2 (%3), ended %4. %5")
                             .arg(place.name, QString::fromStdString(run->setting),
                                  values.join(QStringLiteral(", ")),
                                  QString::fromStdString(run->ended),
                                  QString::fromStdString(run->recommendation)));
        }
    }
    if (!alignNote_.isEmpty()) lines.append(alignNote_);
    notesLabel_->setText(lines.join(QLatin1Char('\n')));
}

void Window::pressed(QMouseEvent* event) {
    if (!cursors() || event->button() != Qt::LeftButton) return;
    const double x = event->position().x();
    for (int which = 0; which < 2; ++which) {
        // Measured in pixels, so a cursor is as easy to take at any zoom. Where both are in reach,
        // the first one is taken.
        if (std::abs(plot_->xAxis->coordToPixel(cursorLines_[which]->point1->key()) - x) <=
            cursorGrab) {
            dragging_ = which;
            // The press takes the cursor, not the view.
            plot_->setInteraction(QCP::iRangeDrag, false);
            // QCustomPlot signals the press before it begins a drag or a selection itself, so
            // turning both off here still works for this press. released() turns them on again.
            plot_->setSelectionRectMode(QCP::srmNone);
            return;
        }
    }
}

void Window::moved(QMouseEvent* event) {
    // dragging_ is 0 or 1 for the cursor held and negative when none is.
    if (dragging_ < 0) return;
    moveCursor(dragging_, plot_->xAxis->pixelToCoord(event->position().x()));
    updateTables();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

void Window::released(QMouseEvent* /*event*/) {
    if (dragging_ < 0) return;
    dragging_ = -1;
    plot_->setInteraction(QCP::iRangeDrag, true);
    // The button still knows whether the box zoom was on before the cursor was taken.
    plot_->setSelectionRectMode(boxZoom_->isChecked() ? QCP::srmZoom : QCP::srmNone);
}

QImage Window::picture(int width, int height) {
    return plot_->toPixmap(width, height).toImage();
}

QImage Window::reportPicture() {
    const QImage plot = picture(plot_->width(), plot_->height());
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Each table in columns wide enough for its longest cell.
    std::vector<QStringList> lines;
    // Widths are counted in characters, which lines the columns up only in a font of fixed pitch.
    // A column whose longest cell has 7 characters is padded to 9. An empty line follows each
    // table.
    const auto add = [&](const Table& table) {
        if (table.empty()) return;
        std::vector<int> widths;
        for (const QStringList& row : table)
            for (qsizetype c = 0; c < row.size(); ++c) {
                if (widths.size() <= size_t(c)) widths.push_back(0);
                widths[size_t(c)] = std::max(widths[size_t(c)], int(row[c].size()));
            }
        for (const QStringList& row : table) {
            QString line;
            for (qsizetype c = 0; c < row.size(); ++c)
                line += row[c].leftJustified(widths[size_t(c)] + 2);
            lines.push_back({line});
        }
        lines.push_back({QString()});
    };
    // The readout is not in the picture; the figures bring their cursor columns along when there
    // are cursors.
    add(figures());
    add(settings());
    int width = plot.width();
    // 16 pixels for a margin of 8 on both sides of the text, as it is drawn from x = 8.
    for (const QStringList& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line[0]) + 16);
    const int lineHeight = metrics.height();
    QImage image(width, plot.height() + 8 + int(lines.size()) * lineHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, plot);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText() takes the baseline, so the first line lies its ascent below the gap of 8 pixels
    // under the plot.
    int y = plot.height() + 8 + metrics.ascent();
    for (const QStringList& line : lines) {
        painter.drawText(8, y, line[0]);
        y += lineHeight;
    }
    return image;
}

bool Window::exportPicture(const QString& path, QString* error) {
    const QImage image = reportPicture();
    // The picture is encoded in memory first, so a failure there ends before the file is touched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    QString why;
    if (!writer.write(image)) {
        why = writer.errorString();
    } else {
        // The program's one way to replace a file: the operator's old picture stays whole on a
        // failure, a symlink is written through, and a device or pipe is never written to.
        try {
            platform::write_file_atomic(QFile::encodeName(path).toStdString(),
                                        std::string_view(png.constData(), std::size_t(png.size())));
        } catch (const std::exception& e) {
            why = QString::fromStdString(e.what());
        }
    }
    if (why.isEmpty()) return true;
    if (error) *error = why;
    return false;
}

// askSavePath and askOpenPath, when set, answer in place of the dialog. An empty path means that
// nothing was chosen, and the callers then do nothing. The filter holds its patterns separated by
// ";;".
QString Window::ask(bool save, const QString& title, const QString& filter,
                    const QString& offered) {
    if (save && askSavePath) return askSavePath(title, filter, offered);
    if (!save && askOpenPath) return askOpenPath(title, filter);
    return vcl::askFile(this, title, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen,
                        filter.split(QStringLiteral(";;")), QStringLiteral("png"), offered);
}

void Window::tell(const QString& text) {
    // report, when set, takes the text in place of a message box, which would wait for the
    // operator.
    if (report) return report(text);
    QMessageBox::warning(this, windowTitle(), text);
}

void Window::openClicked() {
    const QString path = ask(false, QStringLiteral("Open recording"),
                             QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    QString error;
    if (!open(path, &error))
        tell(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), error));
}

void Window::compareClicked() {
    const QString path = ask(false, QStringLiteral("Compare with recording"),
                             QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    QString error;
    if (!compareWith(path, &error))
        tell(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), error));
}

void Window::exportClicked() {
    // A dated name, as the recordings get, in the folder of the last export.
    const QString offered =
        vcl::datedPath(exportFolder_.isEmpty() ? vcl::documentsFolder() : exportFolder_,
                       QStringLiteral("tavro-zedi-recording"), QStringLiteral("png"));
    const QString path =
        ask(true, QStringLiteral("Export view"), QStringLiteral("PNG images (*.png)"), offered);
    if (path.isEmpty()) return;
    // Remembered before the export is tried, so the next offer names this folder even if writing
    // fails.
    exportFolder_ = QFileInfo(path).absolutePath();
    QString error;
    if (!exportPicture(path, &error))
        tell(QStringLiteral("Cannot export the view to %1: %2")
                 .arg(QDir::toNativeSeparators(path), error));
}

} // namespace viewer
