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

TEST(ReplyWait, EachAnswerIsTheOldestDueCommandsAndALaterLineAnswersNothing) {
    wire::TReply_wait wait;
    EXPECT_FALSE(wait.Take("?range 0-200")); // nothing sent: nothing answered
    EXPECT_FALSE(wait.Confirms());
    const uint64_t t = wait.Expect('t', "250");
    const uint64_t q = wait.Expect('q', "500"); // sent before the slow drive answered t
    EXPECT_FALSE(wait.Take(""));                // an empty line answers nothing
    // The answer to a poll sent before the update is no set command's.
    EXPECT_FALSE(wait.Take("  m0123,0456 E i0789v0245"));
    ASSERT_TRUE(wait.Waiting());
    EXPECT_EQ(wait.Letter(), 't');
    const auto refused = wait.Take("?range 0-200");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Letter, 't');
    EXPECT_EQ(refused->Value, "250");
    EXPECT_EQ(refused->Line, "?range 0-200");
    EXPECT_TRUE(refused->Refused);
    EXPECT_EQ(refused->Id, t);
    EXPECT_TRUE(wait.Confirms());
    const auto taken = wait.Take(">");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Letter, 'q');
    EXPECT_FALSE(taken->Refused);
    EXPECT_EQ(taken->Id, q);
    // Accepted, a value is answered once: a refusal that comes later (an
    // unprompted line, another command's) is not its.
    EXPECT_FALSE(wait.Waiting());
    EXPECT_FALSE(wait.Take("?late"));
    EXPECT_EQ(wait.Last_id(), q);

    wait.Expect('l', "400");
    wait.Forget();
    EXPECT_FALSE(wait.Take("?range 150-600"));
    EXPECT_TRUE(wait.Confirms()); // still the same drive
    wait.New_connection();
    EXPECT_FALSE(wait.Confirms());
}

TEST(ReplyWait, AnAnsweredEmptyLineShowsTheDriveAnswersButTakesNoCommandsAnswer) {
    wire::TReply_wait wait;
    wait.Expect_empty_line_answer();
    EXPECT_FALSE(wait.Take(">"));
    EXPECT_TRUE(wait.Confirms());
    // Unanswered, it is no longer looked for once a command went out.
    wire::TReply_wait other;
    other.Expect_empty_line_answer();
    other.Expect('#', "00101001");
    const auto flags = other.Take(">");
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->Letter, '#');
    // A drive that answers nothing leaves commands due; only so many are
    // looked for, and a new update of a drive not known to answer starts
    // afresh.
    wire::TReply_wait silent;
    for (size_t i = 0; i < wire::TReply_wait::Due_kept + 3; ++i)
        silent.Expect('t', std::to_string(i));
    const auto oldest = silent.Take(">");
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->Value, "3");
    silent.New_connection();
    silent.Expect('t', "1");
    silent.Expect_empty_line_answer();
    EXPECT_FALSE(silent.Waiting());
}

} // namespace
