// The recording viewer window (offscreen) and the main window's way to it.
#include "recording/Recording.h"
#include "support/pump.h"
#include "support/recording_fixture.h"
#include "vcl/Event.h"
#include "vcl/FileDialog.h"
#include "viewer/LiveFeed.h"
#include "viewer/Window.h"
#include "window/talk_com.h"
#include "wire/Monitor_record.h"
#include "wire/Settings_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using support::pumpUntil;

// Gives each test a folder of its own and a viewer window that is not shown until the test shows
// it. A test writes recordings into the folder, opens them by path and then reads the window's
// figures, graphs and pictures.
class Viewer : public ::testing::Test {
protected:
    // Replaces an older file of that name. The file is closed when the function returns, so the
    // text is on disk before the window reads it. The name matters too: titles, legends and table
    // headings show it.
    QString write(const QString& name, const std::string& text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        return path;
    }
    // The recording is called a.csv each time, and the window returned is the fixture's one
    // window: a second call in a test replaces the recording in it.
    viewer::Window& opened(const std::string& text) {
        QString error;
        EXPECT_TRUE(window->open(write("a.csv", text), &error)) << error.toStdString();
        return *window;
    }

    // Declared before the window, so that the window is destroyed first and the folder outlives
    // it.
    QTemporaryDir dir;
    std::unique_ptr<viewer::Window> window = [] {
        auto w = std::make_unique<viewer::Window>();
        // The unique_ptr owns the window; deleted on close as well, it would be deleted twice.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return w;
    }();
};

// A pixel of a trace's own colour, also where the line falls between two rows
// of pixels and each holds half of it: red well above the other two.
bool reddish(QRgb c) {
    // For example 200,100,100 counts, with a lead of 100 over the other two, while a light grey of
    // 200,200,200 has no lead and does not.
    return qRed(c) > 150 && qRed(c) - std::max(qGreen(c), qBlue(c)) > 60;
}

// Within the rows given (the axes' own, not the legend's below them).
int reddishInColumn(const QImage& image, int x, int top, int bottom) {
    int n = 0;
    // Clamped to the image, since a pixel outside it has no valid colour to read.
    for (int y = std::max(0, top); y <= std::min(bottom, image.height() - 1); ++y)
        n += reddish(image.pixel(x, y));
    return n;
}

TEST_F(Viewer, DrawsNoLineAcrossAGap) {
    // Error 10 for half a second, nothing for four seconds, then error 60: a
    // line joining the two would cross every column of the gap.
    std::vector<fixture::Row> rows;
    // Eleven rows here and eleven in the second stretch make the 22 records the notes must give.
    for (int64_t ms = 0; ms <= 500; ms += 50)
        rows.push_back({ms, 110, 100});
    for (int64_t ms = 4500; ms <= 5000; ms += 50)
        rows.push_back({ms, 160, 100});
    viewer::Window& w = opened(fixture::csv(rows));
    // With the other two traces hidden, what is red inside the axes can be taken for the error
    // trace.
    w.showTrace(viewer::StepTrace, false);
    w.showTrace(viewer::EncoderTrace, false);
    w.setView(0, 5);
    QCustomPlot* plot = w.plot();
    // The picture comes first: it lays the plot out at 600 by 300, and the axes' rectangle and the
    // time to pixel mapping used below belong to that layout.
    const QImage image = w.picture(600, 300);
    const auto column = [&](double t) { return int(plot->xAxis->coordToPixel(t)); };
    const QRect axes = plot->axisRect()->rect();
    const auto reddishAt = [&](double t) {
        return reddishInColumn(image, column(t), axes.top(), axes.bottom());
    };
    // Both stretches must show red, or the empty columns of the gap would prove nothing.
    EXPECT_GT(reddishAt(0.25), 0);
    EXPECT_GT(reddishAt(4.75), 0);
    for (const double t : {1.0, 2.5, 4.0})
        EXPECT_EQ(reddishAt(t), 0) << "at " << t << " s";
    EXPECT_NE(w.notes().indexOf("22 records, 1 gaps"), -1) << w.notes().toStdString();
}

