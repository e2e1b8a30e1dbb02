// The in-process loopback line: what each end sees of the other, as a serial
// line's two ends would.
#include "platform/Loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using platform::Loopback;

std::string readAll(Loopback::End& end) {
    std::string text;
    char buffer[64];
    while (const std::size_t n = end.read(buffer, sizeof buffer))
        text.append(buffer, n);
    return text;
}

TEST(Loopback, BytesCrossInOrderAndTheWritersOtherEndIsTold) {
    Loopback::End drive = Loopback::create("loop-order");
    Loopback::End program = Loopback::open("loop-order");
    ASSERT_TRUE(program.valid());
    std::atomic<int> toldProgram{0}, toldDrive{0};
    program.set_notify([&] { ++toldProgram; });
    drive.set_notify([&] { ++toldDrive; });

    EXPECT_EQ(program.write("m\r"), 2u);
    EXPECT_EQ(toldDrive.load(), 1);
    EXPECT_EQ(drive.write(" m0123,0456\r"), 12u);
    EXPECT_EQ(drive.write("> "), 2u);
    EXPECT_EQ(program.queued(), 14u);
    EXPECT_EQ(readAll(program), " m0123,0456\r> ");
    EXPECT_EQ(readAll(drive), "m\r");
    // Each write told the reader, each read the writer (there is room again).
    EXPECT_EQ(toldProgram.load(), 2 + 1);
    EXPECT_GE(toldDrive.load(), 1 + 1);
}

TEST(Loopback, AFullDirectionTakesWhatFitsUntilTheReaderMakesRoom) {
    Loopback::End drive = Loopback::create("loop-full");
    Loopback::End program = Loopback::open("loop-full");
    const std::string block(Loopback::Capacity - 3, 'x');
    EXPECT_EQ(drive.write(block), block.size());
    EXPECT_EQ(drive.room(), 3u);
    EXPECT_EQ(drive.write("abcdef"), 3u);
    EXPECT_EQ(drive.write("def"), 0u);
    char buffer[5];
    EXPECT_EQ(program.read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(drive.write("def"), 3u);
    EXPECT_EQ(readAll(program), std::string(block.size() - 5, 'x') + "abcdef");
}

TEST(Loopback, TheProgramEndIsExclusiveAndOpensAgainAfterItsClose) {
    Loopback::End drive = Loopback::create("loop-excl");
    EXPECT_THROW(Loopback::create("loop-excl"), std::invalid_argument);
    bool inUse = false;
    Loopback::End first = Loopback::open("loop-excl", &inUse);
    ASSERT_TRUE(first.valid());
    EXPECT_FALSE(inUse);
    Loopback::End second = Loopback::open("loop-excl", &inUse);
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(inUse);

    // Bytes on their way to a program end that closes go with it, as a
    // closed port's queue does; the drive's end sees no hang-up.
    drive.write("stale\r");
    first.close();
    EXPECT_FALSE(drive.gone());
    Loopback::End again = Loopback::open("loop-excl", &inUse);
    ASSERT_TRUE(again.valid());
    EXPECT_EQ(again.queued(), 0u);
    drive.write("fresh\r");
    EXPECT_EQ(readAll(again), "fresh\r");

    EXPECT_FALSE(Loopback::open("no-such-line", &inUse).valid());
    EXPECT_FALSE(inUse);
}

TEST(Loopback, TheDrivesEndClosingHangsUpAfterItsLastBytes) {
    auto drive = std::make_unique<Loopback::End>(Loopback::create("loop-gone"));
    Loopback::End program = Loopback::open("loop-gone");
    std::atomic<int> told{0};
    program.set_notify([&] { ++told; });
    drive->write("last\r");
    drive.reset();
    EXPECT_EQ(told.load(), 2); // the write, then the close
    EXPECT_TRUE(program.gone());
    EXPECT_EQ(readAll(program), "last\r");
    EXPECT_EQ(program.write("m\r"), 0u);
    // The name is free for a new drive; the old line stays gone.
    EXPECT_FALSE(Loopback::exists("loop-gone"));
    Loopback::End next = Loopback::create("loop-gone");
    EXPECT_TRUE(program.gone());
}

} // namespace
