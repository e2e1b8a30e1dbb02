// Drive parameters: reading the dump into the window, pending changes, and
// the update that writes them back, against the simulated drive.
#include "support/window_rig.h"

#include "support/files.h"
#include "window/Status_line.h"
#include "wire/Settings_file.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace rig;

namespace {

// "Read Drive", then wait until the dump's ten lines have been handled.
void readDrive(WindowRig& r) {
    Tmain& m = *r.main;
    m.Read_but->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }));
}

std::string dump(const std::string& body) {
    return "Sim drive\rparameters\r" + body;
}

// A drive that answers the dump request with the given lines.
void scriptDump(WindowRig& r, std::string lines) {
    r.drive->setResponder([lines](const std::string& line) -> std::optional<std::string> {
        if (line == "1") return lines;
        return std::nullopt;
    });
}

std::vector<std::string> linesAfter(const WindowRig& r, size_t skip) {
    const auto all = r.lines();
    return {all.begin() + std::min(skip, all.size()), all.end()};
}

TEST(ReadDrive, FillsTheWindowAndAnUpdatePlusBurnSurvivesAReset) {
    sim::Options o = fastDrive();
    o.params = {25, 300, 6, 3, 50, 500, "10001101"};
    WindowRig r(o);
    Tmain& m = *r.main;
    r.openQuickly();
    TickTimes clock;
    clock.attach(m.Clock);
    readDrive(r);
    // The request goes out after a wait of three Clock ticks.
    ASSERT_EQ(r.lines(), std::vector<std::string>{"1\n\r"});
    EXPECT_GE(clock.before(r.drive->recording().lines[0].at), 3);
    expectFieldsShow(m, o.params);
    EXPECT_TRUE(m.error_now->caption().startsWith("Error="))
        << m.error_now->caption().toStdString();
    // bt[10001101
    EXPECT_TRUE(m.Usejumpers_chk->checked());
    EXPECT_TRUE(m.En_closedlp_chk->checked());
    EXPECT_TRUE(m.set2000ppr->checked());
    EXPECT_FALSE(m.set1000ppr->checked());
    EXPECT_TRUE(m.Set_enc1000->checked());
    EXPECT_TRUE(m.rev_enc_chk->checked());
    EXPECT_FALSE(m.dev_dir_chk->checked());
    EXPECT_TRUE(m.Idle_chk->checked());
    EXPECT_EQ(m.Talk_state.Dirty_params, "tlaeq");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_FALSE(m.Com_timer->enabled());
    EXPECT_TRUE(m.Error_lab->caption() == "Error_lab");

    m.TR_spin->setValue(33);
    const size_t before = r.lines().size();
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(before + 6));
    EXPECT_EQ(linesAfter(r, before),
              (std::vector<std::string>{"\n\r", "t33\n\r", "l300\n\r", "e50\n\r", "q500\n\r",
                                        "#[10001101\n\r"}));
    EXPECT_FALSE(m.Update_drive->isEnabled());
    EXPECT_TRUE(m.Burn_but->isEnabled());
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
    EXPECT_EQ(r.drive->state().params.tr, 33);

    m.Burn_but->click();
    m.Enable_drive->click(); // "Reset Drive"
    ASSERT_TRUE(pumpUntil([&] { return r.lines().size() >= before + 8; }));
    EXPECT_EQ(r.lines().back(), "x\n\r");
    EXPECT_EQ(r.drive->state().params.tr, 33);
    EXPECT_EQ(r.drive->state().stored.tr, 33);
}

TEST(ReadDrive, WhileTheMonitorRunsTakesTheWholeDumpAndLeavesPollingStopped) {
    for (const int interval : {30, 50, 80}) {
        SCOPED_TRACE(interval);
        sim::Options o = pacedDrive();
        o.params = {25, 300, 6, 3, 50, 500, "10001101"};
        WindowRig r(o);
        Tmain& m = *r.main;
        r.openQuickly();
        m.Timer_spd->setValue(interval);
        m.Start_scope->click();
        ASSERT_TRUE(pumpUntil([&] { return r.drive->state().recordsSent >= 3; }));
        m.Read_but->click();
        ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }));
        EXPECT_EQ(m.Talk_state.Reply_mode, '1');
        EXPECT_EQ(m.TR_spin->value(), 25);
        EXPECT_EQ(m.LP_spin->value(), 300);
        EXPECT_EQ(m.CU->text(), "6");
        EXPECT_EQ(m.ID->text(), "3");
        EXPECT_EQ(m.EL->text(), "50");
        EXPECT_EQ(m.TL->text(), "500");
        EXPECT_TRUE(m.Usejumpers_chk->checked()); // the last line, bt[10001101
        EXPECT_TRUE(m.Idle_chk->checked());
        EXPECT_EQ(m.Talk_state.Dirty_params, "tlaeq");

        // Stopped until "Start": five more Clock ticks without a poll.
        int ticks = 0;
        WindowRig::countTicks(m.Clock, ticks);
        ASSERT_TRUE(pumpUntil([&] { return ticks >= 5; }));
        EXPECT_FALSE(m.Com_timer->enabled());
        const auto lines = r.lines();
        const auto request = std::find(lines.begin(), lines.end(), "1\n\r");
        ASSERT_NE(request, lines.end());
        EXPECT_EQ(std::count(request, lines.end(), "m\r"), 0);
        // Every record the drive sent, one that came during the read among
        // them, is in the terminal box.
        const QStringList logged = m.Memo1->lines();
        const auto records = std::count_if(logged.begin(), logged.end(), [](const QString& l) {
            return l.size() > 8 && l[2] == u'm';
        });
        EXPECT_EQ(size_t(records), r.drive->state().recordsSent);

        m.Start_scope->click();
        ASSERT_TRUE(pumpUntil(
            [&] { return r.lines().size() > lines.size() && r.lines().back() == "m\r"; }));
    }
}