// The picture of a fixed file and view, pixel for pixel but for a few
// pixels of antialiased edges. TZ_UPDATE_REFERENCE=1 writes it anew.
TEST_F(Viewer, PictureMatchesTheKeptReference) {
    // The second recording starts 0.2 s later with half the error, so that its traces can be told
    // apart from the first: step 1500 and encoder 1530 become 1500 and 1515.
    std::vector<fixture::Row> later;
    for (fixture::Row r : fixture::move())
        later.push_back({r.ms + 200, r.step, r.encoder + (r.step - r.encoder) / 2});
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    QString error;
    ASSERT_TRUE(w.compareWith(write("b.csv", fixture::csv(later)), &error));
    w.setView(0, 1.3);
    w.setCursors(0.5, 0.65);
    // Both pictures are brought to one format, so that the comparison below does not depend on how
    // the file stores its pixels.
    const QImage image = w.picture(800, 400).convertToFormat(QImage::Format_RGB32);
    const QString reference = QStringLiteral(TZ_VIEWER_REFERENCE "/two_recordings.png");
    // After writing, the test goes on and compares the picture with the file just saved, which
    // also shows that it can be read back.
    if (std::getenv("TZ_UPDATE_REFERENCE")) {
        ASSERT_TRUE(image.save(reference));
    }
    const QImage kept = QImage(reference).convertToFormat(QImage::Format_RGB32);
    // Stops here when the sizes differ, as the loop reads both images at the same places. A
    // reference that cannot be loaded has no size and ends here too.
    ASSERT_EQ(kept.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = kept.pixel(x, y);
            // The channel that differs most decides: a shift of up to 64 in a pixel is put down to
            // the smoothing of edges.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            differing += d > 64;
        }
    // One pixel in 500 may differ: 640 of the 800 by 400.
    EXPECT_LE(differing, image.width() * image.height() / 500)
        << "the picture differs from " << reference.toStdString()
        << " (TZ_UPDATE_REFERENCE=1 writes it anew)";
}

TEST_F(Viewer, ComparesAlignedAtStartOrAtFirstMotion) {
    std::vector<fixture::Row> later;
    // The same move 0.4 s later, behind four records of standstill that put the file's start back
    // at 0. Start and first motion thus give two different alignments.
    for (fixture::Row r : fixture::move())
        later.push_back({r.ms + 400, r.step, r.encoder});
    later.insert(later.begin(),
                 {{0, 1000, 1000}, {50, 1000, 1000}, {100, 1000, 1000}, {150, 1000, 1000}});
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    QString error;
    ASSERT_TRUE(w.compareWith(write("b.csv", fixture::csv(later)), &error));
    w.setView(0, 1.4);
    // Aligned at the start unless told otherwise, so b keeps its own times.
    EXPECT_EQ(w.compareOffset(), 0);
    EXPECT_NEAR(w.graph(1, viewer::ErrorTrace)->data()->begin()->key, 0, 1e-9);
    EXPECT_EQ(w.figures()[11][2], "0.950"); // b's peak, 0.4 s later

    w.setAlign(viewer::Window::Align::AtFirstMotion);
    // The offset is added to b's times: its motion comes 0.4 s after a's, so it moves back by 0.4
    // s and its first record, at 0, is drawn at -0.4.
    EXPECT_NEAR(w.compareOffset(), -0.4, 1e-9);
    EXPECT_NEAR(w.graph(1, viewer::ErrorTrace)->data()->begin()->key, -0.4, 1e-9);
    const viewer::Table figures = w.figures();
    EXPECT_EQ(figures[0][2], "b.csv, view");
    EXPECT_EQ(figures[11][1], "0.550");
    // The figures follow the shift as the graphs do: 0.950 - 0.4 = 0.550, the time of a's own
    // peak.
    EXPECT_EQ(figures[11][2], "0.550");
    // Settling is a length of time, not a moment, so the shift leaves it the same.
    EXPECT_EQ(figures[7][2], figures[7][1]);
    EXPECT_EQ(w.graph(1, viewer::ErrorTrace)->name(), "following error (b.csv)");
    EXPECT_NE(w.graph(1, viewer::ErrorTrace)->pen().color(),
              w.graph(0, viewer::ErrorTrace)->pen().color());

    // Without a motion in one of them, at the start, and the window says so.
    ASSERT_TRUE(w.compareWith(write("still.csv", fixture::csv({{0, 5, 5}, {50, 5, 5}})), &error));
    // The window is still set to align at first motion; the offset goes back from -0.4 to 0
    // because there is no motion to align to.
    EXPECT_EQ(w.compareOffset(), 0);
    EXPECT_NE(w.notes().indexOf("No motion in still.csv"), -1) << w.notes().toStdString();
}

