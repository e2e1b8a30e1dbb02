// "Save settings" and "Load settings" through the window: a round trip
// through a real file, refusals that change nothing, the toolkit's dialogs,
// and a loaded file written into the simulated drive by "Update Drive".
#include "settings_raw.h"
#include "support/settings_cases.h"
#include "support/window_rig.h"
#include "window/Settings_file.h"
#include "window/Status_line.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace rig;

namespace {

using settings_cases::readRaw;
using settings_cases::writeRaw;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The operator's pick of item index in a list: its click, then its change.
void pick(vcl::ComboBox* list, int index) {
    // The index counts from 0 and the drive's codes from 1, so index 5 stands for code 6. It is
    // set before the events are fired, so that a handler asking the list finds the new pick.
    list->setItemIndex(index);
    vcl::fire(list->OnClick, list);
    vcl::fire(list->OnChange, list);
}

// Every tuning control away from its design value: the file for this is
// tuningText, its flags tuningFlags.
void setTuning(Tmain& m) {
    m.TR_spin->setValue(25);
    m.LP_spin->setValue(300);
    pick(m.Cur_select, 5); // code 6
    pick(m.Idle_sel, 2);   // code 3
    m.EL->setText("50");
    m.TL->setText("500");
    m.Usejumpers_chk->setChecked(true);
    m.En_closedlp_chk->setChecked(true);
    m.set500ppr->setChecked(true);
    m.Set_enc1000->setChecked(true);
    m.rev_enc_chk->setChecked(true);
    m.dev_dir_chk->setChecked(false);
    m.Idle_chk->setChecked(false);
}
// One string serves three checks: the window's Config_flags(), the "#[" line the drive receives,
// and the flags the simulated drive holds afterwards.
const char* const tuningFlags = "10011100";

// The text is made by replacing lines of a known good file, not by Format_settings, so the save
// test compares with something the writer had no part in.
std::string tuningText() {
    using settings_cases::replaced;
    std::string t = settings_cases::good;
    // Each replacement works on the result of the one before, so the changes add up in t. Note
    // that closed_loop_off runs against its control: setTuning checks En_closedlp_chk, and the
    // file then holds 0.
    for (auto [from, to] : std::vector<std::pair<const char*, const char*>>{
             {"threshold = 10", "threshold = 25"},
             {"correction_speed = 400", "correction_speed = 300"},
             {"current_code = 4", "current_code = 6"},
             {"idle_code = 2", "idle_code = 3"},
             {"error_limit = 30", "error_limit = 50"},
             {"time_allowed_ms = 400", "time_allowed_ms = 500"},
             {"use_config_jumpers = 0", "use_config_jumpers = 1"},
             {"closed_loop_off = 1", "closed_loop_off = 0"},
             {"step_1000_per_turn = 1", "step_1000_per_turn = 0"},
             {"step_500_per_turn = 0", "step_500_per_turn = 1"},
             {"encoder_1000_line = 0", "encoder_1000_line = 1"},
             {"reverse_encoder_wires = 0", "reverse_encoder_wires = 1"},
             {"idle_reduction = 1", "idle_reduction = 0"},
         })
        t = replaced(from, to, t);
    return t;
}

// Everything a load may change, as the operator sees it.
std::vector<std::string> snapshot(Tmain& m) {
    std::vector<std::string> s;
    for (const QString& text :
         {m.TR_spin->text(), m.LP_spin->text(), m.CU->text(), m.ID->text(), m.EL->text(),
          m.TL->text(), m.Cur_select->text(), m.Idle_sel->text()})
        s.push_back(text.toStdString());
    // The caption goes in with the state, so a mismatch names the button that moved.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             m.Usejumpers_chk, m.En_closedlp_chk, m.set500ppr, m.set1000ppr, m.set2000ppr,
             m.Set_enc1000, m.Set_enc500, m.rev_enc_chk, m.dev_dir_chk, m.Idle_chk})
        s.push_back(b->text().toStdString() + (b->isChecked() ? " on" : " off"));
    // Pending letters and the button's state belong to the snapshot because a load could leave
    // every field alone and still mark edits or enable "Update Drive".
    s.push_back("pending " + m.Talk_state.Dirty_params);
    s.push_back(m.Update_drive->isEnabled() ? "update on" : "update off");
    return s;
}

