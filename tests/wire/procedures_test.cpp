// The procedures both programs run around the drive's lines, where a slip
// shows in neither program's bytes at once: the firmware note, the poll's
// give-up and the answer of a set command.
#include "wire/Procedures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(FirmwareCaption, BlanksThreeCharactersAndTheNoteCollapsesBlanksInUtf8) {
    const struct {
        const char* name;
        std::string line;
        std::string caption;
        std::string note;
    } cases[] = {
        {"Reply", "FW:2.10 sim", "Dunex Firmware    2.10 sim", "Dunex Firmware 2.10 sim"},
        {"RunsOfBlanksAndATrailingOne", "FW:  2.1   b ", "Dunex Firmware      2.1   b ",
         "Dunex Firmware 2.1 b"},
        {"TwoCharacters", "ab", "Dunex Firmware   ", "Dunex Firmware"},
        {"OneCharacterIsNoReply", "a", "", ""},
        // Bytes beyond ASCII as the window shows them; a no-break space is no blank.
        {"Latin1", "v: \xE9\xA0x", "Dunex Firmware    \xE9\xA0x",
         "Dunex Firmware \xC3\xA9\xC2\xA0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caption = wire::Firmware_caption(c.line);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(wire::Firmware_note(caption), c.note);
    }
}

TEST(PollCycle, AnUnansweredPollIsGivenUpOnTheFifthTickAndThenRests) {
    bool answered = false; // as at the start: the poll nobody sent is given up first
    int32_t misses = 0;
    for (int tick = 1; tick <= 7; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(wire::Count_poll_miss(answered, misses), tick == 5);
        EXPECT_EQ(answered, tick >= 5);
        EXPECT_EQ(misses, std::min(tick, 5));
    }
    wire::Note_poll_sent(answered, misses);
    EXPECT_FALSE(answered);
    EXPECT_EQ(misses, 0);
    EXPECT_FALSE(wire::Count_poll_miss(answered, misses));
}

TEST(ReplyWait, TheFirstLineOfTextAfterASetCommandAnswersIt) {
    wire::TReply_wait wait;
    EXPECT_FALSE(wait.Take("?range 0-200")); // nothing sent: nothing answered
    wait.Expect('t', "250");
    EXPECT_FALSE(wait.Take("")); // an empty line answers nothing
    ASSERT_TRUE(wait.Waiting());
    const auto refused = wait.Take("?range 0-200");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Letter, 't');
    EXPECT_EQ(refused->Value, "250");
    EXPECT_EQ(refused->Line, "?range 0-200");
    EXPECT_TRUE(refused->Refused);
    EXPECT_FALSE(wait.Take("?late")); // answered once
    wait.Expect('#', "00100001");
    const auto taken = wait.Take("bt[00100001]");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->Refused);
    wait.Expect('l', "400");
    wait.Forget();
    EXPECT_FALSE(wait.Take("?range 150-600"));
}

} // namespace