TEST_F(Viewer, TheLegendLiesBelowTheAxesWhereItCoversNoTrace) {
    std::vector<fixture::Row> later;
    for (fixture::Row r : fixture::move())
        later.push_back({r.ms + 200, r.step, r.encoder});
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    QString error;
    ASSERT_TRUE(w.compareWith(write("b.csv", fixture::csv(later)), &error));
    // A usual size, a small one, where the legend has the least room, and a large one.
    for (const QSize size : {QSize(800, 400), QSize(600, 300), QSize(1600, 900)}) {
        SCOPED_TRACE(size.width());
        w.picture(size.width(), size.height()); // lays the plot out at that size
        QCustomPlot* plot = w.plot();
        EXPECT_TRUE(plot->legend->visible());
        // Three traces for each of the two recordings.
        EXPECT_EQ(plot->legend->itemCount(), 6);
        const QRect axes = plot->axisRect()->rect();
        const QRect legend = plot->legend->outerRect();
        EXPECT_FALSE(axes.intersects(legend)) << "the legend covers the traces";
        EXPECT_GE(legend.top(), axes.bottom());
        EXPECT_GT(axes.height(), size.height() / 2); // the traces keep most of the room
    }
}

TEST_F(Viewer, OpenWhileComparingKeepsTheComparisonSaysSoAndBringsTheCursorsBack) {
    std::vector<fixture::Row> later;
    for (fixture::Row r : fixture::move())
        later.push_back({r.ms + 200, r.step, r.encoder});
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    EXPECT_EQ(w.windowTitle(), "Recording viewer: a.csv");
    QString error;
    ASSERT_TRUE(w.compareWith(write("b.csv", fixture::csv(later)), &error));
    EXPECT_EQ(w.windowTitle(), "Recording viewer: a.csv, compared with b.csv");
    w.setCursors(0.5, 0.65);

    // A recording far later in time: the cursors of the old view lie outside the new one.
    std::vector<fixture::Row> far;
    // 100 s later, while the cursors stand at 0.5 and 0.65 s.
    for (fixture::Row r : fixture::move())
        far.push_back({r.ms + 100000, r.step, r.encoder});
    ASSERT_TRUE(w.open(write("c.csv", fixture::csv(far)), &error));
    EXPECT_EQ(w.windowTitle(), "Recording viewer: c.csv, compared with b.csv");
    ASSERT_NE(w.graph(1, viewer::ErrorTrace), nullptr); // the comparison stays
    EXPECT_EQ(w.graph(1, viewer::ErrorTrace)->name(), "following error (b.csv)");
    const viewer::Span view = w.view();
    const auto cursors = w.cursors();
    // The cursors are optional and are read through below, so the test cannot go on without them.
    ASSERT_TRUE(cursors);
    for (const double at : {cursors->from, cursors->to}) {
        EXPECT_GE(at, view.from);
        EXPECT_LE(at, view.to);
    }
    // Moved into the view, they must still be two: clamping both to the nearer edge would leave
    // them on one spot with an empty span between.
    EXPECT_LT(cursors->from, cursors->to);

    // Cursors that the new view still holds stay where the operator put them.
    w.setCursors(view.from + 0.1, view.to - 0.1);
    // The same rows under another name, so the view comes out the same and both cursors lie 0.1 s
    // inside it.
    ASSERT_TRUE(w.open(write("d.csv", fixture::csv(far)), &error));
    // Compared exactly: a cursor that is kept is not computed anew.
    EXPECT_EQ(w.cursors()->from, view.from + 0.1);
    EXPECT_EQ(w.cursors()->to, view.to - 0.1);
}