// A home of the test's own, with or without a documents folder, for the
// dialogs' starting folder; the real one comes back afterwards.
struct TempHome {
    // Both variables are saved in the initializers, before the body overwrites them.
    // XDG_CONFIG_HOME moves too, since a user-dirs file in the real configuration could name
    // another documents folder. Declare a TempHome before the WindowRig, so that the window is
    // gone before the old environment returns.
    explicit TempHome(bool withDocuments)
        : oldHome(qgetenv("HOME")), oldConfig(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir.filePath(".config").toLocal8Bit());
        if (withDocuments) QDir(dir.path()).mkdir("Documents");
    }
    ~TempHome() {
        qputenv("HOME", oldHome);
        // qgetenv gives an empty array for a variable that is not set, so an empty value is taken
        // as unset and the variable is removed again.
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }
    // As a member, the folder is deleted only after the destructor's body has run, so HOME no
    // longer points into it by then.
    QTemporaryDir dir;
    QByteArray oldHome;
    QByteArray oldConfig;
};

// The ISO date takes 10 characters and ".txt" another 4; the save test cuts the date out of the
// last 14 characters and depends on this ending.
QString datedName(const QString& folder) {
    return QDir(folder).filePath("tavro-zedi-settings-" +
                                 QDate::currentDate().toString(Qt::ISODate) + ".txt");
}

// The file format and the controls each have their own limits. If they drifted apart, the window
// could save a value that a load refuses, or a file could hold one that a control cannot show.
TEST(SettingsWindow, TheFilesRangesAreTheControlsRanges) {
    WindowRig r;
    Tmain& m = *r.main;
    using Range = std::pair<int64_t, int64_t>;
    // The table is searched by pointer to member. A field without a row gives 0 to -1, a range no
    // control here has, so a missing row fails the comparison instead of passing unnoticed.
    auto range = [](int32_t TSettings::*field) {
        for (const TSetting_value& v : Settings_values)
            if (v.Field == field) return Range(v.Min, v.Max);
        return Range(0, -1);
    };
    EXPECT_EQ(range(&TSettings::Threshold), Range(m.TR_spin->minValue(), m.TR_spin->maxValue()));
    EXPECT_EQ(range(&TSettings::Correction_speed),
              Range(m.LP_spin->minValue(), m.LP_spin->maxValue()));
    // The lists have no minimum or maximum of their own: their codes run from 1 to the number of
    // items.
    EXPECT_EQ(range(&TSettings::Current_code), Range(1, m.Cur_select->count()));
    EXPECT_EQ(range(&TSettings::Idle_code), Range(1, m.Idle_sel->count()));
}