TEST(ReadDrive, ADumpThatChangesNothingLeavesUpdateDisabledButFor500PerTurn) {
    for (const char* flags : {"00101001", "00011001"}) {
        sim::Options o = fastDrive();
        o.params.flags = flags;
        WindowRig r(o);
        Tmain& m = *r.main;
        r.openQuickly();
        readDrive(r); // the first read changes the encoder group, nothing else
        readDrive(r);
        const bool per500 = std::string(flags) == "00011001";
        EXPECT_EQ(m.Update_drive->isEnabled(), per500) << flags;
        EXPECT_TRUE(m.Talk_state.Dirty_params.empty()) << flags;
        EXPECT_EQ(m.set500ppr->checked(), per500);
    }
}

TEST(ReadDrive, ClampsRefusesWrongPrefixesAndNeverMakesUpValues) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    // Lines of fewer than two characters are no dump lines.
    scriptDump(r, dump("ce12\r>\rtr250\r\rlp100\rcu5\rx\rid1\rel77\rtl88\rbt[10000000]\r"));
    readDrive(r);
    EXPECT_EQ(m.error_now->caption(), "Error=12");
    EXPECT_EQ(m.TR_spin->text(), "200");
    EXPECT_EQ(m.LP_spin->text(), "150");
    EXPECT_EQ(m.CU->text(), "5");
    EXPECT_EQ(m.EL->text(), "77");
    EXPECT_TRUE(m.Usejumpers_chk->checked()); // flag 0; the other seven are '0'
    EXPECT_TRUE(m.En_closedlp_chk->checked());
    EXPECT_TRUE(m.set2000ppr->checked());
    EXPECT_TRUE(m.Set_enc500->checked());
    EXPECT_FALSE(m.Idle_chk->checked());
    EXPECT_EQ(m.Error_lab->caption(), "Error_lab");

    // Wrong prefixes: lines 2 and 3 change nothing, 4 to 8 show "error".
    scriptDump(r, dump("CE99\rTR99\rLP400\rCU5\rID1\rEL77\rTL88\rBT[0000000\r"));
    readDrive(r);
    EXPECT_EQ(m.error_now->caption(), "Error=12");
    EXPECT_EQ(m.TR_spin->text(), "200");
    for (QString text : {m.LP_spin->text(), m.CU->text(), m.ID->text(), m.EL->text(), m.TL->text()})
        EXPECT_EQ(text, "error");
    EXPECT_TRUE(m.Usejumpers_chk->checked());
    EXPECT_EQ(m.Error_lab->caption(), "Error_lab");

    // Unreadable values: "error" in the field, the label keeps its value, and
    // the message shows.
    scriptDump(r, dump("ce1x\rtr 5 \rlp$zz\rcu\rid2\rel9999999999\rtl-\rbt[00000000]\r"));
    readDrive(r);
    EXPECT_EQ(m.error_now->caption(), "Error=12");
    EXPECT_EQ(m.TR_spin->text(), "error");
    EXPECT_EQ(m.LP_spin->text(), "error");
    EXPECT_EQ(m.CU->text(), "error");
    EXPECT_EQ(m.ID->text(), "2");
    EXPECT_EQ(m.EL->text(), "error");
    EXPECT_EQ(m.TL->text(), "error");
    EXPECT_EQ(m.Error_lab->caption(), "Error reading parameter from drive");

    // None of those fields is sent by the next update; ID's 'a' sends nothing.
    // Of the letters this read marked, the threshold's stays pending, so
    // "Update Drive" stays available.
    EXPECT_EQ(m.Talk_state.Dirty_params, "ta");
    const size_t before = r.lines().size();
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(before + 2));
    EXPECT_EQ(linesAfter(r, before), (std::vector<std::string>{"\n\r", "#[00000000\n\r"}));
    EXPECT_EQ(m.Talk_state.Dirty_params, "t");
    EXPECT_TRUE(m.Update_drive->isEnabled());
}