TEST_F(Viewer, OpensOnlyRecordingsAndSaysWhichRowsItLeftOut) {
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    QString error;
    // A file that is refused must leave the window as it was; the count of 21 records below shows
    // that the first recording is still there.
    EXPECT_FALSE(w.open(write("settings.txt", "tavro-zedi-settings 1\n"), &error));
    EXPECT_EQ(error, "line 1: not a recording of this program: the first line is not its header");
    EXPECT_FALSE(w.compareWith(dir.filePath("missing.csv"), &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(w.figures()[8][1], "21"); // still the first file

    ASSERT_TRUE(w.open(
        write("damaged.csv", fixture::csv({{0, 1, 1}}) + "t,5,x\n" + fixture::row({9, 1, 1})),
        &error));
    EXPECT_NE(w.notes().indexOf("damaged.csv: 2 records, 0 gaps; 1 rows could not be read and are "
                                "left out (line 3: 3 fields where a row has 9)"),
              -1)
        << w.notes().toStdString();
}

TEST_F(Viewer, FollowsTheRecordingInProgressUntilTheOperatorZooms) {
    // The feed is declared before the window that reads it, so it is destroyed after it.
    viewer::LiveFeed feed;
    viewer::Window w(nullptr, &feed);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    w.setLiveSeconds(5);
    feed.start("live.csv");
    w.setFollowLive(true);
    ASSERT_TRUE(w.followingLive());
    // 401 samples, 0.05 s apart, the last one at 20 s.
    for (int i = 0; i <= 400; ++i)
        feed.add({i * 0.05, 1000 + i, 1000 + i - 3, 3});
    // The window takes up new samples while events are processed, not within add, so the test
    // waits for the view to reach the newest one.
    ASSERT_TRUE(pumpUntil([&] { return std::abs(w.view().to - 20) < 1e-9; }));
    EXPECT_NEAR(w.view().from, 15, 1e-9);
    // From 15 to 20 s with both ends counted: 5 / 0.05 + 1 = 101.
    EXPECT_EQ(w.figures()[8][1], "101"); // the newest five seconds

    // A turn of the wheel over the plot is the operator's zoom.
    QCustomPlot* plot = w.plot();
    const QPointF at(plot->width() / 2, plot->height() / 2);
    // An angle of 120 is one notch of a usual wheel. The event is sent to the plot directly, so
    // following is already off when sendEvent returns.
    QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    EXPECT_FALSE(w.followingLive());
    const viewer::Span zoomed = w.view();
    EXPECT_LT(zoomed.to - zoomed.from, 5);
    for (int i = 401; i <= 500; ++i)
        feed.add({i * 0.05, 1000 + i, 1000 + i - 3, 3});
    // The graph must still grow to 501 points. Without this wait an unchanged view could simply
    // mean that the new samples had not arrived.
    ASSERT_TRUE(pumpUntil([&] { return w.graph(0, viewer::ErrorTrace)->dataCount() == 501; }));
    // Exactly equal: a view the operator has chosen is not touched by new samples.
    EXPECT_EQ(w.view().from, zoomed.from);
    EXPECT_EQ(w.view().to, zoomed.to);

    // The recording ends: its samples stay, following is no longer offered.
    feed.end();
    feed.start("next.csv");
    // The start of another recording neither empties the graph nor adds to it.
    EXPECT_EQ(w.graph(0, viewer::ErrorTrace)->dataCount(), 501);
}

// A graph's points, NaNs (the breaks at gaps) compared as such.
std::vector<std::pair<double, double>> pointsOf(const QCPGraph* graph) {
    std::vector<std::pair<double, double>> points;
    // A NaN is not equal even to itself, so two identical graphs with breaks would compare as
    // different. Each NaN becomes -1e300, far outside the values these tests draw.
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points.emplace_back(it->key, std::isnan(it->value) ? -1e300 : it->value);
    return points;
}

TEST_F(Viewer, FollowingLiveAddsTheNewRecordsAndLeavesTheComparisonAsItIs) {
    const QString compared = write("b.csv", fixture::csv(fixture::move()));
    // Both ways of taking up live records must end in the same graphs; they differ in whether the
    // comparison's graphs survive.
    for (const bool appends : {true, false}) {
        SCOPED_TRACE(appends ? "appending" : "switched off: every graph made anew");
        // The switch belongs to the class, not to one window, so the setting it replaces is kept
        // and put back at the end of the pass.
        const bool was = viewer::Window::setAppendsLive(appends);
        viewer::LiveFeed feed;
        viewer::Window w(nullptr, &feed);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        feed.start("live.csv");
        w.setFollowLive(true);
        QString error;
        ASSERT_TRUE(w.compareWith(compared, &error)) << error.toStdString();
        // Counts the comparison's graphs as they are destroyed. The signals are tied to the graphs
        // that exist now, so one made later in their place is not counted, and the number cannot
        // pass the number of traces.
        int comparisonGraphsGone = 0;
        for (int trace = 0; trace < viewer::traceCount; ++trace)
            QObject::connect(w.graph(1, viewer::Trace(trace)), &QObject::destroyed,
                             [&] { ++comparisonGraphsGone; });

        // Batches as a recording brings them between refreshes, one of them
        // after a gap, and a stretch at another spacing, which moves the
        // gaps' threshold under records drawn before.
        double t = 0;
        int added = 0;
        // The time and the count run on from batch to batch; a pause comes before the first record
        // of its batch. The ASSERT inside leaves just this lambda, which is why it returns
        // nothing.
        const auto batch = [&](int count, double spacing, double pause = 0) {
            t += pause;
            for (int i = 0; i < count; ++i, t += spacing, ++added)
                feed.add({t, 1000 + added, 990 + added, 10});
            ASSERT_TRUE(pumpUntil([&] {
                // At least as many points as records, not exactly as many: a break at a gap is a
                // point of its own.
                return size_t(w.graph(0, viewer::StepTrace)->dataCount()) >= size_t(added);
            }));
        };
        // Fifty records up to 1.47 s. The next batch starts at 1.80 s, 0.33 s after the last
        // record where 0.03 s is usual.
        batch(50, 0.03);
        batch(20, 0.03, 0.3);
        batch(30, 0.03);
        // These 200 records outnumber the 100 before them, so the wider spacing becomes the usual
        // one.
        batch(200, 0.2);
        // Appending leaves the comparison's graphs alone; with it switched off, a refresh replaces
        // each of them.
        EXPECT_EQ(comparisonGraphsGone, appends ? 0 : viewer::traceCount);

        // What was added paints as the graphs made anew from the same records.
        std::vector<std::vector<std::pair<double, double>>> live;
        // The points are copied before the alignment is set, as that call replaces the graphs they
        // come from.
        for (int trace = 0; trace < viewer::traceCount; ++trace)
            live.push_back(pointsOf(w.graph(0, viewer::Trace(trace))));
        w.setAlign(viewer::Window::Align::AtStart); // makes every graph anew
        for (int trace = 0; trace < viewer::traceCount; ++trace) {
            SCOPED_TRACE(trace);
            // Compared point for point, breaks included: a break placed under an old threshold and
            // left there would show up here.
            EXPECT_EQ(live[size_t(trace)], pointsOf(w.graph(0, viewer::Trace(trace))));
        }
        // Setting the alignment is not a zoom, so following goes on.
        EXPECT_TRUE(w.followingLive());
        viewer::Window::setAppendsLive(was);
    }
}

// The tables beside the plot take the room the operator gives them: the window's first size
// leaves a comparison's figures scrolled.
TEST_F(Viewer, TheOperatorCanGiveTheTablesMoreRoom) {
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    w.setView(0, 1);
    w.setCursors(0.5, 0.65); // the readout's table shows only with the cursors
    w.show();
    QSplitter *middle = nullptr, *between = nullptr;
    // Told apart by direction: the horizontal splitter holds the plot and the tables' side, the
    // vertical one the tables among themselves.
    for (QSplitter* s : w.findChildren<QSplitter*>())
        (s->orientation() == Qt::Horizontal ? middle : between) = s;
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(between, nullptr);
    // The counts are checked first, as the widgets are then taken by their place in the splitter.
    ASSERT_EQ(middle->count(), 2);
    ASSERT_EQ(between->count(), 3);
    EXPECT_NE(qobject_cast<QCustomPlot*>(middle->widget(0)), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(qobject_cast<QTableWidget*>(between->widget(i)), nullptr);
    // Laid out once shown: the plot, the tables and the cursors' table with room of their own.
    ASSERT_TRUE(pumpUntil([&] {
        return middle->widget(0)->width() > 0 && middle->widget(1)->width() > 0 &&
               between->widget(1)->height() > 0;
    }));
    // Sizes before the move. The test compares against these and not against fixed numbers, which
    // would depend on fonts and style.
    const int plotBefore = middle->widget(0)->width(), sideBefore = middle->widget(1)->width();
    const int wide = middle->sizes()[0] + middle->sizes()[1];
    // The handle goes 100 pixels left of the middle: of 900 pixels the plot gets 350 and the
    // tables 550.
    middle->setSizes({wide / 2 - 100, wide / 2 + 100});
    ASSERT_TRUE(pumpUntil([&] { return middle->widget(1)->width() > sideBefore; }));
    EXPECT_LT(middle->widget(0)->width(), plotBefore);
    // Between the tables too: the cursors' table can take the figures' room.
    const int readoutBefore = between->widget(1)->height();
    const int high = between->sizes()[0] + between->sizes()[1];
    // A quarter for the figures and three quarters for the readout: of 400 pixels, 100 and 300.
    // The third table gets none, as this recording carries no notes to fill it.
    between->setSizes({high / 4, high * 3 / 4, 0});
    ASSERT_TRUE(pumpUntil([&] { return between->widget(1)->height() > readoutBefore; }));
}

TEST_F(Viewer, CtrlCCopiesBothTablesAsText) {
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    w.setView(0, 1);
    w.setCursors(0.5, 0.65);
    QShortcut* copy = w.findChild<QShortcut*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->key(), QKeySequence(QKeySequence::Copy));
    // Emptied first, so that text left by something else cannot pass for the copy.
    QApplication::clipboard()->clear();
    // The signal is emitted directly because the window is not shown here, and a key press needs a
    // window with the focus.
    emit copy->activated();
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    ASSERT_GE(lines.size(), 17);
    EXPECT_EQ(lines[0], "figure\ta.csv, view\ta.csv, cursors");
    EXPECT_EQ(lines[7], "settling within 5 counts\t0.150 s +-0.050\t0.150 s +-0.050");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "\tcursor 1\tcursor 2\t2 - 1");
    // Cursor 2 less cursor 1: 3 - 20 = -17.
    EXPECT_EQ(lines[16], "a.csv: following error\t20\t3\t-17");
}

TEST_F(Viewer, ExportsThePictureThroughATemporaryFile) {
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    w.resize(1000, 600);
    w.show();
    // The report takes its size from the plot, so the window has to be laid out before the first
    // export.
    ASSERT_TRUE(pumpUntil([&] { return w.plot()->width() > 0 && w.isVisible(); }));
    write("view.png", "an older file");
    // The link's target is relative, so it leads to view.png in the same folder.
    ASSERT_EQ(::symlink("view.png", QFile::encodeName(dir.filePath("link.png")).constData()), 0);
    // Opened for writing in the usual way, a pipe without a reader would block, so the export has
    // to refuse it and not wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
    // Hidden and system entries are listed too, so that a leftover temporary file would be seen,
    // and the pipe is among the names. The list is taken once the old file, the link and the pipe
    // exist.
    const QStringList before =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);

    struct Case {
        const char* name;
        QString target; // what is exported to
        bool written;   // the picture lands in view.png
        QString reason; // a part of the error shown otherwise
    };
    const Case cases[] = {
        {"AnOlderFile", "view.png", true, ""},
        {"ASymlinkIsWrittenThrough", "link.png", true, ""},
        {"AFifoIsRefused", "pipe.png", false, "not a regular file"},
        {"AMissingFolder", "no/such/folder/view.png", false, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old contents are put back for each case, since the case before may have left a
        // picture there.
        write("view.png", "an older file");
        QString error;
        const bool ok = w.exportPicture(dir.filePath(c.target), &error);
        EXPECT_EQ(ok, c.written) << error.toStdString();
        if (c.written) {
            // Read from view.png also when the target was the link: the picture must land in the
            // file that the link names.
            EXPECT_EQ(QImage(dir.filePath("view.png")).size(), w.reportPicture().size());
            // Renaming a temporary file over the link would have turned it into a plain file.
            EXPECT_TRUE(QFileInfo(dir.filePath("link.png")).isSymLink());
        } else {
            EXPECT_TRUE(error.contains(c.reason, Qt::CaseInsensitive)) << error.toStdString();
            QFile old(dir.filePath("view.png"));
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            // An export that fails leaves the older picture as it was, byte for byte.
            EXPECT_EQ(old.readAll(), "an older file");
        }
        // The same names as before, after success and failure alike: no temporary file stays
        // behind.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }
}

// Answers the first file dialog that opens while `act` runs; fails the test when none comes.
void answerFileDialog(const std::function<void()>& act,
                      const std::function<void(QFileDialog*)>& answer) {
    bool answered = false;
    // act blocks in the dialog's own event loop until the dialog closes. The timer keeps firing
    // inside that loop, which is how the answer gets in.
    QTimer watch;
    watch.setInterval(20);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && !answered) {
            // Set before answering, so that a tick while the answer is still at work does not
            // answer a second time.
            answered = true;
            answer(dialog);
        } else if (clock.elapsed() > 30000) { // nobody answers: close it, so the test ends
            // Also reached when a dialog was answered but stays open, or when a message box came
            // up in place of the file dialog.
            if (auto* other = qobject_cast<QDialog*>(top)) other->reject();
        }
    });
    // Started before act, which does not return while a dialog is open.
    watch.start();
    act();
    watch.stop();
    EXPECT_TRUE(answered) << "no file dialog";
}

