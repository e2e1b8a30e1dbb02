// What a first use runs into beyond the design's letter: the status after a
// disconnect, a failed connect, where the focus goes, Enter and the history
// in the terminal, what a long wait shows, and the question on quitting with
// values the drive has not stored.
#include "support/input.h"
#include "support/window_rig.h"

#include "window/Status_line.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace rig;

namespace {

using support::key;

QString activity(Tmain& m) {
    return m.Status_line->Part_text(TStatus_line::Activity);
}

// Over every control, text fields included, and any dialog.
bool busyCursor() {
    const QCursor* over = QApplication::overrideCursor();
    return over != nullptr && over->shape() == Qt::BusyCursor;
}

// What the status line's activity part says at each Clock tick, and whether
// the cursor stayed busy at all of them; clear() starts over.
struct ActivityLog {
    explicit ActivityLog(Tmain& m) {
        WindowRig::countTicks(m.Clock, ticks, [this, &m](int) {
            seen << activity(m);
            busyThroughout = busyThroughout && busyCursor();
        });
    }
    void clear() {
        seen.clear();
        busyThroughout = true;
    }
    QStringList seen;
    bool busyThroughout = true;
    int ticks = 0;
};

// A shown, active window, as the operator has it; closing it must not end
// the modal loops of the tests that follow.
struct ShownRig : WindowRig {
    ShownRig() {
        quitOnLastClosed = QApplication::quitOnLastWindowClosed();
        QApplication::setQuitOnLastWindowClosed(false);
        main->show();
        QApplication::setActiveWindow(main.get());
        pumpUntil([&] { return QApplication::activeWindow() == main.get(); });
    }
    ~ShownRig() { QApplication::setQuitOnLastWindowClosed(quitOnLastClosed); }
    bool quitOnLastClosed = true;
};

// Answers the question on quitting with the button captioned Choice, and
// keeps what it asked; a close that asks nothing leaves Asked empty.
struct QuitAnswer {
    explicit QuitAnswer(const QString& choice) {
        QObject::connect(&poll, &QTimer::timeout, [this, choice] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked << box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == choice) b->click();
        });
        poll.start(10);
    }
    QTimer poll;
    QStringList asked;
    QStringList buttons;
    QString defaultButton;
};

const QString question = "Quitting loses values written but not stored. Quit anyway?";

// Makes one parameter pending and runs "Update Drive" to its end.
void update(WindowRig& r, int threshold) {
    Tmain& m = *r.main;
    m.TR_spin->setValue(threshold);
    ASSERT_TRUE(m.Update_drive->isEnabled());
    m.Update_drive->click();
    ASSERT_FALSE(m.Update_drive->isEnabled());
}

TEST(FirstUse, DisconnectShowsNotConnectedInBlack) {
    WindowRig r;
    Tmain& m = *r.main;
    m.Open->click();
    ASSERT_EQ(m.Comm_Status->caption(), "Connected ok");
    // After a line error the caption is red; a disconnect puts back the design's look too.
    m.Comm_Status->setFontColor(Qt::red);
    m.Cloze->click();
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_EQ(m.Comm_Status->caption(), "Not Connected");
    EXPECT_EQ(m.Comm_Status->fontColor(), QColor(Qt::black));
    EXPECT_TRUE(m.Status_line->Part_text(TStatus_line::Link).endsWith("Not Connected"))
        << m.Status_line->Part_text(TStatus_line::Link).toStdString();
    EXPECT_TRUE(m.Read_but->isEnabled()); // nothing else of the disconnect changes
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware    2.10 sim");
}

