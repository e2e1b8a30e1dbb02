// Drive parameters: reading the dump into the window, pending changes, and
// the update that writes them back, against the simulated drive.
#include "rig.h"

using namespace rig;

namespace {

// "Read Drive", then wait until the dump's ten lines have been handled.
void readDrive(Rig& r) {
    Tmain& m = *r.main;
    m.Read_but->click();
    ASSERT_TRUE(pumpUntil([&] { return m.Talk_state.Dump_line >= 10; }));
}

std::string dump(const std::string& body) {
    return "Sim drive\rparameters\r" + body;
}

// A drive that answers the dump request with the given lines.
void scriptDump(Rig& r, std::string lines) {
    r.drive->setResponder([lines](const std::string& line) -> std::optional<std::string> {
        if (line == "1") return lines;
        return std::nullopt;
    });
}

std::vector<std::string> linesAfter(const Rig& r, size_t skip) {
    const auto all = r.lines();
    return {all.begin() + std::min(skip, all.size()), all.end()};
}

TEST(ReadDrive, fillsTheWindowAndAnUpdatePlusBurnSurvivesAReset) {
    sim::Options o = fastDrive();
    o.params = {25, 300, 6, 3, 50, 500, "10001101"};
    Rig r(o);
    Tmain& m = *r.main;
    r.openQuickly();
    readDrive(r);
    EXPECT_EQ(m.TR_spin->value(), 25);
    EXPECT_EQ(m.LP_spin->value(), 300);
    EXPECT_EQ(m.CU->text(), "6");
    EXPECT_EQ(m.ID->text(), "3");
    EXPECT_EQ(m.EL->text(), "50");
    EXPECT_EQ(m.TL->text(), "500");
    EXPECT_TRUE(m.error_now->caption().startsWith("Error=")) << m.error_now->caption().toStdString();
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

TEST(ReadDrive, aDumpThatChangesNothingLeavesUpdateDisabledButFor500PerTurn) {
    for (const char* flags : {"00101001", "00011001"}) {
        sim::Options o = fastDrive();
        o.params.flags = flags;
        Rig r(o);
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

TEST(ReadDrive, clampsRefusesWrongPrefixesAndNeverMakesUpValues) {
    Rig r;
    Tmain& m = *r.main;
    r.openQuickly();
    scriptDump(r, dump("ce12\rtr250\rlp100\rcu5\rid1\rel77\rtl88\rbt[1\r"));
    readDrive(r);
    EXPECT_EQ(m.error_now->caption(), "Error=12");
    EXPECT_EQ(m.TR_spin->text(), "200");
    EXPECT_EQ(m.LP_spin->text(), "150");
    EXPECT_EQ(m.CU->text(), "5");
    EXPECT_EQ(m.EL->text(), "77");
    EXPECT_TRUE(m.Usejumpers_chk->checked()); // flag 0; the missing seven are not '1'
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
    scriptDump(r, dump("ce1x\rtr 5 \rlp$zz\rcu\rid2\rel9999999999\rtl-\rbt[00000000\r"));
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
    const size_t before = r.lines().size();
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(before + 2));
    EXPECT_EQ(linesAfter(r, before), (std::vector<std::string>{"\n\r", "#[00000000\n\r"}));
}

TEST(Update, sendsPendingLettersOnTheTicksAndDropsLettersAddedMeanwhile) {
    Rig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.TR_spin->setValue(25);
    m.TR_spin->setValue(26); // twice: one command with the last value
    m.EL->setText("45");
    m.Cur_select->setItemIndex(1);
    m.Cur_selectChange(m.Cur_select); // as an operator's pick runs it
    EXPECT_EQ(m.CU->text(), "2");
    EXPECT_EQ(m.Talk_state.Dirty_params, "teac");

    std::vector<sim::Clock::time_point> tickTimes;
    int ticks = 0;
    Rig::countTicks(m.Clock, ticks, [&](int n) {
        tickTimes.push_back(sim::Clock::now());
        if (n == 12) m.LP_spin->setValue(500); // while the letters go out
    });
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(5));
    const sim::Recording rec = r.drive->recording();
    EXPECT_EQ(rec.framedLines(), (std::vector<std::string>{"\n\r", "t26\n\r", "e45\n\r", "c2\n\r",
                                                           "#[01100001\n\r"}));
    auto ticksBefore = [&](sim::Clock::time_point at) {
        return int(std::count_if(tickTimes.begin(), tickTimes.end(),
                                 [&](auto t) { return t <= at; }));
    };
    // 5 ticks, the empty line, 5 ticks, then a set command every 3 ticks and
    // the flags; 5 more ticks end the update.
    EXPECT_EQ(ticksBefore(rec.lines[0].at), 5);
    EXPECT_EQ(ticksBefore(rec.lines[1].at), 10);
    EXPECT_EQ(ticksBefore(rec.lines[2].at), 13);
    EXPECT_EQ(ticksBefore(rec.lines[3].at), 16);
    EXPECT_EQ(ticksBefore(rec.lines[4].at), 19);
    EXPECT_EQ(ticks, 24);
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty()); // 'l' came too late and is dropped
    EXPECT_FALSE(m.Talk_state.Poll_paused);
}

TEST(Update, idleSelectionMarksButSendsNothingOfItsOwn) {
    Rig r;
    Tmain& m = *r.main;
    r.openQuickly();
    m.Idle_sel->setItemIndex(2);
    m.Idle_selClick(m.Idle_sel);
    EXPECT_EQ(m.ID->text(), "3");
    EXPECT_EQ(m.Talk_state.Dirty_params, "ad");
    EXPECT_TRUE(m.Update_drive->isEnabled());
    m.Update_drive->click();
    ASSERT_TRUE(r.waitLines(2));
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"\n\r", "#[01100001\n\r"}));
}

TEST(Update, flagsGoOutAsTheControlsShowThem) {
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
    Rig r;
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

TEST(Update, togglingFlagsWithoutHandlersDoesNotEnableUpdate) {
    Rig r;
    Tmain& m = *r.main;
    m.En_closedlp_chk->setChecked(true);
    m.Idle_chk->setChecked(false);
    EXPECT_FALSE(m.Update_drive->isEnabled());
    m.dev_dir_chk->setChecked(true);
    EXPECT_TRUE(m.Update_drive->isEnabled());
    EXPECT_TRUE(m.Talk_state.Dirty_params.empty());
}

} // namespace