TEST_F(Viewer, TheExportIsAReportWithTheFiguresAndWhatTheRecordingWasMadeWith) {
    // A recording that names its tuning.
    const std::string head = std::string(recording::headTitle) +
                             "\n# port,/dev/ttyUSB0\n# firmware,Dunex Firmware  2.10\n";
    std::string notes;
    // The settings come from the program's own tables, so the notes name each of them: the values
    // as 7, read, and the flags as 0, pending.
    for (const TSetting_value& v : Settings_values)
        notes += std::string("# setting,") + v.Name + ",7,read\n";
    for (const char* flag : Settings_flag_names)
        notes += std::string("# setting,") + flag + ",0,pending\n";
    viewer::Window& w = opened(head + notes + fixture::csv(fixture::move()));
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(pumpUntil([&] { return w.plot()->width() > 0 && w.isVisible(); }));
    const viewer::Table made = w.settings();
    // The settings run from row 3 to row 16, fourteen of them. A setting added to the program's
    // tables changes this count and the row numbers below.
    ASSERT_EQ(made.size(), 17u);
    EXPECT_EQ(made[1], (QStringList{"port", "/dev/ttyUSB0"}));
    EXPECT_EQ(made[3], (QStringList{"threshold", "7 (read)"}));
    EXPECT_EQ(made[16], (QStringList{"idle_reduction", "0 (pending)"}));
    EXPECT_TRUE(w.copyText().contains("correction_speed\t7 (read)"));

    // The plot on top, pixel for pixel; the tables below it.
    const QImage report = w.reportPicture();
    // Drawn at the size the plot has in the window, which is the size it has in the report; at
    // another size the two could not match pixel for pixel.
    const QImage plot = w.picture(w.plot()->width(), w.plot()->height());
    // At least 12 pixels of height for each of the 17 rows of settings, 204 in all, and more for
    // the other tables.
    ASSERT_GT(report.height(), plot.height() + 17 * 12);
    EXPECT_EQ(report.copy(0, 0, plot.width(), plot.height()).convertToFormat(QImage::Format_RGB32),
              plot.convertToFormat(QImage::Format_RGB32));
    int inked = 0;
    // Dark pixels below the plot stand for text. The test does not read it; it rules out a report
    // whose lower part was left blank.
    for (int y = plot.height(); y < report.height(); ++y)
        for (int x = 0; x < report.width(); ++x)
            inked += qGray(report.pixel(x, y)) < 128;
    EXPECT_GT(inked, 2000);

    // Without notes there is nothing to say of it.
    viewer::Window& plain = opened(fixture::csv(fixture::move()));
    // This is the same window as above, so the settings of the recording before it must have gone,
    // too.
    EXPECT_TRUE(plain.settings().empty());
}

