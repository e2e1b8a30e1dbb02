// The simulated drive through a real pty, with the test on the program's side.
#include "Peer.h"
#include "platform/Loopback.h"
#include "sim/Drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using simtest::Peer;

// Exercises the simulated drive from the program's side of its line. A rig builds a drive and
// opens a Peer on the path it reports; the tests send command lines, then compare the replies with
// the drive's own recording and state. Waiting is done on a condition with a deadline, because the
// drive answers from its own thread. Output faults sit in a table of configure and check pairs
// that one parameterised test runs. Most tests start from this helper's options, so their replies
// are not spread out at the line's rate; the pacing and loopback tests keep the default.
sim::Options unpaced() {
    sim::Options o;
    o.pacing = false;
    return o;
}

// A drive on its pty, with the test speaking on the program's side of it.
struct DriveRig {
    // The member order matters: the drive must exist before its path can be opened, and at the end
    // the Peer is destroyed before the drive.
    explicit DriveRig(sim::Options o = unpaced()) : drive(std::move(o)), peer(drive.devicePath()) {}
    sim::Drive drive;
    Peer peer;
};

std::string withoutControlBytes(const std::string& s) {
    std::string out;
    // Reading each byte as unsigned keeps bytes of 128 and above, which could be negative as plain
    // char and be dropped. CR is below 32 too, so joined replies come out as one run of text.
    for (unsigned char c : s)
        if (c >= 32) out.push_back(static_cast<char>(c));
    return out;
}

TEST(Drive, ConnectExchangeRecordAndDump) {
    DriveRig r;
    EXPECT_EQ(r.drive.devicePath().rfind("/dev/pts/", 0), 0u) << r.drive.devicePath();
    EXPECT_EQ(r.peer.ask(" \n\r"), ">");
    EXPECT_EQ(r.peer.ask(" \n\r"), ">");
    const std::string version = r.peer.ask("v\n\r");
    EXPECT_GE(version.size(), 2u);

    const std::string rec = r.peer.ask("m\r");
    // Two blanks, 'm', two four-digit fields around a comma, a state letter between blanks, then
    // 'i' and 'v' with four digits each: 25 characters, the CR already removed by ask().
    ASSERT_EQ(rec.size(), 25u) << rec;
    EXPECT_EQ(rec[2], 'm');
    EXPECT_EQ(rec.substr(3, 9), "0000,0000");
    EXPECT_EQ(rec[15], 'i');
    EXPECT_EQ(rec[20], 'v');

    r.peer.send("1\n\r");
    const auto d = r.peer.lines(10);
    ASSERT_EQ(d.size(), 10u);
    // The first two of the ten lines are a header whose text is not fixed here, so the comparison
    // starts at the third.
    EXPECT_EQ(std::vector<std::string>(d.begin() + 2, d.end()),
              (std::vector<std::string>{"ce0", "tr10", "lp400", "cu4", "id2", "el30", "tl400",
                                        "bt[00101001]"}));
}

TEST(Drive, SetThenDumpAndRefusals) {
    DriveRig r;
    EXPECT_EQ(r.peer.ask("t25\n\r"), ">");
    // The two refused values must leave the old ones in place: the dump below still shows lp400
    // and el30.
    EXPECT_EQ(r.peer.ask("l700\n\r"), "?range 150-600");
    EXPECT_EQ(r.peer.ask("e-1111111\n\r"), "?range 1-9999");
    EXPECT_EQ(r.peer.ask("q250\n\r"), ">");
    EXPECT_EQ(r.peer.ask("c6\n\r"), ">");
    // The closing bracket may be left out when setting the flags; the dump puts it back.
    EXPECT_EQ(r.peer.ask("#[10011101\n\r"), ">");
    r.peer.send("1\n\r");
    const auto d = r.peer.lines(10);
    ASSERT_EQ(d.size(), 10u);
    EXPECT_EQ(
        std::vector<std::string>(d.begin() + 3, d.end()),
        (std::vector<std::string>{"tr25", "lp400", "cu6", "id2", "el30", "tl250", "bt[10011101]"}));
}