TEST(SettingsWindow, ASavedTuningComesBackWithItsLettersPending) {
    TempHome home(true);
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    setTuning(m);
    QString suggested;
    // The hook takes the place of the file dialog: it notes the name the window suggests and
    // answers with the test's path.
    m.Ask_settings_save_path = [&](const QString& s) {
        suggested = s;
        return path;
    };
    // The name is worked out before and after the click, and either may match, so a run across
    // midnight does not fail.
    const QString before = datedName(home.dir.filePath("Documents"));
    m.Savesettings1->click();
    const QString after = datedName(home.dir.filePath("Documents"));
    ASSERT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
    EXPECT_TRUE(suggested == before || suggested == after) << suggested.toStdString();
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note), "settings saved to " + path);

    const std::string text = readRaw(path);
    EXPECT_EQ(text.rfind("tavro-zedi-settings 1\n", 0), 0u) << text;
    EXPECT_TRUE(contains(text, "\n# Port: not connected\n")) << text;
    // The last 14 characters are the date and ".txt"; the first 10 of those are the date, which
    // the "# Saved:" line must start with, followed by "T" and the time.
    const std::string dateBefore = before.right(14).left(10).toStdString();
    const std::string dateAfter = after.right(14).left(10).toStdString();
    EXPECT_TRUE(contains(text, "\n# Saved: " + dateBefore + "T") ||
                contains(text, "\n# Saved: " + dateAfter + "T"))
        << text;
    // The values are compared after parsing, because the header carries a time and so the whole
    // text differs from save to save.
    TSettings saved;
    TSettings_error error;
    ASSERT_TRUE(Parse_settings(text, saved, error)) << error.Reason;
    TSettings expected;
    ASSERT_TRUE(Parse_settings(tuningText(), expected, error)) << error.Reason;
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(saved.Config_bits, m.Config_flags());

    // Another tuning, as reading another drive would leave the window.
    m.TR_spin->setValue(40);
    m.LP_spin->setValue(500);
    pick(m.Cur_select, 1);
    pick(m.Idle_sel, 0);
    m.EL->setText("70");
    m.TL->setText("700");
    m.Usejumpers_chk->setChecked(false);
    m.En_closedlp_chk->setChecked(false);
    m.set1000ppr->setChecked(true);
    m.Set_enc500->setChecked(true);
    m.rev_enc_chk->setChecked(false);
    m.dev_dir_chk->setChecked(true);
    m.Idle_chk->setChecked(true);
    // The edits just made may have marked letters and enabled the button. Both are reset, so that
    // what is found after the load comes from the load alone.
    m.Talk_state.Dirty_params.clear();
    m.Update_drive->setEnabled(false);

    QString offered;
    m.Ask_settings_load_path = [&](const QString& folder) {
        offered = folder;
        return path;
    };
    m.Loadsettings1->click();
    ASSERT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
    EXPECT_EQ(offered, dir.path()); // where the last file went
    EXPECT_EQ(m.TR_spin->text(), "25");
    EXPECT_EQ(m.LP_spin->text(), "300");
    EXPECT_EQ(m.CU->text(), "6");
    EXPECT_EQ(m.Cur_select->itemIndex(), 5);
    EXPECT_EQ(m.ID->text(), "3");
    EXPECT_EQ(m.Idle_sel->itemIndex(), 2);
    EXPECT_EQ(m.EL->text(), "50");
    EXPECT_EQ(m.TL->text(), "500");
    EXPECT_EQ(m.Config_flags(), tuningFlags);
    EXPECT_TRUE(m.set500ppr->checked());
    EXPECT_FALSE(m.set1000ppr->checked());
    EXPECT_FALSE(m.Set_enc500->checked());
    // Seven letters make only 6 pending values. Five of them, t, l, c, e and q, are set commands
    // and the flags are the sixth value; the idle code is marked too, but has no command to send
    // it.
    EXPECT_EQ(m.Talk_state.Dirty_params, "tlacdeq"); // in the order a dump marks them
    EXPECT_TRUE(m.Update_drive->isEnabled());
    // Five values with a set command, and the flags.
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note),
              "settings loaded from " + path + ": 6 values pending");
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Pending), "6 edits pending");

    // The same file again differs in nothing: nothing becomes pending.
    m.Talk_state.Dirty_params.clear();
    m.Update_drive->setEnabled(false);
    m.Loadsettings1->click();
    EXPECT_TRUE(r.reported.isEmpty());
    EXPECT_EQ(m.Talk_state.Dirty_params, "");
    EXPECT_FALSE(m.Update_drive->isEnabled());
}

