// The tuning assistant against the simulated drive: its checks before any motion, a sweep
// run through the window's own procedures, "Apply" and the saved run; Stop, Escape and a lost
// port each end the test with the old value back where the port allows; never a store.
#include "recording/Recording.h"
#include "support/window_rig.h"
#include "tuning/Report.h"
#include "viewer/Overlay.h"
#include "viewer/Window.h"
#include "window/Tuning_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

using namespace rig;

namespace {

// The assistant as the menu opens it.
TTuning_window& assistant(WindowRig& r) {
    r.main->Tuningassistant1->action()->trigger();
    EXPECT_NE(r.main->Tuning_window, nullptr);
    return *r.main->Tuning_window;
}

// Connected, the drive read and enabled, the motion confirmed: a test may start.
TTuning_window& ready(WindowRig& r, const char* values = "300,450") {
    r.openAndRead();
    r.main->Enable->click();
    TTuning_window& w = assistant(r);
    w.Values_edit->setText(QString::fromLatin1(values));
    w.Pairs_box->setValue(1);
    w.Confirm_box->setChecked(true);
    w.Refresh_checks();
    return w;
}

bool sent(const WindowRig& r, const std::string& line) {
    const auto lines = r.lines();
    return std::find(lines.begin(), lines.end(), line + "\n\r") != lines.end();
}

} // namespace

TEST(TuningAssistant, StartsOnlyOnceEveryCheckHoldsAndSaysWhichDoesNot) {
    WindowRig r;
    r.openQuickly();
    TTuning_window& w = assistant(r);
    EXPECT_FALSE(w.Start_button->isEnabled());
    EXPECT_NE(w.Checks_label->text().indexOf(
                  QString::fromUtf8("\u2717 The drive's settings read in this connection")),
              -1)
        << w.Checks_label->text().toStdString();
    const struct {
        const char* name;
        std::function<void()> step;
        bool startable;
    } steps[] = {
        {"Read", [&] { r.main->Read_but->click(); }, false},
        {"Enabled", [&] { r.main->Enable->click(); }, false},
        {"Confirmed", [&] { w.Confirm_box->setChecked(true); }, true},
        {"AnEditPending", [&] { r.main->LP_spin->setValue(500); }, false},
        {"Updated", [&] { r.main->Update_drive->click(); }, true},
        {"Disabled", [&] { r.main->Disable->click(); }, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        ASSERT_TRUE(pumpUntil([&] {
            w.Refresh_checks();
            return w.Start_button->isEnabled() == s.startable;
        }));
    }
    // Refused before any motion: nothing but the reads and the update went out.
    w.Start_test();
    EXPECT_NE(w.Status_label->text().indexOf("not ready: the drive is not enabled"), -1)
        << w.Status_label->text().toStdString();
    EXPECT_FALSE(sent(r, "F"));
    EXPECT_FALSE(w.Last_result());
}

TEST(TuningAssistant, ASweepShowsItsFiguresAndApplyMakesTheChosenValuePending) {
    WindowRig r;
    TTuning_window& w = ready(r);
    ASSERT_TRUE(w.Start_button->isEnabled()) << w.Checks_label->text().toStdString();
    w.Start_test();
    ASSERT_TRUE(w.Last_result());
    const tuning::Result& result = *w.Last_result();
    EXPECT_EQ(result.end, tuning::End::Done) << result.why;
    EXPECT_TRUE(result.restored) << result.restoreNote;
    ASSERT_EQ(w.Table->rowCount(), 2);
    EXPECT_EQ(w.Table->item(0, 0)->text(), "300");
    EXPECT_EQ(w.Table->item(1, 1)->text(), "2"); // both moves measured
    // Each value's two moves, and one legend entry per value.
    EXPECT_EQ(w.Overlay->plot()->graphCount(), 4);
    EXPECT_EQ(w.Overlay->plot()->legend->itemCount(), 2);
    // No stroke goes through a spike: its record is no point of its move's trace. Each jog
    // back ends across the counts' wrap, which the scope's filter takes for a spike.
    int graph = 0, spikesInMoves = 0;
    for (const tuning::ValueRun& run : result.runs)
        for (const recording::Move& m : run.analysis.moves) {
            if (m.cut != recording::Move::Cut::None) continue;
            const auto data = w.Overlay->plot()->graph(graph++)->data();
            for (const recording::Spike& spike : run.analysis.spikes) {
                if (spike.index + 1 < m.first || spike.index >= m.restEnd) continue;
                ++spikesInMoves;
                const double t = run.recording.samples[spike.index].t - m.start;
                for (auto p = data->constBegin(); p != data->constEnd(); ++p)
                    EXPECT_NE(p->key, t) << run.value << ": " << spike.t;
            }
        }
    EXPECT_GE(spikesInMoves, 1);
    ASSERT_TRUE(result.recommendation);
    EXPECT_NE(w.Recommendation_label->text().indexOf("Recommended: correction speed"), -1);
    // The drive holds its old value, and nothing was stored.
    EXPECT_EQ(r.drive->state().params.lp, 400);
    EXPECT_EQ(r.drive->state().stored.lp, 400);
    EXPECT_FALSE(sent(r, "s"));
    EXPECT_TRUE(sent(r, "l300") && sent(r, "l450") && sent(r, "l400"));
    EXPECT_EQ(r.main->LP_spin->value(), 400);
    EXPECT_TRUE(r.main->Talk_state.Dirty_params.empty());

    // "Apply": pending in the main window; the drive still holds 400 until "Update Drive".
    const int32_t chosen = *w.Chosen_value();
    EXPECT_EQ(chosen, result.recommendation->value);
    w.Apply_button->click();
    EXPECT_EQ(r.main->LP_spin->value(), chosen);
    EXPECT_NE(r.main->Talk_state.Dirty_params.find('l'), std::string::npos);
    EXPECT_TRUE(r.main->Update_drive->isEnabled());
    EXPECT_EQ(r.drive->state().params.lp, 400);
    r.main->Update_drive->click();
    EXPECT_EQ(r.drive->state().params.lp, chosen);

    // The run kept as one file, which the viewer opens.
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    w.Ask_save_path = [&](const QString&) { return path; };
    w.Save_button->click();
    recording::Recording rec;
    recording::Problem problem;
    ASSERT_TRUE(recording::readFile(path.toStdString(), rec, problem)) << problem.reason;
    const auto run = tuning::runOf(rec);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->values.size(), 2u);
    EXPECT_TRUE(recording::madeWithOf(rec).hasSettings);
    viewer::Window viewer;
    QString error;
    EXPECT_TRUE(viewer.open(path, &error)) << error.toStdString();
    // The viewer names the run and marks where each value began (two cursors, and a line
    // and a label for each value).
    EXPECT_NE(viewer.notes().indexOf("run.csv is a tuning run of correction_speed (300, 450), "
                                     "ended done. correction speed "),
              -1)
        << viewer.notes().toStdString();
    EXPECT_EQ(viewer.plot()->itemCount(), 2 + 2 * 2);
    EXPECT_EQ(viewer.settings()[4], (QStringList{"correction_speed", "400 (read)"}));

    w.Discard_button->click();
    EXPECT_FALSE(w.Last_result());
    EXPECT_EQ(w.Table->rowCount(), 0);
}