TEST(FirstUse, AFailedConnectLeavesThePortListUsableAndAnotherPortConnects) {
    WindowRig r;
    Tmain& m = *r.main;
    TComPort holder; // another program has the drive's port open
    holder.SetPort(r.drive->devicePath());
    holder.OpenPort();
    sim::Drive other(fastDrive());

    m.Open->click();
    ASSERT_EQ(r.reported.size(), 1);
    EXPECT_TRUE(r.reported[0].startsWith("TCOMPORT : cannot open")) << r.reported[0].toStdString();
    EXPECT_TRUE(m.cbPorts->isEnabled());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_FALSE(m.Cloze->isEnabled());
    EXPECT_EQ(activity(m), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QStringList ports = m.cbPorts->items();
    ports << QString::fromStdString(other.devicePath());
    m.cbPorts->setItems(ports);
    m.cbPorts->setItemIndex(int(ports.size()) - 1);
    m.Open->click();
    EXPECT_EQ(r.reported.size(), 1);
    EXPECT_TRUE(m.ComPort1->Active());
    EXPECT_EQ(m.ComPort1->GetPort(), other.devicePath());
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    ASSERT_TRUE(pumpUntil([&] { return other.recording().lines.size() >= 3; }));
    EXPECT_EQ(other.recording().receivedBytes(), " \n\r \n\rv\n\r");
    EXPECT_TRUE(r.drive->recording().received.empty());
    m.Cloze->click(); // before the other drive goes away
}

TEST(FirstUse, TheConnectShowsWhatItDoesAndItsButtonHandsTheFocusToNoOne) {
    ShownRig r;
    Tmain& m = *r.main;
    const QString port = QString::fromStdString(r.drive->devicePath());
    ActivityLog log(m);
    const QStringList& seen = log.seen;
    m.Open->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == m.Open; }));
    log.clear();
    m.Open->click(); // the operator's Space on the focused "Connect"
    ASSERT_GE(seen.size(), 20);
    EXPECT_EQ(seen.count("Connecting to " + port + "..."), seen.size())
        << seen.join("|").toStdString();
    EXPECT_TRUE(log.busyThroughout);
    EXPECT_EQ(activity(m), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // "Connect" disabled itself with the focus; "Disconnect" is next in tab order.
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(FirstUse, UpdateAndReadShowWhatTheyDoAndTheFocusGoesToNoDriveButton) {
    ShownRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    ActivityLog log(m);
    const QStringList& seen = log.seen;
    m.TR_spin->setValue(25);
    m.Update_drive->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == m.Update_drive; }));
    log.clear();
    m.Update_drive->click();
    ASSERT_FALSE(m.Update_drive->isEnabled());
    EXPECT_EQ(seen.count("Writing parameters..."), seen.size()) << seen.join("|").toStdString();
    EXPECT_GE(seen.size(), 15);
    EXPECT_TRUE(log.busyThroughout);
    EXPECT_EQ(activity(m), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Qt would have handed the focus on to "Reset Drive".
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, nullptr) << (focused ? focused->objectName().toStdString() : "");
    // The operator's next Space, wherever the keyboard focus is.
    const size_t before = r.lines().size();
    key(focused ? focused : &m, Qt::Key_Space, " ");

    log.clear();
    QElapsedTimer sinceRead;
    sinceRead.start();
    m.Read_but->click();
    EXPECT_GE(seen.size(), 3);
    EXPECT_EQ(seen.count("Reading parameters..."), seen.size()) << seen.join("|").toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The dump comes after the handler: the note stays until its last line
    // (or the end of its hold, on a machine too busy to take it in time).
    EXPECT_EQ(activity(m), "Reading parameters...");
    ASSERT_TRUE(pumpUntil([&] { return activity(m).isEmpty(); }));
    EXPECT_TRUE(m.Talk_state.Dump_line >= 10 || sinceRead.elapsed() >= 1000)
        << m.Talk_state.Dump_line;
    ASSERT_TRUE(r.waitLines(before + 1));
    EXPECT_EQ(r.lines()[before], "1\n\r"); // the dump request, and no reset before it
}

TEST(FirstUse, AWindowActivatedWithNoFocusGivesItToTheTerminalsCommandField) {
    ShownRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.TR_spin->setValue(25);
    m.Update_drive->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == m.Update_drive; }));
    m.Update_drive->click();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);

    // Another window comes and goes (a message box, Alt-Tab elsewhere and back).
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &other; }));
    other.hide();
    QApplication::setActiveWindow(&m);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &m; }));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused, m.Cmd_out) << (focused ? focused->objectName().toStdString() : "none");

    // The next Space lands in the command field, not on "Disconnect".
    key(focused ? focused : &m, Qt::Key_Space, " ");
    EXPECT_TRUE(m.Cmd_out->text().endsWith(" "));
    EXPECT_TRUE(m.ComPort1->Active());
    EXPECT_TRUE(m.Cloze->isEnabled());
}