// One window goes through all the cases, and each is compared with the snapshot taken at the
// start, so a change shows at the first file that causes it.
TEST(SettingsWindow, EveryBadFileIsRefusedWithFileLineAndReasonAndChangesNothing) {
    WindowRig r;
    Tmain& m = *r.main;
    setTuning(m); // pending letters and "Update Drive" on: they must stay so
    const std::vector<std::string> start = snapshot(m);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad settings.txt");
    m.Ask_settings_load_path = [&](const QString&) { return path; };

    std::vector<settings_cases::Bad> cases = settings_cases::badFiles();
    // These two cannot be written as file contents. The loop knows them by their names, so the
    // strings here and in the comparisons below must stay the same.
    cases.push_back({"a missing file", "", 0, "no such file"});
    cases.push_back({"a folder", "", 0, "a folder, not a file"});
    for (const settings_cases::Bad& bad : cases) {
        // The previous case left a file, a folder or nothing under this name. Each call removes
        // one kind and fails harmlessly on the other, so every case starts with the name free.
        QFile::remove(path);
        QDir(dir.path()).rmdir("bad settings.txt");
        if (std::string(bad.what) == "a folder")
            QDir(dir.path()).mkdir("bad settings.txt");
        else if (std::string(bad.what) != "a missing file")
            writeRaw(path, bad.text);
        r.reported.clear();
        m.Loadsettings1->click();
        ASSERT_EQ(r.reported.size(), 1) << bad.what;
        const std::string message = r.reported[0].toStdString();
        EXPECT_TRUE(contains(message, "Settings not loaded from \"" + path.toStdString() + "\""))
            << bad.what << ": " << message;
        // A line number of 0 marks a refusal of the file as a whole: the message then goes from
        // the quoted path and a colon straight to the next line, with no "line N:" in it.
        const std::string where =
            bad.line > 0 ? "\nline " + std::to_string(bad.line) + ": " : ":\n";
        EXPECT_TRUE(contains(message, where)) << bad.what << ": " << message;
        EXPECT_TRUE(contains(message, bad.reason)) << bad.what << ": " << message;
        EXPECT_TRUE(contains(message, "No setting was changed.")) << bad.what;
        EXPECT_EQ(snapshot(m), start) << bad.what;
    }
}