TEST(Update, TheFlagsGoOutOnlyWhenTheWindowKnowsAllEight) {
    // The window starts with the design's flags (closed loop off, no encoder
    // selected), which are no drive's: an update of one unrelated value must
    // not write them over the drive's own.
    const auto everyFlag = [](Tmain& m, bool idleToo) {
        m.Usejumpers_chk->setChecked(true);
        m.En_closedlp_chk->setChecked(true);
        m.set2000ppr->setChecked(true);
        m.Set_enc1000->setChecked(true);
        m.rev_enc_chk->setChecked(true);
        m.dev_dir_chk->setChecked(true); // back to what it showed: set all the same
        m.dev_dir_chk->setChecked(false);
        if (!idleToo) return;
        m.Idle_chk->setChecked(false);
        m.Idle_chk->setChecked(true);
    };
    struct Case {
        const char* name;
        std::function<void(WindowRig&)> before;
        const char* flags; // the flags line sent, none when empty
    };
    const Case cases[] = {
        {"nothing known", [](WindowRig& r) { r.openQuickly(); }, ""},
        {"read in this connection", [](WindowRig& r) { r.openAndRead(); }, "00101001"},
        {"read, then one flag changed",
         [](WindowRig& r) {
             r.openAndRead();
             r.main->rev_enc_chk->setChecked(true);
         },
         "00101101"},
        {"loaded from a settings file",
         [](WindowRig& r) {
             r.openQuickly();
             TSettings file{10, 400, 4, 2, 30, 400, "10001101"};
             QTemporaryDir dir;
             const QString path = dir.filePath("tuning.txt");
             support::writeAll(path.toStdString(), Format_settings(file, {}));
             r.main->Load_settings(path);
         },
         "10001101"},
        {"each of the eight set by the operator",
         [&](WindowRig& r) {
             r.openQuickly();
             everyFlag(*r.main, true);
         },
         "10001101"},
        {"seven of the eight set",
         [&](WindowRig& r) {
             r.openQuickly();
             everyFlag(*r.main, false);
         },
         ""},
        {"read in an earlier connection",
         [](WindowRig& r) {
             r.openAndRead();
             r.main->Cloze->click();
             r.main->Open->click();
             ASSERT_TRUE(r.main->ComPort1->Active());
             r.drive->resetRecording();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig r;
        Tmain& m = *r.main;
        c.before(r);
        const std::string flagsBefore = m.Config_flags();
        m.LP_spin->setValue(500);
        m.Update_drive->click();
        std::vector<std::string> sent{"\n\r", "l500\n\r"};
        if (*c.flags) sent.push_back(std::string("#[") + c.flags + "\n\r");
        ASSERT_TRUE(r.waitLines(sent.size()));
        EXPECT_EQ(r.lines(), sent);
        EXPECT_EQ(r.drive->state().params.lp, 500);
        EXPECT_EQ(r.drive->state().params.flags, *c.flags ? c.flags : "00101001");
        const std::string note = m.Status_line->Part_text(TStatus_line::Note).toStdString();
        if (*c.flags) {
            EXPECT_EQ(note, "values written; \"Burn to Drive\" stores them");
            EXPECT_FALSE(m.Update_drive->isEnabled());
            continue;
        }
        EXPECT_EQ(note, "values written; \"Burn to Drive\" stores them; flags not sent: press "
                        "Read Drive first");
        EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
        EXPECT_EQ(m.Config_flags(), flagsBefore);
        // A flag the operator changed stays to be written, with Update.
        const bool flagEdited = m.Config_flags() != m.Drive_flags;
        EXPECT_EQ(m.Update_drive->isEnabled(), flagEdited);
        EXPECT_EQ(m.Pending_edits(), flagEdited ? 1 : 0);
    }
}

bool isSetOrFlags(const std::string& line) {
    return !line.empty() && std::string("tleqc#").find(line[0]) != std::string::npos;
}

TEST(Update, ADriveThatAnsweredSetCommandsAndFallsSilentKeepsTheEditsPending) {
    // The cable is out of the adapter, which stays plugged in: nothing
    // answers any more, in a connection in which the drive did answer.
    const auto silent = [](const std::string&) { return std::string(); };
    struct Case {
        const char* name;
        std::function<void(WindowRig&)> answered; // how the drive showed it answers
        const char* first;                        // the one set command that goes out
        const char* pending;
    };
    const Case cases[] = {
        {"a set command refused earlier",
         [&](WindowRig& r) {
             r.main->EL->setText("-5"); // "?range 1-9999": nothing written, nothing to burn
             r.main->Update_drive->click();
             ASSERT_EQ(r.main->Talk_state.Dirty_params, "e");
             r.main->EL->setText("30");
             r.drive->setResponder(silent);
         },
         "e30\n\r", "tle"},
        {"the update's empty line answered",
         [](WindowRig& r) {
             r.drive->setResponder([](const std::string& line) {
                 return line.empty() ? std::string(">\r") : std::string();
             });
         },
         "t34\n\r", "lt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig r;
        Tmain& m = *r.main;
        r.openQuickly();
        c.answered(r);
        ASSERT_FALSE(m.Burn_but->isEnabled());
        const size_t before = r.lines().size();
        m.TR_spin->setValue(34);
        m.LP_spin->setValue(500);
        m.Update_drive->click();
        // The first command unanswered: nothing more goes out.
        EXPECT_EQ(linesAfter(r, before), (std::vector<std::string>{"\n\r", c.first}));
        EXPECT_EQ(m.Talk_state.Dirty_params, c.pending);
        EXPECT_TRUE(m.Update_drive->isEnabled());
        EXPECT_FALSE(m.Burn_but->isEnabled());
        EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note).toStdString(),
                  "no answer from the drive: edits kept pending");
        EXPECT_EQ(m.Pending_edits(), 3 - (std::string(c.pending) == "lt"));
    }
}

TEST(Update, ADriveThatAnswersNoSetCommandWorksAsDesignedAndIsSaidOnce) {
    WindowRig r(pacedDrive());
    Tmain& m = *r.main;
    r.openAndRead();
    r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
        if (isSetOrFlags(line)) return std::string();
        return std::nullopt;
    });
    TickTimes clock;
    clock.attach(m.Clock);
    for (const int threshold : {33, 34}) {
        SCOPED_TRACE(threshold);
        const size_t before = r.lines().size();
        m.TR_spin->setValue(threshold);
        const int start = clock.ticks;
        m.Update_drive->click();
        const sim::Recording rec = r.drive->recording();
        ASSERT_EQ(linesAfter(r, before),
                  (std::vector<std::string>{"\n\r", "t" + std::to_string(threshold) + "\n\r",
                                            "#[00101001\n\r"}));
        // The design's ticks: 5, the empty line, 5, the set command, 3, the
        // flags, 5 more.
        EXPECT_EQ(clock.before(rec.lines[before].at) - start, 5);
        EXPECT_EQ(clock.before(rec.lines[before + 1].at) - start, 10);
        EXPECT_EQ(clock.before(rec.lines[before + 2].at) - start, 13);
        EXPECT_EQ(clock.ticks - start, 18);
        EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
        EXPECT_FALSE(m.Update_drive->isEnabled());
        EXPECT_TRUE(m.Burn_but->isEnabled());
        EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note).toStdString(),
                  threshold == 33 ? "values written; \"Burn to Drive\" stores them (the drive does "
                                    "not confirm set commands: Read Drive shows what it holds)"
                                  : "values written; \"Burn to Drive\" stores them");
    }
}