TEST(FirstUse, EnterInTheTerminalSendsWhatSendSendsAndUpRecallsEarlierCommands) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    struct Outcome {
        std::vector<std::string> lines;
        char mode;
        int32_t dumpLine;
        bool paused;
        bool polling;
    };
    // Sends Text once by the given means and returns what came of it.
    const auto send = [&](const QString& text, bool byEnter) {
        m.Start_scope->click(); // polling runs, as it may when the operator types
        m.Cmd_out->setText(text);
        const size_t before = r.lines().size();
        const std::string expected = text.toStdString() + "\n\r";
        if (byEnter)
            key(m.Cmd_out, Qt::Key_Return, "\r");
        else
            m.Button1->click();
        // The state the handler left, taken before the drive's answer (to
        // "12", dump lines) can come in and move it on.
        Outcome out{{},
                    m.Talk_state.Reply_mode,
                    m.Talk_state.Dump_line,
                    m.Talk_state.Poll_paused,
                    m.Com_timer->enabled()};
        const bool arrived = pumpUntil([&] {
            const auto lines = r.lines();
            return std::find(lines.begin() + before, lines.end(), expected) != lines.end();
        });
        EXPECT_TRUE(arrived) << text.toStdString();
        std::vector<std::string> sent;
        for (const auto& l : r.lines())
            sent.push_back(l);
        sent.erase(sent.begin(), sent.begin() + before);
        // Polls that were already on the way are not the terminal's.
        sent.erase(std::remove(sent.begin(), sent.end(), "m\r"), sent.end());
        out.lines = sent;
        return out;
    };
    for (const QString text : {"v", "12", "", " 3 x"}) {
        const Outcome clicked = send(text, false);
        const Outcome entered = send(text, true);
        EXPECT_EQ(entered.lines, clicked.lines) << text.toStdString();
        EXPECT_EQ(entered.lines, std::vector<std::string>{text.toStdString() + "\n\r"});
        EXPECT_EQ(entered.mode, clicked.mode) << text.toStdString();
        EXPECT_EQ(entered.dumpLine, 0);
        EXPECT_TRUE(entered.paused);
        EXPECT_FALSE(entered.polling);
    }
    EXPECT_EQ(m.Cmd_out->text(), ""); // Enter empties the field for the next command

    key(m.Cmd_out, Qt::Key_Up);
    EXPECT_EQ(m.Cmd_out->text(), " 3 x");
    key(m.Cmd_out, Qt::Key_Up);
    EXPECT_EQ(m.Cmd_out->text(), "12");
    key(m.Cmd_out, Qt::Key_Up);
    EXPECT_EQ(m.Cmd_out->text(), "v");
    key(m.Cmd_out, Qt::Key_Down);
    key(m.Cmd_out, Qt::Key_Down);
    EXPECT_EQ(m.Cmd_out->text(), " 3 x");
    // A recalled command goes out with Enter like a typed one.
    key(m.Cmd_out, Qt::Key_Up);
    key(m.Cmd_out, Qt::Key_Up);
    const size_t before = r.lines().size();
    key(m.Cmd_out, Qt::Key_Return, "\r");
    ASSERT_TRUE(r.waitLines(before + 1));
    EXPECT_EQ(r.lines().back(), "v\n\r");
}

TEST(FirstUse, FileQuitClosesTheWindowAsItsCloseButtonDoes) {
    ShownRig r;
    Tmain& m = *r.main;
    m.TR_spin->setValue(30); // an edit not sent: closing asks
    {
        QuitAnswer answer("Go back");
        m.Quit1->action()->trigger();
        EXPECT_EQ(answer.asked,
                  QStringList{"Quitting loses 1 edited value not sent. Quit anyway?"});
        EXPECT_TRUE(m.isVisible());
    }
    {
        QuitAnswer answer("Quit");
        m.Quit1->action()->trigger();
        EXPECT_EQ(answer.asked.size(), 1);
        EXPECT_FALSE(m.isVisible());
    }
}