TEST_F(Viewer, AsksWithTheToolkitsOwnDialogWhichAddsTheSuffix) {
    viewer::Window& w = opened(fixture::csv(fixture::move()));
    w.resize(1000, 600);
    w.show();
    ASSERT_TRUE(pumpUntil([&] { return w.plot()->width() > 0 && w.isVisible(); }));
    QPushButton* exportButton = nullptr;
    QPushButton* compareButton = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        // Found by their captions, as the window gives no access to its buttons.
        if (b->text() == "Export...") exportButton = b;
        if (b->text().startsWith("Compare with")) compareButton = b;
    }
    ASSERT_NE(exportButton, nullptr);
    ASSERT_NE(compareButton, nullptr);

    // A dated name offered in the documents folder, then where the last export went.
    const QRegularExpression dated("^tavro-zedi-recording-\\d{4}-\\d{2}-\\d{2}-\\d{4}\\.png$");
    answerFileDialog([&] { exportButton->click(); },
                     [&](QFileDialog* d) {
                         EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
                         // A native dialog would not be a Qt widget that the helper can find and
                         // answer.
                         EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
                         // The question before an older file is overwritten must stay on.
                         EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
                         const QFileInfo offered(d->selectedFiles().value(0));
                         EXPECT_EQ(offered.absolutePath(),
                                   QFileInfo(vcl::documentsFolder()).absoluteFilePath());
                         EXPECT_TRUE(dated.match(offered.fileName()).hasMatch())
                             << offered.fileName().toStdString();
                         // While the name field has the focus, selectFile leaves its text alone,
                         // and the dated name would be accepted in place of the one chosen here.
                         if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
                         d->selectFile(dir.filePath("bare"));
                         static_cast<QDialog*>(d)->accept(); // QFileDialog::accept is protected
                     });
    // "bare" was given without a suffix, and the picture is in bare.png.
    EXPECT_EQ(QImage(dir.filePath("bare.png")).size(), w.reportPicture().size());
    answerFileDialog([&] { exportButton->click(); },
                     [&](QFileDialog* d) {
                         const QFileInfo offered(d->selectedFiles().value(0));
                         // The folder of the last export is remembered but its name is not: a
                         // dated name is offered again.
                         EXPECT_EQ(offered.absolutePath(),
                                   QFileInfo(dir.path()).absoluteFilePath());
                         EXPECT_TRUE(dated.match(offered.fileName()).hasMatch());
                         d->reject();
                     });

    // For reading, the dialog must ask for a file that exists.
    answerFileDialog([&] { compareButton->click(); },
                     [&](QFileDialog* d) {
                         EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
                         EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
                         EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
                         d->reject();
                     });
}