// A save checks the fields before it asks for a path and again when it writes. The table covers
// the first check, the window after the loop the second.
TEST(SettingsWindow, ASaveIsRefusedNamingAFieldThatHoldsNothingToKeep) {
    struct Case {
        const char* what;
        std::function<void(Tmain&)> set;
        std::string message;
    };
    // The value beyond 32 bits is 2^32 + 1: cut down to 32 bits it would become 1 and look like a
    // proper limit, so it must count as no number. The two codes are spoilt in their text fields,
    // CU and ID, not in the lists.
    const Case cases[] = {
        {"threshold not a number", [](Tmain& m) { m.TR_spin->setText("error"); },
         "\"Threshhold\" holds no number (\"error\")"},
        {"threshold typed past its range", [](Tmain& m) { m.TR_spin->setText("250"); },
         "\"Threshhold\" holds 250, outside the 0 to 200 it takes"},
        {"correction speed only a sign", [](Tmain& m) { m.LP_spin->setText("-"); },
         "\"Correction speed\" holds no number (\"-\")"},
        {"current code a dump could not read", [](Tmain& m) { m.CU->setText("error"); },
         "\"Current Max\" holds no number"},
        {"idle code the list does not have", [](Tmain& m) { m.ID->setText("9"); },
         "\"Idle current\" holds 9, outside the 1 to 3 it takes"},
        {"error limit beyond 32 bits", [](Tmain& m) { m.EL->setText("4294967297"); },
         "\"Error limit\" holds no number (\"4294967297\")"},
        {"time allowed not a number", [](Tmain& m) { m.TL->setText("abc"); },
         "\"Time allowed (ms)\" holds no number (\"abc\")"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    for (const Case& c : cases) {
        // Each case gets a new window, as a bad field left from the case before could be the one
        // the message names.
        WindowRig r;
        Tmain& m = *r.main;
        c.set(m);
        // The snapshot is taken after the bad text went in: a refusal must leave that text
        // standing for the operator to correct, not put a valid value in its place.
        const std::vector<std::string> start = snapshot(m);
        bool asked = false;
        m.Ask_settings_save_path = [&](const QString&) {
            asked = true;
            return path;
        };
        m.Savesettings1->click();
        EXPECT_FALSE(asked) << c.what; // refused before the dialog
        ASSERT_EQ(r.reported.size(), 1) << c.what;
        EXPECT_TRUE(contains(r.reported[0].toStdString(), "Settings not saved: " + c.message))
            << c.what << ": " << r.reported[0].toStdString();
        EXPECT_FALSE(QFile::exists(path)) << c.what;
        EXPECT_EQ(snapshot(m), start) << c.what; // reading changed no field
    }

    // A field that goes bad while the dialog is open (a dump line arrives)
    // is caught too: the values are taken when the file is written.
    WindowRig r;
    Tmain& m = *r.main;
    // The hook runs only once the first check has passed. It then spoils a field and still returns
    // a path, so nothing but the second check can stop the save.
    m.Ask_settings_save_path = [&](const QString&) {
        m.EL->setText("error");
        return path;
    };
    m.Savesettings1->click();
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_TRUE(contains(r.reported[0].toStdString(), "\"Error limit\" holds no number"));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsWindow, AFailedSaveSaysSoAndLeavesTheOldFile) {
    WindowRig r;
    Tmain& m = *r.main;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("a folder"));
    // In the first case the parent folder does not exist, in the second a folder has the file's
    // name. The checks after the loop show that the save neither created the one nor replaced the
    // other.
    for (const QString& path : {dir.filePath("gone/tuning.txt"), dir.filePath("a folder")}) {
        r.reported.clear();
        m.Ask_settings_save_path = [&](const QString&) { return path; };
        m.Savesettings1->click();
        ASSERT_EQ(r.reported.size(), 1) << path.toStdString();
        const std::string message = r.reported[0].toStdString();
        EXPECT_TRUE(contains(message, "Settings not saved to \"" + path.toStdString() + "\":\n"))
            << message;
        EXPECT_TRUE(contains(message, "A file already there is unchanged.")) << message;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("a folder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
}

// Runs act() with a timer that hands each modal dialog that comes on top to
// answer(), until answer() says it is done. Qt does not fire a timer inside
// its own tick, so an answer that opens a further dialog (accept() asking
// before it replaces a file) must be posted to run after the tick.
void withDialogs(const std::function<void()>& act,
                 const std::function<bool(QWidget* dialog)>& answer) {
    // act() does not return while a modal dialog is open, but the dialog runs an event loop of its
    // own. The timer ticks inside that loop, which is how answer() gets its turn.
    QTimer watch;
    watch.setInterval(20);
    QWidget* onTop = nullptr;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        // This comes before the test for an unchanged dialog, since a dialog that hangs is just
        // the one that no longer changes. If others lie beneath it, the following ticks close them
        // in turn.
        if (clock.elapsed() > 30000) { // a dialog nobody answers: close it, so the test ends
            ADD_FAILURE() << "unanswered " << (w ? w->metaObject()->className() : "nothing");
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
            return;
        }
        // A dialog is handed over once each time it comes on top, not at every tick. When a
        // message box over it closes, the file dialog counts as new and is handed over again; the
        // overwrite case below relies on that.
        if (w == onTop) return;
        onTop = w;
        if (w && answer(w)) watch.stop();
    });
    watch.start();
    act();
    // Needed when act() ends without answer() ever having said it was done, for example because no
    // dialog opened.
    watch.stop();
}

// The operator picks path in the dialog and presses its button. The name
// field is left first: while it has the focus, selectFile() leaves its text.
void choose(QFileDialog* d, const QString& path) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    d->selectFile(path);
    // The function is public in QDialog and virtual, so the call through the base still runs
    // QFileDialog's own version, with its question about an existing file.
    static_cast<QDialog*>(d)->accept(); // QFileDialog::accept is protected
}