TEST(Drive, StoreSurvivesReset) {
    DriveRig r;
    EXPECT_EQ(r.peer.ask("t25\n\r"), ">");
    // Storing copies the working parameters. The t50 that follows changes the working set alone,
    // so the reset goes from 50 back to 25.
    EXPECT_EQ(r.peer.ask("s\n\r"), ">");
    EXPECT_EQ(r.peer.ask("t50\n\r"), ">");
    EXPECT_EQ(r.drive.state().params.tr, 50);
    EXPECT_EQ(r.peer.ask("x\n\r"), ">");
    r.peer.send("1\n\r");
    const auto d = r.peer.lines(10);
    ASSERT_EQ(d.size(), 10u);
    EXPECT_EQ(d[3], "tr25");
    EXPECT_EQ(r.drive.state().stored.tr, 25);
}

TEST(Drive, PacesRepliesAtTheLineRate) {
    sim::Options o;
    o.latency = 20ms;
    DriveRig r(o);
    const auto sent = sim::Clock::now();
    // Twelve polls in one write make the replies follow one another without a gap, giving 312
    // bytes, about a third of a second at 960 bytes per second, to measure the rate over.
    std::string polls;
    for (int k = 0; k < 12; ++k)
        polls += "m\r";
    r.peer.send(polls);
    const std::size_t total = 12 * 26; // 25 characters and CR
    ASSERT_TRUE(r.peer.readUntil([&](const std::string& s) { return s.size() >= total; }));
    const auto& a = r.peer.arrivals();
    ASSERT_GE(a.size(), 2u);
    // The first byte comes after the latency and its own time on the line.
    EXPECT_GE(a.front().first - sent, 20ms);
    // The clock starts at the first read, so the bytes that read brought are subtracted: they had
    // arrived before the interval began.
    const double seconds = std::chrono::duration<double>(a.back().first - a.front().first).count();
    const double rate = static_cast<double>(a.back().second - a.front().second) / seconds;
    // 9600 baud at ten bits per byte is 960 bytes per second; the 10 % either way allows 864 to
    // 1056.
    EXPECT_GT(rate, 0.9 * 960) << rate;
    EXPECT_LT(rate, 1.1 * 960) << rate;
}

TEST(Drive, UnpacedReplyWaitsForTheLatencyOnly) {
    sim::Options o = unpaced();
    o.latency = 50ms;
    DriveRig r(o);
    r.peer.send("1\n\r");
    ASSERT_EQ(r.peer.lines(10).size(), 10u);
    const auto rec = r.drive.recording();
    ASSERT_EQ(rec.lines.size(), 1u);
    ASSERT_EQ(rec.sent.size(), 10u); // one write per line
    EXPECT_GE(rec.sent.front().at - rec.lines[0].at, 50ms);
    EXPECT_LT(rec.sent.back().at - rec.sent.front().at, 50ms); // not paced
}

TEST(Drive, HangUpEndsTheLineAtOnce) {
    DriveRig r;
    EXPECT_EQ(r.peer.ask("v\n\r").size(), 11u);
    r.drive.hangUp();
    // The predicate never holds, so the read ends by hang-up or timeout, and hungUp() below tells
    // which.
    EXPECT_FALSE(r.peer.readUntil([](const std::string&) { return false; }, 10s));
    EXPECT_TRUE(r.peer.hungUp());
    EXPECT_TRUE(r.drive.state().hungUp);
}

TEST(Drive, HangUpAfterLinesAnswersThoseBeforeAndCallsBack) {
    sim::Options o = unpaced();
    o.faults.hangUpAfterLines = 2;
    // Declared before the rig so that it outlives the drive, whose callback writes to it by
    // reference.
    bool called = false;
    o.onHangUp = [&called] { called = true; };
    DriveRig r(o);
    // ask() also takes this reply out of the buffer, which is why an empty buffer below proves
    // that the second line went unanswered.
    EXPECT_EQ(r.peer.ask("v\n\r"), o.version);
    r.peer.send("v\n\r");
    r.peer.readUntil([](const std::string&) { return false; }, 10s);
    EXPECT_TRUE(r.peer.hungUp());
    EXPECT_EQ(r.peer.buffer(), ""); // the second line got no answer
    r.drive.stop();                 // joins the thread: the callback has run
    EXPECT_TRUE(called);
}