TEST(Update, ASlowDrivesAnswerIsTakenForItsOwnCommand) {
    // The drive answers each line 400 ms after it, later than the reply wait.
    sim::Options o = fastDrive();
    o.latency = std::chrono::milliseconds(400);
    WindowRig r(o);
    Tmain& m = *r.main;
    r.openAndRead();
    for (const auto& [el, tl] : {std::pair{"20000", "500"}, std::pair{"30000", "600"}}) {
        SCOPED_TRACE(el);
        const size_t before = r.lines().size();
        m.EL->setText(el);
        m.TL->setText(tl);
        m.Update_drive->click();
        ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dirty_params == "e"; }))
            << m.Talk_state.Dirty_params;
        EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note).toStdString(),
                  std::string("the drive refused Error limit ") + el + ": ?range 1-9999");
        EXPECT_EQ(m.EL->text(), el); // the operator's entry, to correct
        EXPECT_EQ(r.drive->state().params.el, 30);
        EXPECT_EQ(r.drive->state().params.tl, std::stoi(tl));
        EXPECT_TRUE(m.Update_drive->isEnabled());
        EXPECT_TRUE(m.Burn_but->isEnabled());
        // Once the drive is seen to answer, each command waits for its
        // answer before the next goes out.
        if (std::string(el) == "30000") {
            const sim::Recording rec = r.drive->recording();
            for (size_t i = before + 1; i + 1 < rec.lines.size(); ++i) {
                const auto answered = std::find_if(rec.sent.begin(), rec.sent.end(),
                                                   [&](auto& w) { return w.at > rec.lines[i].at; });
                ASSERT_NE(answered, rec.sent.end()) << rec.lines[i].text;
                EXPECT_LE(answered->at, rec.lines[i + 1].at) << rec.lines[i + 1].text;
            }
        }
    }
}

