// The simulated drive on a pty of its own, for trying the program without a
// drive: tz_simdrive in the build tree, installed as tavro-zedi-simdrive.
// Prints the device path to open and runs until SIGINT or SIGTERM (or until
// a simulated hang-up).
#include "sim/Drive.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name it was started under, for its usage text and messages: the one
// the operator typed.
std::string program = "tz_simdrive";

// After the line "Usage: PROGRAM [options]".
const char usage[] =
    R"(Runs a simulated closed-loop stepper drive behind a pseudo-terminal and prints
the device to open (/dev/pts/N). Runs until interrupted (Ctrl-C, SIGTERM).

  --link PATH         keep a symlink PATH -> /dev/pts/N while running
  --baud N            line rate the replies are paced at (9600)
  --no-pacing         replies leave at once instead of at the line rate
  --latency MS        answer latency in milliseconds, fractions allowed (1)
  --no-motion         no repeating back-and-forth move (moving by default)
  --noise N           encoder jitter of +-N counts while moving (1)
  --glitch N          an isolated encoder spike in every Nth record (off)
  --extra-filler      records with 'i' at 16 and 'v' at 21
  --seed N            seed for noise, glitches and faults (1)
  --verbose           log every received line and every reply on stderr
 faults:
  --drop-poll N       no answer to every Nth poll
  --ctrl-chars N      bytes 0..31 mixed into every Nth line
  --garbage N         garbage bytes mixed into every Nth line
  --lf-after-cr       end lines with CR LF
  --split-writes      each write cut into pieces a few ms apart
  --two-lines         two lines per write
  --no-terminator N   every Nth line without its CR
  --bad-prefix        dump lines with wrong prefixes
  --bad-value         dump values that cannot be read
  --flood N           N random bytes after the first received line
  --hangup-after N    the device vanishes after N received lines
)";

// Ends the process with status 2 after one message on stderr. Since it never returns, the lambdas
// and helpers that call it need no fallback value after the call.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), msg.c_str());
    std::exit(2);
}