TEST(Drive, StopHangsUpAndProgramMayReopen) {
    DriveRig r;
    {
        Peer second(r.drive.devicePath()); // opened, then closed again
        // The rig's own Peer has the same slave open but is not reading, so it cannot take bytes
        // of this reply.
        EXPECT_EQ(second.ask("v\n\r").size(), 11u);
    }
    // The drive holds the slave itself, so the program's close is no hang-up.
    Peer third(r.drive.devicePath());
    EXPECT_EQ(third.ask("v\n\r").size(), 11u);
    EXPECT_FALSE(r.drive.state().hungUp);
    r.drive.stop();
    third.readUntil([](const std::string&) { return false; }, 10s);
    EXPECT_TRUE(third.hungUp());
}

TEST(Drive, RecordsBytesAndFramedLines) {
    DriveRig r;
    r.peer.send(" \n\r");
    r.peer.send("v\n");
    // The LF and CR of one terminator arrive in separate writes and must still be joined into
    // "\n\r", while the CR after 'm' ends a line by itself.
    r.peer.send("\rm\r");
    r.peer.send("t25\n\r\n\r");
    ASSERT_TRUE(r.drive.waitFor(
        [](const sim::Recording& rec) {
            return rec.lines.size() == 5 && rec.lines.back().terminator == "\n\r";
        },
        10s));
    const auto rec = r.drive.recording();
    EXPECT_EQ(rec.framedLines(),
              (std::vector<std::string>{" \n\r", "v\n\r", "m\r", "t25\n\r", "\n\r"}));
    EXPECT_EQ(rec.receivedBytes(), " \n\rv\n\rm\rt25\n\r\n\r");
    EXPECT_TRUE(std::is_sorted(rec.received.begin(), rec.received.end(),
                               [](const auto& x, const auto& y) { return x.at < y.at; }));
    // Five lines bring four replies, since the empty one gets none: prompt, version, record,
    // prompt.
    ASSERT_TRUE(r.drive.waitFor([](const sim::Recording& rc) { return rc.sent.size() >= 4; }, 10s));
    // With the CRs filtered out, the prompt and the 11 characters of the version stand side by
    // side, 12 in all.
    EXPECT_EQ(withoutControlBytes(r.drive.recording().sentBytes()).substr(0, 12), ">FW:2.10 sim");
    EXPECT_EQ(r.drive.state().linesReceived, 5u);

    r.drive.resetRecording();
    EXPECT_TRUE(r.drive.recording().received.empty());
    EXPECT_TRUE(r.drive.recording().lines.empty());
    r.peer.send("m\r");
    EXPECT_TRUE(
        r.drive.waitFor([](const sim::Recording& rc) { return rc.lines.size() == 1; }, 10s));
    EXPECT_EQ(r.drive.recording().framedLines(), std::vector<std::string>{"m\r"});
}

TEST(Drive, ScriptedReplies) {
    DriveRig r;
    // Canned replies first, whatever the line.
    r.drive.queueReply("hello\r");
    EXPECT_EQ(r.peer.ask("v\n\r"), "hello");
    EXPECT_EQ(r.drive.queuedReplies(), 0u);

    // A responder for polls; everything else to the firmware.
    r.drive.setResponder([](const std::string& line) -> std::optional<std::string> {
        if (line == "m") return std::string("  m1234,5678 E i0400v0241\r");
        if (line == "quiet") return std::string();
        return std::nullopt;
    });
    EXPECT_EQ(r.peer.ask("m\r"), "  m1234,5678 E i0400v0241");
    r.peer.send("quiet\n\r");
    EXPECT_EQ(r.peer.ask("v\n\r"), "FW:2.10 sim"); // nothing came for "quiet"

    // Bytes pushed at any time.
    r.drive.sendRaw("ab\r\ncd\r");
    // The Peer splits at CR alone, so the LF stays at the front of the next line.
    EXPECT_EQ(r.peer.lines(2), (std::vector<std::string>{"ab", "\ncd"}));

    // An empty function removes the responder, and polls reach the firmware again.
    r.drive.setResponder({});
    EXPECT_EQ(r.peer.ask("m\r").substr(3, 9), "0000,0000");
}