TEST(Update, ALineHandedOverAsTheDeviceVanishesIsPendingAgain) {
    // The drive hangs up on the error limit's line, before it answers it and
    // before the port has seen the hang-up.
    struct Case {
        const char* name;
        bool answers; // the drive answers set commands
    };
    for (const Case c :
         {Case{"a drive that answers", true}, Case{"a drive that does not", false}}) {
        SCOPED_TRACE(c.name);
        sim::Options o = fastDrive();
        o.faults.hangUpAfterLines = 3; // the empty line, t33, e50
        WindowRig r(o);
        Tmain& m = *r.main;
        if (!c.answers)
            r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
                if (isSetOrFlags(line)) return std::string();
                return std::nullopt;
            });
        r.openQuickly();
        m.TR_spin->setValue(33);
        m.EL->setText("50");
        m.TL->setText("450");
        m.Update_drive->click();
        std::vector<std::string> texts;
        for (const sim::ReceivedLine& line : r.drive->recording().lines)
            texts.push_back(line.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"", "t33", "e50"}));
        // The threshold went out a wait before the loss: answered, or as
        // the design has it.
        EXPECT_EQ(m.Talk_state.Dirty_params, "qe");
        EXPECT_TRUE(m.Update_drive->isEnabled());
        EXPECT_TRUE(m.Burn_but->isEnabled());
        EXPECT_TRUE(m.Status_line->Part_text(TStatus_line::Note)
                        .startsWith("the update did not reach the drive"))
            << m.Status_line->Part_text(TStatus_line::Note).toStdString();
    }
}

TEST(Update, ALineBeginningWithAQuestionMarkAfterTheAnswerIsNoRefusal) {
    // A value the drive accepted stays written, whatever the drive says
    // after its answer.
    struct Case {
        const char* name;
        bool inTheSameWait; // else unprompted, after the update
    };
    for (const Case c :
         {Case{"in the same wait, after the answer", true}, Case{"after the update", false}}) {
        SCOPED_TRACE(c.name);
        WindowRig r;
        Tmain& m = *r.main;
        r.openAndRead();
        if (c.inTheSameWait)
            r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
                if (line == "t33") return std::string(">\r?\r");
                return std::nullopt;
            });
        m.TR_spin->setValue(33);
        m.LP_spin->setValue(500);
        m.Update_drive->click();
        if (!c.inTheSameWait) r.drive->sendRaw("?\r");
        // Taken in (or not) with the line that put it in the terminal box.
        ASSERT_TRUE(pumpUntil([&] { return m.Memo1->lines().contains("?"); }));
        EXPECT_TRUE(m.Talk_state.Dirty_params.empty()) << m.Talk_state.Dirty_params;
        EXPECT_FALSE(m.Update_drive->isEnabled());
        EXPECT_EQ(m.Status_line->Part_text(TStatus_line::Note).toStdString(),
                  "values written; \"Burn to Drive\" stores them");
        if (!c.inTheSameWait) { // else its answer was scripted
            EXPECT_EQ(r.drive->state().params.tr, 33);
        }
        EXPECT_EQ(r.drive->state().params.lp, 500);
    }
}

TEST(Update, SendsPendingLettersOnTheTicksAndKeepsEditsMadeMeanwhile) {
    WindowRig r(pacedDrive());
    Tmain& m = *r.main;
    r.openAndRead();
    m.TR_spin->setValue(25);
    m.TR_spin->setValue(26); // twice: one command with the last value
    m.EL->setText("45");
    pick(m.Cur_select, 1);
    EXPECT_EQ(m.CU->text(), "2");
    EXPECT_EQ(m.ID->text(), "2");
    EXPECT_EQ(m.Talk_state.Dirty_params, "teac");

    TickTimes clock;
    clock.attach(m.Clock, [&](int n) {
        if (n == 11) { // after t26 went out, before e45
            m.TR_spin->setValue(27);
            m.LP_spin->setValue(500);
            m.EL->setText("46");
        }
    });
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(5));
    const sim::Recording rec = r.drive->recording();
    EXPECT_EQ(rec.framedLines(),
              (std::vector<std::string>{"\n\r", "t26\n\r", "e46\n\r", "c2\n\r", "#[00101001\n\r"}));
    // 5 ticks, the empty line, 5 ticks, then a set command every 3 ticks and
    // the flags; 5 more ticks end the update.
    EXPECT_EQ(clock.before(rec.lines[0].at), 5);
    EXPECT_EQ(clock.before(rec.lines[1].at), 10);
    EXPECT_EQ(clock.before(rec.lines[2].at), 13);
    EXPECT_EQ(clock.before(rec.lines[3].at), 16);
    EXPECT_EQ(clock.before(rec.lines[4].at), 19);
    EXPECT_EQ(clock.ticks, 24);
    EXPECT_FALSE(m.Talk_state.Poll_paused);
    // The threshold changed after it was sent and the speed was never sent:
    // both still to be written, and the next update writes them.
    EXPECT_EQ(m.Talk_state.Dirty_params, "tl");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(9));
    EXPECT_EQ(linesAfter(r, 5),
              (std::vector<std::string>{"\n\r", "t27\n\r", "l500\n\r", "#[00101001\n\r"}));
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
    EXPECT_FALSE(m.Update_drive->isEnabled());
    EXPECT_EQ(r.drive->state().params.tr, 27);
    EXPECT_EQ(r.drive->state().params.lp, 500);
}