// Reads text as a decimal number and accepts it only when strtol consumed the whole string. errno
// is cleared first because strtol sets it on overflow but does not reset it on success. "12x"
// stops at the x and is refused, and an empty text leaves end at its start.
long number(const char* opt, const char* text, long min, long max) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        fail(std::string(opt) + " needs a whole number from " + std::to_string(min) + " to " +
             std::to_string(max) + ", not \"" + text + "\"");
    return v;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0] may be missing or empty, and then the default name stays. For "/usr/bin/foo" the
    // part after the last slash is "foo". Without a slash find_last_of gives npos, npos + 1 wraps
    // to 0, and the whole name is kept.
    if (argc > 0 && argv[0] && *argv[0]) {
        const std::string started = argv[0];
        const std::string base = started.substr(started.find_last_of('/') + 1);
        if (!base.empty()) program = base;
    }
    sim::Options o;
    o.motion = true;
    o.record = false; // a long run would only pile up bytes nobody reads
    std::string link;
    long floodBytes = 0;
    bool verbose = false;
    // The upper bound for counts fits a 32-bit int, so the cast in count loses nothing.
    const long big = 1'000'000'000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see the value as an
        // option. It captures i by reference and must be called just once per option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        // Zero is allowed and equals the default of the "every Nth" settings, which leaves them
        // off.
        auto count = [&] { return static_cast<int>(number(a.c_str(), value(), 0, big)); };
        if (a == "--help" || a == "-h") {
            std::printf("Usage: %s [options]\n%s", program.c_str(), usage);
            return 0;
        } else if (a == "--link")
            link = value();
        else if (a == "--baud")
            o.baud = static_cast<int>(number("--baud", value(), 1, 4'000'000));
        else if (a == "--no-pacing")
            o.pacing = false;
        else if (a == "--latency") {
            const char* text = value();
            char* end = nullptr;
            const double ms = std::strtod(text, &end);
            // The range test is written as a negated "inside" so that NaN, which fails every
            // comparison, is refused too.
            if (end == text || *end != '\0' || !(ms >= 0 && ms <= 60'000))
                fail("--latency needs milliseconds from 0 to 60000");
            // Fractions survive down to the microsecond: 0.5 ms becomes 500, and anything finer is
            // cut off.
            o.latency = std::chrono::microseconds(static_cast<long long>(ms * 1000));
        } else if (a == "--no-motion")
            o.motion = false;
        else if (a == "--noise")
            o.noise = count();
        else if (a == "--glitch")
            o.glitchEvery = count();
        else if (a == "--extra-filler")
            o.extraFiller = true;
        else if (a == "--seed")
            o.seed = static_cast<std::uint32_t>(number("--seed", value(), 0, 4294967295L));
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--drop-poll")
            o.faults.dropPollEvery = count();
        else if (a == "--ctrl-chars")
            o.faults.controlCharsEvery = count();
        else if (a == "--garbage")
            o.faults.garbageEvery = count();
        else if (a == "--lf-after-cr")
            o.faults.lfAfterCr = true;
        else if (a == "--split-writes")
            o.faults.splitWrites = true;
        else if (a == "--two-lines")
            o.faults.twoLinesPerWrite = true;
        else if (a == "--no-terminator")
            o.faults.noTerminatorEvery = count();
        else if (a == "--bad-prefix")
            o.faults.dumpBadPrefix = true;
        else if (a == "--bad-value")
            o.faults.dumpBadValue = true;
        else if (a == "--flood")
            floodBytes = count();
        else if (a == "--hangup-after")
            o.faults.hangUpAfterLines = count();
        else
            fail("unknown option " + a + " (see --help)");
    }

    // Every thread inherits this mask, so the signals reach sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1); // our own: the drive hung up
    // A thread copies the mask of the thread that creates it, so this has to come before the drive
    // is constructed. A blocked signal that arrives before sigwait stays pending and is picked up
    // there, while an unblocked SIGUSR1 would end the process by its default action.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    if (verbose)
        o.trace = [](std::string_view s) {
            // A string_view need not end in a zero byte, hence the explicit length.
            std::fprintf(stderr, "%.*s\n", static_cast<int>(s.size()), s.data());
        };
    // This runs on the drive thread, so it only wakes the main thread out of sigwait and leaves
    // stopping and cleaning up to it.
    o.onHangUp = [] { kill(getpid(), SIGUSR1); };

    try {
        sim::Drive drive(o);
        // The responder is used here only for its side effect. done lives inside the mutable
        // lambda and keeps its value between calls, so only the first call floods.
        if (floodBytes > 0)
            drive.setResponder([&drive, floodBytes, done = false](
                                   const std::string&) mutable -> std::optional<std::string> {
                if (!done) drive.flood(static_cast<std::size_t>(floodBytes));
                done = true;
                return std::nullopt; // the firmware still answers the line
            });
        const std::string path = drive.devicePath();
        if (!link.empty()) {
            struct stat st {};
            // lstat looks at the link itself, not at what it points to, so a dangling link left by
            // an earlier run is found and replaced. Anything that is not a symlink is left alone
            // and ends the program.
            if (lstat(link.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode)) fail(link + " exists and is not a symbolic link");
                if (unlink(link.c_str()) != 0)
                    fail("cannot replace " + link + ": " + std::strerror(errno));
            }
            if (symlink(path.c_str(), link.c_str()) != 0)
                fail("cannot create " + link + ": " + std::strerror(errno));
        }
        std::printf("%s\n", path.c_str());
        // stdout is fully buffered when it goes to a pipe, and the program is about to block.
        // Without the flush a script waiting for the path would not get it. The path stands alone
        // on stdout, and the remarks go to stderr.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: drive on %s%s%s, %s; Ctrl-C ends it\n", program.c_str(),
                     path.c_str(), link.empty() ? "" : " (link ",
                     link.empty() ? "" : (link + ")").c_str(),
                     o.pacing ? (std::to_string(o.baud) + " baud").c_str() : "unpaced");

        int sig = 0;
        // sigwait returns an error number on failure and leaves no usable signal in that case, so
        // it is simply called again.
        while (sigwait(&signals, &sig) != 0) {
        }
        if (sig == SIGUSR1) std::fprintf(stderr, "%s: the device hung up\n", program.c_str());
        drive.stop();
        if (!link.empty()) {
            char target[4096];
            // readlink writes no terminating zero, so n alone gives the length. The link is
            // removed only while it still names this drive's device, because another run may have
            // pointed the same link elsewhere in the meantime.
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == path)
                unlink(link.c_str());
        }
        // Status 0 is an end by SIGINT or SIGTERM, 1 a simulated hang-up, and 2, through fail, a
        // usage or start-up error.
        return sig == SIGUSR1 ? 1 : 0;
    } catch (const std::exception& e) {
        fail(e.what());
    }
}
