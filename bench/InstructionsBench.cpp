// Instructions per monitor record at 30 ms, the one figure of the per-record
// cost that does not follow the host: CPU times on a virtual machine move with
// what a wake-up costs there, instruction counts do not. The window of
// benchmark 3 (paced drive in a child process, scope drawing) runs under
// callgrind; every thread of the program is counted, inside the window only
// (the counts are zeroed at its start and dumped at its end). The drive child
// runs natively and is not counted.
//
// The figure is held to a baseline kept in bench/instructions-baseline.txt:
// within 10% of it either way. A change that moves the figure for good moves
// the baseline in a commit that says why.
#include "bench/Common.h"
#include "vcl/Controls.h"
#include "vcl/Glyphs.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <valgrind/callgrind.h>

namespace bench {

namespace {

constexpr char dumpName[] = "record-window";

// The goal: half of the 620 K a record took before the terminal box and the
// counters were drawn from their fonts' glyph tables.
constexpr double goalAtMost = 320000;

// The render shortcuts "--without" turns off, by name: what each saves.
const struct {
    const char* name;
    bool (*set)(bool);
} shortcuts[] = {
    {"label", &vcl::Label::setPaintsItself},       {"glyphs", &vcl::Label::setDrawsFromGlyphs},
    {"asks", &vcl::Memo::setAsksForLess},          {"rows", &vcl::Memo::setDrawsItsRows},
    {"copies", &vcl::GlyphTable::setCopiesGlyphs},
};

// Turns off the shortcuts named in "--without a,b" (all: every one).
void turnOff(const std::string& names) {
    if (names.empty()) return;
    std::string rest = names + ",";
    for (std::size_t at; (at = rest.find(',')) != std::string::npos; rest.erase(0, at + 1)) {
        const std::string name = rest.substr(0, at);
        bool known = false;
        for (const auto& s : shortcuts)
            if (name == s.name || name == "all") {
                s.set(false);
                known = true;
            }
        if (!known) throw std::runtime_error("no render shortcut called \"" + name + "\"");
    }
}

// The first number in the file that is not on a '#' line.
double readBaseline(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the baseline " + path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t used = 0;
        const double value = std::stod(line, &used);
        if (value > 0) return value;
    }
    throw std::runtime_error("no baseline figure in " + path);
}

// The instructions of the dump the window made: its "totals:" line.
double dumpedInstructions(const QString& folder) {
    const QStringList files = QDir(folder).entryList(QDir::Files);
    for (const QString& name : files) {
        std::ifstream in((folder + '/' + name).toStdString());
        std::string line;
        bool ours = false;
        while (std::getline(in, line)) {
            if (line.rfind("desc: Trigger: Client Request: ", 0) == 0)
                ours = line.find(dumpName) != std::string::npos;
            if (ours && line.rfind("totals:", 0) == 0) return std::stod(line.substr(7));
        }
    }
    throw std::runtime_error("callgrind wrote no dump of the window");
}

} // namespace

int instructionsWindow(const std::vector<std::string>& args) {
    if (!RUNNING_ON_VALGRIND) throw std::runtime_error("instructions-window runs under callgrind");
    const int windowMs = static_cast<int>(secondsOption(args, 10) * 1000);
    turnOff(textOption(args, "--without", ""));
    PacedMonitor monitor(30);
    Window& w = monitor.window;
    runFor(2000);
    const long long before = w.records();
    const auto start = Clock::now();
    CALLGRIND_ZERO_STATS;
    runFor(windowMs);
    CALLGRIND_DUMP_STATS_AT(dumpName);
    const double wallS = msSince(start) / 1000.0;
    std::printf("records %lld seconds %.3f\n", w.records() - before, wallS);
    std::fflush(stdout);
    w.disconnect();
    return w.errors() == 0 ? 0 : 1;
}

int instructionsBench(const std::vector<std::string>& args) {
    const double seconds = secondsOption(args, 10);
    const std::string baselinePath =
        textOption(args, "--baseline", "bench/instructions-baseline.txt");
    const std::string without = textOption(args, "--without", "");
    const double baseline = readBaseline(baselinePath);
    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    if (valgrind.isEmpty()) throw std::runtime_error("valgrind is not installed");
    QTemporaryDir out;
    if (!out.isValid()) throw std::runtime_error("no temporary folder for callgrind's output");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList windowArgs = {"--tool=callgrind",
                              "--callgrind-out-file=" + out.path() + "/cg.out",
                              QCoreApplication::applicationFilePath(),
                              "instructions-window",
                              "--seconds",
                              QString::number(seconds)};
    if (!without.empty()) windowArgs << "--without" << QString::fromStdString(without);
    child.start(valgrind, windowArgs);
    // Startup under callgrind takes a while; the window itself is --seconds.
    if (!child.waitForFinished(static_cast<int>(seconds * 1000) + 300000) ||
        child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        throw std::runtime_error("the window under callgrind failed");
    }
    long long records = 0;
    double wallS = 0;
    const QByteArray printed = child.readAllStandardOutput();
    if (std::sscanf(printed.constData(), "records %lld seconds %lf", &records, &wallS) != 2 ||
        records <= 0)
        throw std::runtime_error("the window under callgrind took no records");
    const double perRecord = dumpedInstructions(out.path()) / double(records);
    const double change = perRecord / baseline - 1;
    std::printf("instructions: %lld records in %.1f s under callgrind (%.2f/s), %.0f instructions "
                "per record, baseline %.0f (%+.1f%%)\n",
                records, wallS, double(records) / wallS, perRecord, baseline, change * 100);
    const std::string off = without.empty() ? "" : ", without " + without;
    result("8 instructions", "instructions per record at 30 ms, callgrind, all threads" + off,
           format("%.0f K (%+.1f%% of the baseline)", perRecord / 1000, change * 100),
           format("within 10%% of %.0f K (%s)", baseline / 1000, baselinePath.c_str()),
           verdict(std::fabs(change) <= 0.10));
    result("8 instructions", "instructions per record at 30 ms" + off,
           format("%.0f K", perRecord / 1000), format("<= %.0f K", goalAtMost / 1000),
           verdict(perRecord <= goalAtMost));
    return 0;
}

} // namespace bench