TEST(Update, AFlagChangedAfterTheFlagsWentOutIsWrittenByTheNextUpdate) {
    WindowRig r(pacedDrive());
    Tmain& m = *r.main;
    r.openAndRead();
    m.TR_spin->setValue(26);
    TickTimes clock;
    clock.attach(m.Clock, [&](int n) {
        // Flags at tick 13, the end at 18: this is in the last wait.
        if (n == 15) m.rev_enc_chk->setChecked(true);
    });
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(3));
    EXPECT_EQ(linesAfter(r, 0), (std::vector<std::string>{"\n\r", "t26\n\r", "#[00101001\n\r"}));
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
    EXPECT_TRUE(m.Update_drive->isEnabled());
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(5));
    EXPECT_EQ(linesAfter(r, 3), (std::vector<std::string>{"\n\r", "#[00101101\n\r"}));
    EXPECT_FALSE(m.Update_drive->isEnabled());
}

TEST(Update, ASecondClickDuringTheFirstSendsEveryValueOnceInOrder) {
    WindowRig r(pacedDrive());
    Tmain& m = *r.main;
    r.openAndRead();
    m.TR_spin->setValue(26);
    m.EL->setText("45");
    TickTimes clock;
    clock.attach(m.Clock, [&](int n) {
        if (n == 11) { // in the wait after t26
            m.EL->setText("46");
            m.TL->setText("450");
            QTimer::singleShot(0, &m, [&m] { m.Update_drive->click(); });
        }
    });
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(7));
    const sim::Recording rec = r.drive->recording();
    // The nested update sends what is pending then; the first one does not
    // send it again and ends with its own flags.
    EXPECT_EQ(rec.framedLines(),
              (std::vector<std::string>{"\n\r", "t26\n\r", "\n\r", "e46\n\r", "q450\n\r",
                                        "#[00101001\n\r", "#[00101001\n\r"}));
    // The nested update keeps the Part's pacing from the tick it began on
    // (12), and the first one carries on only after the nested one's end.
    EXPECT_EQ(clock.before(rec.lines[1].at), 10);
    EXPECT_EQ(clock.before(rec.lines[2].at), 16);
    EXPECT_EQ(clock.before(rec.lines[3].at), 21);
    EXPECT_EQ(clock.before(rec.lines[4].at), 24);
    EXPECT_EQ(clock.before(rec.lines[5].at), 27);
    EXPECT_GE(clock.before(rec.lines[6].at), 32);
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
    EXPECT_FALSE(m.Update_drive->isEnabled());
    EXPECT_EQ(r.drive->state().params.el, 46);
}

TEST(Update, AFieldWithoutA32BitNumberSendsNothingAndStaysPending) {
    struct Case {
        const char *el, *tl;
        std::vector<std::string> sent; // between the empty line and the flags
        const char* pending;
    };
    const Case cases[] = {
        {"4294967297", "2147483647", {"q2147483647\n\r"}, "e"},
        {"-2147483648", "-2147483649", {"e-2147483648\n\r"}, "q"},
        {"abc", "1e3", {"q1000\n\r"}, "e"},
    };
    WindowRig r(pacedDrive());
    Tmain& m = *r.main;
    r.openAndRead();
    // A drive that takes any number: only what the window cannot send stays pending.
    r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
        if (line.starts_with('e') || line.starts_with('q')) return ">\r";
        return std::nullopt;
    });
    for (const Case& c : cases) {
        m.Talk_state.Dirty_params.clear();
        m.EL->setText(c.el);
        m.TL->setText(c.tl);
        const size_t before = r.lines().size();
        m.Update_drive->click();
        ASSERT_TRUE(r.waitLines(before + 2 + c.sent.size())) << c.el;
        std::vector<std::string> expected{"\n\r"};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        expected.push_back("#[00101001\n\r");
        EXPECT_EQ(linesAfter(r, before), expected) << c.el;
        EXPECT_EQ(m.Talk_state.Dirty_params, c.pending) << c.el;
        EXPECT_TRUE(m.Update_drive->isEnabled()) << c.el;
    }
    EXPECT_EQ(m.EL->text(), "error");
}