// Each output fault, as the program's reader sees the bytes: the drive's
// options, then what the peer must see.
struct OutputFault {
    const char* name;
    // Plain function pointers, so the lambdas in the table cannot capture anything and work on
    // their arguments alone.
    void (*configure)(sim::Options&);
    void (*check)(DriveRig&);
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const OutputFault& f, std::ostream* os) {
    *os << f.name;
}

class OutputFaults : public ::testing::TestWithParam<OutputFault> {};

TEST_P(OutputFaults, ReachTheReaderAsDescribed) {
    sim::Options o = unpaced();
    // The faults must be set before the rig is built, because the drive takes its options at
    // construction.
    GetParam().configure(o);
    DriveRig r(o);
    GetParam().check(r);
}

// clang-format off
const OutputFault outputFaults[] = {
    {"LfAfterCr",
     [](sim::Options& o) { o.faults.lfAfterCr = true; },
     [](DriveRig& r) {
         r.peer.send("v\n\r");
         // Waits for 13 bytes, 11 of text plus CR and LF; stopping at the CR could miss the LF
         // behind it.
         ASSERT_TRUE(r.peer.readUntil([](const std::string& s) { return s.size() >= 13; }));
         EXPECT_EQ(r.peer.buffer(), "FW:2.10 sim\r\n");
     }},
    {"NoTerminatorEverySecondLine",
     [](sim::Options& o) { o.faults.noTerminatorEvery = 2; },
     [](DriveRig& r) {
         r.peer.send("v\n\rv\n\rv\n\r");
         // The second reply loses its CR, so the third runs on from it: three commands, but two
         // lines to read.
         EXPECT_EQ(r.peer.lines(2),
                   (std::vector<std::string>{"FW:2.10 sim", "FW:2.10 simFW:2.10 sim"}));
     }},
    {"ControlBytes",
     [](sim::Options& o) { o.faults.controlCharsEvery = 1; },
     [](DriveRig& r) {
         const std::string rec = r.peer.ask("m\r");
         EXPECT_GT(rec.size(), 25u);
         EXPECT_EQ(withoutControlBytes(rec).substr(2, 10), "m0000,0000"); // the intake's clean line
     }},
    {"Garbage",
     [](sim::Options& o) { o.faults.garbageEvery = 1; },
     [](DriveRig& r) {
         const std::string v = r.peer.ask("v\n\r");
         // One or two stray bytes on top of the 11 of the version.
         EXPECT_GE(v.size(), 12u);
         EXPECT_LE(v.size(), 13u);
         EXPECT_NE(v, "FW:2.10 sim");
     }},
    {"TwoLinesPerWrite",
     [](sim::Options& o) { o.faults.twoLinesPerWrite = true; },
     [](DriveRig& r) {
         r.peer.send("m\r");
         EXPECT_EQ(r.peer.lines(2).at(0), ">");
         r.peer.send("1\n\r");
         EXPECT_EQ(r.peer.lines(10).size(), 10u);
         const auto sent = r.drive.recording().sent;
         // The ten dump lines go out two at a time, which makes five writes after the first.
         ASSERT_EQ(sent.size(), 6u); // prompt + record, then the dump in five pairs
         EXPECT_EQ(sent[0].bytes.substr(0, 4), ">\r  ");
         EXPECT_EQ(std::count(sent[3].bytes.begin(), sent[3].bytes.end(), '\r'), 2);
     }},
    {"SplitWrites",
     [](sim::Options& o) { o.faults.splitWrites = true; },
     [](DriveRig& r) {
         EXPECT_EQ(r.peer.ask("v\n\r"), "FW:2.10 sim");
         const auto sent = r.drive.recording().sent;
         EXPECT_GE(sent.size(), 2u);
         EXPECT_LE(sent.size(), 3u);
         EXPECT_EQ(r.drive.recording().sentBytes(), "FW:2.10 sim\r");
     }},
    {"Flood",
     [](sim::Options&) {},
     [](DriveRig& r) {
         r.drive.flood(500);
         EXPECT_TRUE(r.peer.readUntil([](const std::string& s) { return s.size() >= 500; }));
         EXPECT_EQ(r.peer.buffer().size(), 500u);
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Faults, OutputFaults, ::testing::ValuesIn(outputFaults),
                         [](const ::testing::TestParamInfo<OutputFault>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // and each must be unique, so the table's names have to keep to that.
                             return std::string(info.param.name);
                         });

TEST(Drive, FullPtyLosesNothing) {
    DriveRig r;
    // Far more than the pty holds while the program reads nothing.
    const std::size_t n = 200'000;
    r.drive.flood(n);
    // Reading starts once the first write is recorded, so the drive has begun to fill the pty with
    // nobody emptying it.
    ASSERT_TRUE(r.drive.waitFor([](const sim::Recording& rec) { return !rec.sent.empty(); }, 10s));
    EXPECT_TRUE(r.peer.readUntil([&](const std::string& s) { return s.size() >= n; }, 30s));
    EXPECT_EQ(r.peer.buffer().size(), n);
    EXPECT_EQ(r.peer.buffer(), r.drive.recording().sentBytes());
    EXPECT_GT(r.drive.recording().sent.size(), 1u); // one write could not take it all
    // Without this the flood would still stand in front of the version, and ask() would return
    // both as one line.
    r.peer.clear();
    EXPECT_EQ(r.peer.ask("v\n\r"), "FW:2.10 sim"); // and the drive still answers
}

TEST(Drive, RefusesBadOptions) {
    sim::Options o;
    o.baud = 0;
    EXPECT_THROW(sim::Drive{o}, std::invalid_argument);
    // Starting again from the defaults leaves one bad value in each case, so an earlier one cannot
    // cause the throw.
    o = {};
    o.params.tr = 500;
    EXPECT_THROW(sim::Drive{o}, std::invalid_argument);
    o = {};
    o.params.flags = "0010";
    EXPECT_THROW(sim::Drive{o}, std::invalid_argument);
    sim::Drive d(unpaced());
    sim::Parameters p;
    p.el = 0;
    EXPECT_THROW(d.setParameters(p), std::invalid_argument);
    p.el = 5;
    // The second argument also writes the set to the store, as the check on stored shows.
    d.setParameters(p, true);
    EXPECT_EQ(d.state().stored.el, 5);
}

} // namespace

// Behind the in-process loopback (where there are no pseudo-terminals) the
// drive answers as behind its pty, at the line's pace, and its hang-up reaches
// the program's end.
TEST(Drive, BehindALoopbackAnswersAtTheLinesPaceAndHangsUp) {
    sim::Options o;
    o.loopback = "drive-test-line";
    sim::Drive drive(o);
    EXPECT_EQ(drive.devicePath(), "drive-test-line");
    platform::Loopback::End program = platform::Loopback::open(drive.devicePath());
    ASSERT_TRUE(program.valid());
    std::mutex lock; // guards nothing but the wake-up below
    std::condition_variable told;
    // Taking the lock for a moment before notifying keeps the wake-up from falling between the
    // waiter's check and its sleep, where it would be lost and the wait could run to its deadline.
    program.set_notify([&] {
        { std::lock_guard<std::mutex> guard(lock); }
        told.notify_all();
    });
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(program.write("m\r"), 2u);
    std::string reply;
    {
        std::unique_lock<std::mutex> held(lock);
        told.wait_for(held, 10s, [&] {
            char buffer[64];
            // Reads until nothing is left, since one notification may stand for several pieces.
            // The predicate also runs before the first sleep, so bytes that came earlier are
            // found.
            while (const std::size_t n = program.read(buffer, sizeof buffer))
                reply.append(buffer, n);
            return reply.find('\r') != std::string::npos;
        });
    }
    // The callback refers to the mutex and the condition variable, which are destroyed before the
    // program's end of the line, so it is taken off here.
    program.set_notify(nullptr);
    ASSERT_EQ(reply.size(), 26u) << sim::visible(reply);
    EXPECT_EQ(reply[2], 'm');
    // 26 bytes at 9600 baud take 27 ms on the wire.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 26 * drive.byteTime());

    drive.hangUp();
    drive.waitFor([](const sim::Recording&) { return false; }, 10s); // ends at the hang-up
    EXPECT_TRUE(drive.state().hungUp);
    EXPECT_TRUE(program.gone());
}