TEST(FirstUse, ClosingAfterAnUpdateAsksUntilABurnHasStoredTheValues) {
    ShownRig r;
    Tmain& m = *r.main;
    {
        QuitAnswer answer("Go back"); // nothing written yet: nothing asked
        EXPECT_TRUE(m.close());
        EXPECT_TRUE(answer.asked.isEmpty());
    }
    m.show();
    // Port closed: nothing reached a drive, and the edit is still to be sent.
    m.TR_spin->setValue(30);
    m.Update_drive->click();
    EXPECT_TRUE(m.Update_drive->isEnabled());
    {
        QuitAnswer answer("Quit");
        EXPECT_TRUE(m.close());
        EXPECT_EQ(answer.asked,
                  QStringList{"Quitting loses 1 edited value not sent. Quit anyway?"});
    }
    m.show();
    r.openQuickly();
    update(r, 40);
    {
        QuitAnswer answer("Go back");
        EXPECT_FALSE(m.close());
        EXPECT_EQ(answer.asked, QStringList{question});
        EXPECT_EQ(answer.buttons.size(), 2);
        EXPECT_TRUE(answer.buttons.contains("Quit"));
        EXPECT_EQ(answer.defaultButton, "Go back");
        EXPECT_TRUE(m.isVisible());
        EXPECT_TRUE(m.ComPort1->Active());
    }
    {
        QuitAnswer answer("Quit");
        EXPECT_TRUE(m.close());
        EXPECT_EQ(answer.asked, QStringList{question});
        EXPECT_FALSE(m.isVisible());
    }
    m.show();
    const size_t before = r.lines().size();
    m.Burn_but->click();
    ASSERT_TRUE(r.waitLines(before + 1));
    EXPECT_EQ(r.lines().back(), "s\n\r");
    {
        QuitAnswer answer("Go back");
        EXPECT_TRUE(m.close());
        EXPECT_TRUE(answer.asked.isEmpty());
    }
    // A later update is not stored by the earlier burn.
    m.show();
    update(r, 50);
    {
        QuitAnswer answer("Quit");
        EXPECT_TRUE(m.close());
        EXPECT_EQ(answer.asked, QStringList{question});
    }
}

TEST(FirstUse, ClosingWithEditsNotSentAsksAndNamesWhatWouldBeLost) {
    ShownRig r;
    Tmain& m = *r.main;
    m.TR_spin->setValue(30);
    m.EL->setText("45");
    pick(m.Cur_select, 2);
    {
        QuitAnswer answer("Go back");
        EXPECT_FALSE(m.close());
        EXPECT_EQ(answer.asked,
                  QStringList{"Quitting loses 3 edited values not sent. Quit anyway?"});
        EXPECT_EQ(answer.defaultButton, "Go back");
        EXPECT_TRUE(m.isVisible());
    }
    // Written but not stored, and a flag edited since.
    r.openQuickly();
    m.Update_drive->click();
    ASSERT_FALSE(m.Update_drive->isEnabled());
    m.Idle_chk->setChecked(false); // a flag without a handler is an edit all the same
    {
        QuitAnswer answer("Go back");
        EXPECT_FALSE(m.close());
        EXPECT_EQ(answer.asked, QStringList{"Quitting loses 1 edited value not sent and values "
                                            "written but not stored. Quit anyway?"});
    }
    m.Idle_chk->setChecked(true); // back as the drive has it: no edit left
    {
        QuitAnswer answer("Go back");
        EXPECT_FALSE(m.close());
        EXPECT_EQ(answer.asked, QStringList{question});
    }
}

TEST(FirstUse, AnUpdateOfTheFlagsAloneIsAskedAboutOnClosing) {
    ShownRig r;
    Tmain& m = *r.main;
    r.openAndRead();
    m.rev_enc_chk->setChecked(true);
    const size_t before = r.lines().size();
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(before + 2));
    EXPECT_EQ(r.lines().back(), "#[00101101\n\r");
    QuitAnswer answer("Go back");
    EXPECT_FALSE(m.close());
    EXPECT_EQ(answer.asked, QStringList{question});
}