TEST(Update, PollsResumeInsideItsLastWait) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openAndRead();
    m.Start_scope->click();
    ASSERT_TRUE(pumpUntil([&] { return r.drive->state().recordsSent >= 3; }));
    bool updating = false;
    int pollsBeforeFlags = 0, pollsAfterFlags = 0;
    int ticks = 0;
    WindowRig::countTicks(m.Com_timer, ticks, [&](int) {
        const bool polled = !m.Talk_state.Poll_answered && m.Talk_state.Poll_misses == 0;
        if (!updating || !polled) return;
        // Config_bits is filled when the flags go out, the update's last send.
        ++(m.Talk_state.Config_bits[0] != 0 ? pollsAfterFlags : pollsBeforeFlags);
    });
    m.Update_drive->setEnabled(true);
    updating = true;
    m.Update_drive->click(); // returns when the update has ended
    updating = false;
    EXPECT_EQ(pollsBeforeFlags, 0);
    EXPECT_GE(pollsAfterFlags, 1); // five Clock ticks of polling at 50 ms
}

TEST(Update, IdleSelectionMarksButSendsNothingOfItsOwn) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openAndRead();
    pick(m.Idle_sel, 2);
    EXPECT_EQ(m.ID->text(), "3");
    EXPECT_EQ(m.CU->text(), "4");
    EXPECT_EQ(m.Talk_state.Dirty_params, "ad");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(2));
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"\n\r", "#[00101001\n\r"}));
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty()); // nothing of theirs is left to write
    EXPECT_FALSE(m.Update_drive->isEnabled());
}

TEST(Update, FlagsGoOutAsTheControlsShowThem) {
    struct Case {
        std::function<void(Tmain&)> set;
        const char* bits;
    };
    const Case cases[] = {
        {[](Tmain&) {}, "01100001"},
        {[](Tmain& m) { m.Usejumpers_chk->setChecked(true); }, "11100001"},
        {[](Tmain& m) { m.En_closedlp_chk->setChecked(true); }, "00100001"},
        {[](Tmain& m) { m.set500ppr->setChecked(true); }, "01010001"},
        {[](Tmain& m) { m.set2000ppr->setChecked(true); }, "01000001"},
        {[](Tmain& m) { m.Set_enc1000->setChecked(true); }, "01101001"},
        {[](Tmain& m) { m.Set_enc500->setChecked(true); }, "01100001"},
        {[](Tmain& m) { m.rev_enc_chk->setChecked(true); }, "01100101"},
        {[](Tmain& m) { m.dev_dir_chk->setChecked(true); }, "01100011"},
        {[](Tmain& m) { m.Idle_chk->setChecked(false); }, "01100000"},
    };
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    for (const Case& c : cases) {
        m.Usejumpers_chk->setChecked(false);
        m.En_closedlp_chk->setChecked(false);
        m.set1000ppr->setChecked(true);
        m.Set_enc500->setChecked(true);
        m.Set_enc500->setChecked(false);
        m.rev_enc_chk->setChecked(false);
        m.dev_dir_chk->setChecked(false);
        m.Idle_chk->setChecked(true);
        c.set(m);
        const size_t before = r.lines().size();
        m.Send_config();
        ASSERT_TRUE(r.waitLines(before + 1));
        EXPECT_EQ(r.lines().back(), std::string("#[") + c.bits + "\n\r");
    }
}

TEST(Update, TogglingFlagsWithoutHandlersDoesNotEnableUpdate) {
    WindowRig r;
    Tmain& m = *r.main;
    m.En_closedlp_chk->setChecked(true);
    m.Idle_chk->setChecked(false);
    EXPECT_FALSE(m.Update_drive->isEnabled());
    m.dev_dir_chk->setChecked(true);
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
}

QString statusPart(Tmain& m, TStatus_line::Part part) {
    return m.Status_line->Part_text(part);
}

TEST(ReadDrive, ANoisyLineChangesNoControlAndTheStatusLineCountsWhatWasNotRead) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openQuickly();
    readDrive(r); // the drive's own values, flags "00101001"
    ASSERT_TRUE(m.Idle_chk->checked());
    ASSERT_EQ(statusPart(m, TStatus_line::Read), "");
    // Bytes picked up on the way: each of these values would read as a
    // number the drive never sent, or a flags line would untick boxes.
    scriptDump(r, dump("ce3\rtr1\xB0"
                       "5\rlp400\rcu4\rid2\rel$30\rtl 400\rbt[0010100S\xA7"
                       "1]\r"));
    readDrive(r);
    EXPECT_EQ(m.TR_spin->text(), "error");
    EXPECT_EQ(m.LP_spin->text(), "400");
    EXPECT_EQ(m.EL->text(), "error");
    EXPECT_EQ(m.TL->text(), "error");
    EXPECT_TRUE(m.Idle_chk->checked());
    EXPECT_TRUE(m.Set_enc1000->checked());
    EXPECT_EQ(m.Error_lab->caption(), "Error reading parameter from drive");
    EXPECT_EQ(statusPart(m, TStatus_line::Read),
              "Error reading parameter from drive: 4 of 8 values not read");
    // Fields showing "error" and the drive's flags hold no edit to lose.
    EXPECT_EQ(m.Talk_state.Dirty_params, "teq");
    EXPECT_EQ(m.Pending_edits(), 0);
}