TEST(SettingsWindow, TheToolkitsOwnDialogsStartInTheDocumentsFolderAndAskBeforeReplacing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("picked.txt");
    for (const bool withDocuments : {true, false}) {
        TempHome home(withDocuments);
        const QString folder = withDocuments ? home.dir.filePath("Documents") : home.dir.path();
        WindowRig r;
        Tmain& m = *r.main;
        // The file left by the first turn of the loop would bring up the overwrite question in the
        // plain save, which has no answer for it.
        QFile::remove(path);
        m.TR_spin->setValue(33);

        // Save: a dated name in the documents folder (home without one); the
        // operator picks another file.
        QString offered;
        withDialogs([&] { m.Savesettings1->click(); },
                    [&](QWidget* w) {
                        auto* d = qobject_cast<QFileDialog*>(w);
                        // False keeps the timer running: another dialog on top is passed over, and
                        // the wait for the file dialog goes on.
                        if (!d) return false;
                        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
                        // The test drives the dialog as a Qt widget, so it must not be the
                        // platform's own. The overwrite question must be left on as well, as the
                        // second save depends on it.
                        EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
                        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
                        offered = d->selectedFiles().value(0);
                        choose(d, path);
                        return true;
                    });
        EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
        EXPECT_TRUE(offered == datedName(folder)) << offered.toStdString();
        EXPECT_TRUE(contains(readRaw(path), "\nthreshold = 33\n"));

        // Saving over it asks first; "No" keeps the old file, and the dialog
        // is then given up.
        m.TR_spin->setValue(44);
        bool asked = false;
        // The answers come in three steps. The file dialog appears and the pick is posted;
        // accept() then opens the question, which gets "No" and sets asked; the file dialog is on
        // top again and, with asked set, is given up, which ends the watch.
        withDialogs([&] { m.Savesettings1->click(); },
                    [&](QWidget* w) {
                        if (auto* box = qobject_cast<QMessageBox*>(w)) {
                            asked = true;
                            box->button(QMessageBox::No)->click();
                            return false;
                        }
                        auto* d = qobject_cast<QFileDialog*>(w);
                        if (!d) return false;
                        if (asked) {
                            d->reject();
                            return true;
                        }
                        // With the dialog as its context, the posted call is dropped if the dialog
                        // is gone before it runs.
                        QTimer::singleShot(0, d, [d, &path] { choose(d, path); });
                        return false;
                    });
        EXPECT_TRUE(asked);
        // The control stands at 44 by now, so 33 in the file proves that nothing was written.
        EXPECT_TRUE(contains(readRaw(path), "\nthreshold = 33\n"));

        // Load: opens in the folder of the last file and loads the pick.
        QString start;
        withDialogs([&] { m.Loadsettings1->click(); },
                    [&](QWidget* w) {
                        auto* d = qobject_cast<QFileDialog*>(w);
                        if (!d) return false;
                        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
                        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
                        start = d->directory().absolutePath();
                        choose(d, path);
                        return true;
                    });
        EXPECT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
        EXPECT_EQ(start, QDir(dir.path()).absolutePath());
        // The control went from 44 back to 33, which can only have come from the file.
        EXPECT_EQ(m.TR_spin->text(), "33");

        // A cancelled dialog does nothing.
        m.TR_spin->setValue(55);
        withDialogs([&] { m.Loadsettings1->click(); },
                    [&](QWidget* w) {
                        auto* d = qobject_cast<QFileDialog*>(w);
                        if (d) d->reject();
                        return d != nullptr;
                    });
        EXPECT_EQ(m.TR_spin->text(), "55");
        EXPECT_TRUE(r.reported.isEmpty());
    }
}