TEST(FirstUse, ResetAsksBeforeTheDriveForgetsWrittenValuesWhichThenArePendingAgain) {
    ShownRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    // Sends a terminal line the drive answers and waits for it: whatever the
    // window sent before it has reached the drive by then.
    const auto sentSoFar = [&] {
        m.Cmd_out->setText("v");
        const size_t before = r.lines().size();
        m.Button1->click();
        EXPECT_TRUE(r.waitLines(before + 1));
        return r.lines();
    };
    const std::vector<std::string> resetLine{"x\n\r"};
    update(r, 40);
    {
        QuitAnswer answer("Go back");
        m.Enable_drive->click();
        EXPECT_EQ(answer.asked, QStringList{"The drive holds parameter values that are not "
                                            "stored; a reset makes it forget them. Reset anyway?"});
        EXPECT_EQ(answer.defaultButton, "Go back");
    }
    auto lines = sentSoFar();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), resetLine[0]), 0);
    EXPECT_EQ(r.drive->state().params.tr, 40);
    {
        QuitAnswer answer("Reset");
        m.Enable_drive->click();
        EXPECT_EQ(answer.asked.size(), 1);
    }
    lines = sentSoFar();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), resetLine[0]), 1);
    EXPECT_EQ(r.drive->state().params.tr, 10); // the drive's stored value
    // The window still shows 40, which the drive no longer holds.
    EXPECT_EQ(m.TR_spin->value(), 40);
    EXPECT_EQ(m.Talk_state.Dirty_params, "t");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    {
        QuitAnswer answer("Go back"); // nothing unstored left for a reset to lose
        m.Enable_drive->click();
        EXPECT_TRUE(answer.asked.isEmpty());
    }
}

TEST(FirstUse, AStoreTypedInTheTerminalCountsAsBurnToDrive) {
    ShownRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    update(r, 40);
    m.Cmd_out->setText(" s ");
    const size_t before = r.lines().size();
    key(m.Cmd_out, Qt::Key_Return, "\r");
    ASSERT_TRUE(r.waitLines(before + 1));
    EXPECT_EQ(r.lines().back(), " s \n\r");
    EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note), "store command sent");
    QuitAnswer answer("Go back");
    EXPECT_TRUE(m.close());
    EXPECT_TRUE(answer.asked.isEmpty());
}

TEST(FirstUse, EnterClearsTheCommandFieldSoTheNextCommandIsNotAppended) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.Cmd_out->setText(QString());
    for (const auto& [typed, text] : {std::pair{Qt::Key_V, "v"}, std::pair{Qt::Key_X, "x"}}) {
        key(m.Cmd_out, typed, text);
        const size_t before = r.lines().size();
        key(m.Cmd_out, Qt::Key_Return, "\r");
        ASSERT_TRUE(r.waitLines(before + 1));
        EXPECT_EQ(r.lines().back(), std::string(text) + "\n\r");
        EXPECT_EQ(m.Cmd_out->text(), "");
    }
    key(m.Cmd_out, Qt::Key_Up);
    EXPECT_EQ(m.Cmd_out->text(), "x");
    // "Send" keeps the text, as designed.
    m.Button1->click();
    EXPECT_EQ(m.Cmd_out->text(), "x");
}

TEST(FirstUse, TabAndShiftTabLeaveTheTerminalBox) {
    ShownRig r;
    Tmain& m = *r.main;
    const QStringList shown = m.Memo1->lines();
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        m.Memo1->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == m.Memo1; }));
        key(m.Memo1, modifiers == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, "\t",
            modifiers);
        EXPECT_TRUE(pumpUntil([&] { return QApplication::focusWidget() != m.Memo1; }))
            << int(modifiers);
        EXPECT_EQ(m.Memo1->lines(), shown);
    }
}

TEST(FirstUse, TheStatusLineConfirmsBurnAndShowsThePendingEdits) {
    WindowRig r;
    Tmain& m = *r.main;
    const auto part = [&](TStatus_line::Part p) { return m.Status_line->Part_text(p); };
    m.TR_spin->setValue(30);
    m.EL->setText("45");
    EXPECT_EQ(part(TStatus_line::Pending), "2 edits pending");
    m.Idle_chk->setChecked(false); // no handler: seen at the next refresh
    EXPECT_TRUE(pumpUntil([&] { return part(TStatus_line::Pending) == "3 edits pending"; }))
        << part(TStatus_line::Pending).toStdString();
    m.Burn_but->setEnabled(true);
    m.Burn_but->click();
    EXPECT_EQ(part(TStatus_line::Note), "store command not sent: not connected");
    r.openQuickly();
    m.Update_drive->click();
    // The two values are written; the flag waits for flags the window knows.
    EXPECT_EQ(part(TStatus_line::Note), "values written; \"Burn to Drive\" stores them; flags not "
                                        "sent: press Read Drive first");
    EXPECT_EQ(part(TStatus_line::Pending), "1 edit pending");
    m.Burn_but->click();
    EXPECT_EQ(part(TStatus_line::Note), "store command sent");
}

} // namespace