TEST(ReadDrive, EveryReadWithValuesNotReadSaysHowManyAndTheNextReadStartsAfresh) {
    sim::Options o = fastDrive();
    o.faults.dumpBadPrefix = true; // "TR10": no line has the prefix its place needs
    WindowRig r(o);
    Tmain& m = *r.main;
    r.openQuickly();
    readDrive(r);
    for (QString text : {m.LP_spin->text(), m.CU->text(), m.ID->text(), m.EL->text(), m.TL->text()})
        EXPECT_EQ(text, "error");
    EXPECT_EQ(statusPart(m, TStatus_line::Read),
              "Error reading parameter from drive: 8 of 8 values not read");

    // A good read clears the status line's message; the design's label keeps its own.
    m.Error_lab->setCaption("Error reading parameter from drive");
    r.drive->setFaults({});
    m.Read_but->click();
    EXPECT_EQ(statusPart(m, TStatus_line::Read), ""); // from the start of the read
    ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }));
    EXPECT_EQ(statusPart(m, TStatus_line::Read), "");
    EXPECT_EQ(m.Error_lab->caption(), "Error reading parameter from drive");

    // A dump that stops half-way is reported once its time is out.
    scriptDump(r, dump("ce3\rtr10\rlp400\r"));
    m.Read_but->click();
    ASSERT_TRUE(pumpUntil([&] { return !statusPart(m, TStatus_line::Read).isEmpty(); }));
    EXPECT_EQ(statusPart(m, TStatus_line::Read),
              "Error reading parameter from drive: 5 of 8 values not read");
}

TEST(Update, AValueTheDriveRefusesStaysPendingAndTheStatusLineQuotesTheDrive) {
    WindowRig r;
    Tmain& m = *r.main;
    r.openAndRead();
    const sim::Parameters before = r.drive->state().params;
    m.TR_spin->setValue(25);
    m.EL->setText("-5");
    m.TL->setText("2147483647");
    m.Update_drive->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dirty_params == "eq"; }))
        << m.Talk_state.Dirty_params;
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_EQ(m.EL->text(), "-5"); // the operator's entry, to correct
    EXPECT_EQ(statusPart(m, TStatus_line::Note), "the drive refused Error limit -5: ?range 1-9999; "
                                                 "Time allowed (ms) 2147483647: ?range 1-9999");
    EXPECT_EQ(r.drive->state().params.el, before.el);
    EXPECT_EQ(r.drive->state().params.tr, 25);

    // Corrected, they go out with the next update and nothing is left.
    m.EL->setText("50");
    m.TL->setText("500");
    m.Update_drive->click();
    EXPECT_FALSE(m.Update_drive->isEnabled());
    EXPECT_EQ(m.Pending_edits(), 0);
    EXPECT_EQ(r.drive->state().params.el, 50);
    EXPECT_EQ(r.drive->state().params.tl, 500);

    // Refused flags are not the drive's flags: still to be written.
    r.drive->setResponder([](const std::string& line) -> std::optional<std::string> {
        if (line.rfind("#[", 0) == 0) return "?flags\r";
        return std::nullopt;
    });
    m.rev_enc_chk->setChecked(true);
    m.Update_drive->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Update_drive->isEnabled(); }));
    EXPECT_EQ(m.Pending_edits(), 1);
    EXPECT_EQ(statusPart(m, TStatus_line::Note),
              "the drive refused configuration flags 00101101: ?flags");
}

TEST(Update, WhatALostPortDidNotTakeStaysPendingAndTheStatusLineSaysSo) {
    WindowRig r;
    Tmain& m = *r.main;
    // Never connected: nothing goes out, nothing is taken for sent.
    m.TR_spin->setValue(25);
    m.Update_drive->click();
    EXPECT_EQ(m.Talk_state.Dirty_params, "t");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_FALSE(m.Burn_but->isEnabled());
    EXPECT_EQ(statusPart(m, TStatus_line::Note),
              "the update did not reach the drive (not connected): edits kept pending");

    // The drive is lost after the threshold went out, before the error limit.
    r.openQuickly();
    m.EL->setText("50");
    int ticks = 0;
    WindowRig::countTicks(m.Clock, ticks, [&](int n) {
        if (n != 11) return; // t25 went out at tick 10, e50 is due at 13
        r.drive->hangUp();
        pumpUntil([&] { return !m.ComPort1->Active() || m.ComPort1->Vanished(); });
    });
    m.Update_drive->click();
    EXPECT_EQ(m.Talk_state.Dirty_params, "e");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_TRUE(m.Burn_but->isEnabled()); // the threshold was taken
    EXPECT_TRUE(statusPart(m, TStatus_line::Note).startsWith("the update did not reach the drive"))
        << statusPart(m, TStatus_line::Note).toStdString();
    const auto lines = r.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "t25\n\r"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "e50\n\r"), 0);
}

} // namespace