TEST(TuningAssistant, StopEscapeAndALostPortEndTheTestWithTheOldValueBackWherePossible) {
    for (const char* how : {"Stop", "Escape", "LostPort"}) {
        SCOPED_TRACE(how);
        WindowRig r;
        TTuning_window& w = ready(r, "300,450,600");
        const std::string kind = how;
        // Once the first value's jogs have begun.
        QTimer later;
        QObject::connect(&later, &QTimer::timeout, [&] {
            if (r.drive->state().recordsSent < 60) return;
            later.stop();
            if (kind == "Stop") w.Stop_button->click();
            if (kind == "Escape") support::key(&w, Qt::Key_Escape, "\x1b");
            if (kind == "LostPort") r.drive->hangUp();
        });
        later.start(20);
        w.Start_test();
        ASSERT_TRUE(w.Last_result());
        const tuning::Result& result = *w.Last_result();
        EXPECT_EQ(result.end, kind == "LostPort" ? tuning::End::Lost : tuning::End::Stopped)
            << result.why;
        EXPECT_FALSE(result.recommendation);
        EXPECT_FALSE(sent(r, "s"));
        if (kind == "LostPort") {
            EXPECT_FALSE(result.restored);
            EXPECT_NE(result.restoreNote.find("could not be put back"), std::string::npos);
        } else {
            EXPECT_TRUE(result.restored) << result.restoreNote;
            EXPECT_EQ(r.drive->state().params.lp, 400);
            EXPECT_FALSE(sent(r, "l600"));
        }
        EXPECT_FALSE(w.Running());
    }
}