TEST(SettingsEndToEnd, ALoadedFileGoesToTheDriveWithUpdateDriveAtItsPace) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    writeRaw(path, tuningText());
    m.Ask_settings_load_path = [&](const QString&) { return path; };
    m.Loadsettings1->click();
    ASSERT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
    EXPECT_TRUE(m.Update_drive->isEnabled());

    // Counting starts after the load and before the click, so tick 1 is the first one after
    // "Update Drive" was pressed. The times come from sim::Clock, so they can be set against the
    // times of the recorded lines.
    std::vector<sim::Clock::time_point> tickTimes;
    int ticks = 0;
    WindowRig::countTicks(m.Clock, ticks, [&](int) { tickTimes.push_back(sim::Clock::now()); });
    m.Update_drive->click();
    // Seven lines: the empty one, five set commands and the flags. The loop below indexes the
    // recording up to that number, so the test stops here if they do not come.
    ASSERT_TRUE(r.waitLines(7));
    const sim::Recording rec = r.drive->recording();
    // Loading sent nothing: the update's lines are all the drive got.
    EXPECT_EQ(rec.framedLines(),
              (std::vector<std::string>{"\n\r", "t25\n\r", "l300\n\r", "c6\n\r", "e50\n\r",
                                        "q500\n\r", std::string("#[") + tuningFlags + "\n\r"}));
    // A line reaches the drive after the tick that sent it, so that tick is counted too: the line
    // sent on tick 10 gives 10.
    auto ticksBefore = [&](sim::Clock::time_point at) {
        return int(
            std::count_if(tickTimes.begin(), tickTimes.end(), [&](auto t) { return t <= at; }));
    };
    // Five ticks, the empty line, five ticks, a set command every three ticks,
    // then the flags at once.
    const int expectedTicks[] = {5, 10, 13, 16, 19, 22, 25};
    for (size_t i = 0; i < std::size(expectedTicks); ++i)
        EXPECT_EQ(ticksBefore(rec.lines[i].at), expectedTicks[i]) << rec.lines[i].text;

    const sim::Parameters p = r.drive->state().params;
    EXPECT_EQ(p.tr, 25);
    EXPECT_EQ(p.lp, 300);
    EXPECT_EQ(p.cu, 6);
    EXPECT_EQ(p.el, 50);
    EXPECT_EQ(p.tl, 500);
    EXPECT_EQ(p.flags, tuningFlags);
    // The loaded file asks for idle code 3, yet the drive keeps its 2.
    EXPECT_EQ(p.id, 2); // the idle code has no set command
}

TEST(SettingsEndToEnd, SavingAndLoadingLeaveTheMonitorPolling) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.Start_scope->click();
    auto polls = [&] { return r.drive->state().pollsReceived; };
    // Polling must be under way before the first dialog opens, or the counts below would say
    // nothing about an interruption.
    ASSERT_TRUE(pumpUntil([&] { return polls() >= 3; }));

    QTemporaryDir dir;
    const QString path = dir.filePath("tuning.txt");
    // The dialogs stay open for five polls, as an operator takes time to pick.
    auto whilePolling = [&] {
        // This runs inside the menu item's click, where a dialog would block. The count is taken
        // anew on each call, so both the save and the load have to let five further polls through.
        const size_t from = polls();
        EXPECT_TRUE(pumpUntil([&] { return polls() >= from + 5; }));
        return path;
    };
    m.Ask_settings_save_path = [&](const QString&) { return whilePolling(); };
    m.Ask_settings_load_path = [&](const QString&) { return whilePolling(); };
    setTuning(m);
    m.Savesettings1->click();
    // 99 differs from the 25 that was saved, so the check below can tell that the load took place.
    m.TR_spin->setValue(99);
    m.Loadsettings1->click();
    ASSERT_TRUE(r.reported.isEmpty()) << r.reported.join('\n').toStdString();
    EXPECT_EQ(m.TR_spin->text(), "25");
    EXPECT_TRUE(m.Com_timer->enabled());
    EXPECT_FALSE(m.Talk_state.Poll_paused);
    // An enabled timer alone does not prove that polls go out, so three more must reach the drive
    // after both dialogs are done.
    const size_t after = polls();
    EXPECT_TRUE(pumpUntil([&] { return polls() >= after + 3; }));
    const auto lines = r.lines();
    // All the drive ever received is the poll, so neither the edits, the save nor the load sent it
    // anything.
    EXPECT_TRUE(
        std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return l == "m\r"; }));
}

} // namespace