TEST(ViewerMenu, OpenRecordingOpensAViewerThatFollowsTheRecording) {
    QTemporaryDir dir;
    QStringList reported;
    // Errors are collected here; a message box would wait for somebody to close it.
    const auto previous = vcl::setExceptionReporter([&](const QString& text) { reported << text; });
    {
        // The form lives in a block of its own, so that it is gone before the previous reporter is
        // put back.
        Tmain form;
        const QString bad = dir.filePath("bad.csv");
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a recording\n");
        file.close();
        // Stands in for the file dialog and gives the path at once.
        form.Ask_open_path = [&](const QString&, const QString&) { return bad; };
        form.Openrecording1->action()->trigger();
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], "Cannot open the recording " + bad +
                                   ": line 1: not a recording of this program: the first line is "
                                   "not its header");
        // A viewer whose file cannot be read does not stay behind as an empty window.
        EXPECT_TRUE(form.findChildren<viewer::Window*>().isEmpty());

        // A recording of two records, read by a viewer opened on it.
        form.Ask_save_path = [&](const QString&, const QString&, const QString&, const QString&) {
            return dir.filePath("rec.csv");
        };
        // The same menu item starts the recording and, triggered again below, stops it.
        form.Recordmonitor1->action()->trigger();
        // Records after the monitor's first ones, when the filter has counts.
        form.Filter_samples = Spike_filter_fill + 1;
        const TMonitor_record record = Decode_monitor_record("  m0123,0456   i0789v0245");
        // Noted twice with the same counts: each call is a record of its own, so two are expected
        // in the feed and in the file.
        form.Note_monitor_record(record, form.Talk_state.Step_val, form.Talk_state.Enc_val);
        form.Note_monitor_record(record, form.Talk_state.Step_val, form.Talk_state.Enc_val);
        form.Recordmonitor1->action()->trigger(); // stop
        ASSERT_TRUE(form.Live_feed);
        EXPECT_EQ(form.Live_feed->samples().samples.size(), 2u);
        // Stopping ends the feed but keeps its samples.
        EXPECT_FALSE(form.Live_feed->active());
        form.Ask_open_path = [&](const QString&, const QString&) {
            return dir.filePath("rec.csv");
        };
        form.Openrecording1->action()->trigger();
        // Still the one error from the bad file: this time the recording opened without a report.
        EXPECT_EQ(reported.size(), 1);
        const auto viewers = form.findChildren<viewer::Window*>();
        ASSERT_EQ(viewers.size(), 1);
        EXPECT_TRUE(viewers[0]->isVisible());
        // The count of records, as the viewer read it back from the file the form has just
        // written.
        EXPECT_EQ(viewers[0]->figures()[8][1], "2");
    }
    vcl::setExceptionReporter(previous);
}

} // namespace
