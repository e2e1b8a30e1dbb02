/*
 * Measures a running window and compares what it received with what the simulated drive recorded
 * sending. Gauge and IntakeLog hook into the window's timer and the port's receive callback, pass
 * each call on and restore the old handler when destroyed, so the window must outlive them. The
 * drive's chunks are cut into lines and paired in order with the received frames. A marker sent
 * last tells when earlier text has come through, and a reconnect carries the port's unfinished
 * text over to the new drive's first line.
 */
#include "faults/fault_check.h"
#include "support/cpu_time.h"

#include <algorithm>
#include <fstream>

namespace faults {

namespace {

using support::processCpuSeconds;

// Bounds generous enough for a loaded two-core machine and a sanitizer
// build; a spinning loop takes a whole core, a stalled window takes seconds,
// and a leak per line grows without end.
constexpr double maxCpuShare = 0.30;
constexpr double minTickShare = 0.80;
constexpr double maxTickGapMs = 1000;
constexpr std::size_t maxRssGrowth = std::size_t(64) << 20;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang is asked through __has_feature. That test sits
// in an #if of its own because a preprocessor without __has_feature could not parse the call, even
// behind a defined().
#define TZ_FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TZ_FAULTS_ASAN 1
#endif
#endif
#ifdef TZ_FAULTS_ASAN
// Freed blocks wait in the address sanitizer's quarantine (256 MiB unless
// ASAN_OPTIONS says otherwise) before they are reused, so resident memory
// grows by that much without any leak. The plain build checks the bound.
constexpr std::size_t allocatorSlack = std::size_t(256) << 20;
#else
constexpr std::size_t allocatorSlack = 0;
#endif

// Has to stay free of control characters: it is compared with cleaned lines, and clean would
// remove them from the received text but not from this.
const char* const endMarker = "-- end of scenario --";

// Linux gives the VmRSS figure in kB, hence the 1024. stoull skips the blanks before the number
// and stops at the unit after it. Without such a line the result is 0.
std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

QString latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Cuts to 80 bytes before making them visible, so a flood of data cannot swamp a failure message;
// the full size is added when something was cut.
std::string printable(const std::string& text) {
    std::string out = sim::visible(std::string_view(text).substr(0, 80));
    if (text.size() > 80) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace

// Drops the bytes 0 to 31 and keeps the rest. The cast matters where char is signed: a byte such
// as 0xE9 would be negative there and be dropped along with the control characters.
std::string clean(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw)
        if (static_cast<unsigned char>(c) > 31) out += c;
    return out;
}

// Splits the sent bytes at CR, across chunk borders, starting with the carried text. The chunks
// "ab" and "c\rd" give one line "abc", timed by the second chunk, which held its CR; the "d" has
// no end yet and is not returned. rawLength counts control characters but not the CR.
std::vector<SentLine> sentLines(const std::vector<sim::SentChunk>& sent,
                                const std::string& carried) {
    std::vector<SentLine> lines;
    std::string raw = carried;
    for (const sim::SentChunk& chunk : sent) {
        for (const char c : chunk.bytes) {
            if (c != '\r') {
                raw += c;
                continue;
            }
            lines.push_back({clean(raw), raw.size(), chunk.at});
            raw.clear();
        }
    }
    return lines;
}

// Provided the chunk times do not run backwards, these are the first lines of the list, so the
// count can serve as expectArrived's mustArrive. The cutoff itself is not included.
std::size_t linesEndedBefore(const std::vector<SentLine>& lines, sim::Clock::time_point cutoff) {
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const SentLine& l) { return l.end < cutoff; }));
}

// ---- Gauge ----

Gauge::Gauge(Tmain& m)
    : m_(m), old_(m.Clock->OnTimer), start_(sim::Clock::now()), lastTick_(start_),
      cpuStart_(processCpuSeconds()), rssStart_(residentBytes()), rssPeak_(rssStart_) {
    // The tick is noted before the window's own handler runs, so time spent in that handler counts
    // towards the next gap. The lambda keeps this, so the Gauge must stay where it was built.
    m.Clock->OnTimer = [this](QObject* sender) {
        tick();
        if (old_) old_(sender);
    };
}

// Puts back the handler found at the start. If several hooks are stacked on the Clock they must go
// in reverse order, or an older one would be cut off or a dead one restored.
Gauge::~Gauge() {
    m_.Clock->OnTimer = old_;
}

void Gauge::tick() {
    const auto now = sim::Clock::now();
    maxGapMs_ = std::max(maxGapMs_, rig::msBetween(lastTick_, now));
    lastTick_ = now;
    ++ticks_;
    rssPeak_ = std::max(rssPeak_, residentBytes());
}

void Gauge::expectHealthy() const {
    const auto now = sim::Clock::now();
    const double wallMs = rig::msBetween(start_, now);
    const double cpu = processCpuSeconds() - cpuStart_;
    // Counts the time since the last tick as well: a Clock that has stopped for good makes no
    // further tick to record its gap.
    const double gapMs = std::max(maxGapMs_, rig::msBetween(lastTick_, now));
    EXPECT_LT(cpu, maxCpuShare * wallMs / 1000)
        << "CPU " << cpu << " s over " << wallMs / 1000 << " s of wall time";
    // Reckoned at one tick per 100 ms. Over 10 s that is 100 ticks, of which 80 percent less one,
    // 79, are enough; the one taken off allows for a tick not yet due in a short run.
    EXPECT_GE(ticks_, int(minTickShare * wallMs / 100) - 1)
        << "Clock ticked " << ticks_ << " times in " << wallMs << " ms";
    EXPECT_LT(gapMs, maxTickGapMs) << "the Clock stood still for " << gapMs << " ms";
    const std::size_t peak = std::max(rssPeak_, residentBytes());
    ::testing::Test::RecordProperty("wall_ms", int(wallMs));
    ::testing::Test::RecordProperty("process_cpu_ms", int(cpu * 1000));
    ::testing::Test::RecordProperty("clock_ticks", ticks_);
    ::testing::Test::RecordProperty("max_tick_gap_ms", int(gapMs));
    ::testing::Test::RecordProperty("rss_growth_kib",
                                    int((peak - std::min(peak, rssStart_)) >> 10));
    // The limit is 64 MiB in a plain build and 64 + 256 = 320 MiB under the address sanitizer.
    EXPECT_LT(peak - std::min(peak, rssStart_), maxRssGrowth + allocatorSlack)
        << "resident memory grew from " << (rssStart_ >> 10) << " KiB to " << (peak >> 10)
        << " KiB";
}

// ---- IntakeLog ----

IntakeLog::IntakeLog(Tmain& m) : m_(m), inner_(m.ComPort1->GetReceiveCallBack()) {
    // Lines already in the box come first, so that expectTerminal can compare the whole box and
    // not just what arrived since.
    for (const QString& line : m.Memo1->lines())
        shown_.push_back(line);
    m.ComPort1->SetReceiveCallBack([this](const std::string& data) {
        // Both counts are taken before inner_ runs, because it adds the line and may empty the box
        // first.
        const int rowsBefore = m_.Memo1->lineCount();
        const qsizetype linesBefore = m_.Memo1->lines().size();
        frames_.push_back(data);
        shown_.push_back(latin1(clean(data)));
        inner_(data);
        const QStringList after = m_.Memo1->lines();
        // A box with more than 500 rows is emptied before the next line goes in. At 500 rows a
        // line makes it 501; at 501 the box starts again with that line alone, and boxStart_ then
        // points to it in shown_.
        const bool emptied = rowsBefore > 500;
        if (emptied) {
            boxStart_ = shown_.size() - 1;
            ++emptied_;
        }
        const qsizetype expected = emptied ? 1 : linesBefore + 1;
        // Breaks are only noted here, ten at most, and reported by expectTerminal, so one early
        // slip does not bury the log under a message for every later line.
        if ((after.size() != expected || after.isEmpty() || after.back() != shown_.back()) &&
            ruleBreaks_.size() < 10) {
            ruleBreaks_.push_back("line " + std::to_string(frames_.size()) + " \"" +
                                  printable(data) + "\": " + std::to_string(rowsBefore) +
                                  " rows and " + std::to_string(linesBefore) + " lines before, " +
                                  std::to_string(after.size()) + " lines after");
        }
    });
}

IntakeLog::~IntakeLog() {
    m_.ComPort1->SetReceiveCallBack(inner_);
}

// Searches from the newest frame back, as the text waited for is usually the latest. The whole
// cleaned line has to match, not a part of it.
bool IntakeLog::saw(std::string_view text) const {
    return std::any_of(frames_.rbegin(), frames_.rend(),
                       [&](const std::string& f) { return clean(f) == text; });
}

// Pairs frames from firstFrame on with the sent lines by position, so sent must begin with the
// line that made that frame. Between mustArrive and the number sent, any count will do, as the
// last lines may still be under way.
void IntakeLog::expectArrived(std::size_t firstFrame, const std::vector<SentLine>& sent,
                              std::size_t mustArrive) const {
    ASSERT_LE(firstFrame, frames_.size());
    const std::size_t got = frames_.size() - firstFrame;
    EXPECT_LE(got, sent.size()) << "more lines arrived than the drive sent";
    EXPECT_GE(got, mustArrive) << "lines the drive wrote well before never arrived";
    for (std::size_t i = 0; i < std::min(got, sent.size()); ++i) {
        const std::string& frame = frames_[firstFrame + i];
        const SentLine& line = sent[i];
        const std::string text = clean(frame);
        // A frame holds exactly one CR, at its end. A line longer than the port's buffer limit may
        // have lost its beginning, so there the frame need only match the end of what was sent:
        // for "abcdef", "def" would pass and "abc" would not. Shorter lines must match in full.
        const bool ok =
            !frame.empty() && frame.back() == '\r' && frame.find('\r') == frame.size() - 1 &&
            (line.rawLength > TComPort::RxBufferLimit
                 ? line.clean.size() >= text.size() &&
                       line.clean.compare(line.clean.size() - text.size(), text.size(), text) == 0
                 : text == line.clean);
        if (!ok) {
            ADD_FAILURE() << "line " << i << " arrived as \"" << printable(frame)
                          << "\", the drive sent \"" << printable(line.clean) << "\"";
            // Stops at the first mismatch: after a lost or split line every later pair would be
            // shifted and fail as well.
            return;
        }
    }
}

void IntakeLog::expectTerminal() const {
    for (const std::string& text : ruleBreaks_)
        ADD_FAILURE() << "terminal box broke its 501-line rule at " << text;
    const QStringList box = m_.Memo1->lines();
    EXPECT_LE(box.size(), 501);
    // What the box should hold now: the lines since it was last emptied, or everything from the
    // start if it never was.
    const std::vector<QString> expected(shown_.begin() + qsizetype(boxStart_), shown_.end());
    ASSERT_EQ(std::size_t(box.size()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (box[qsizetype(i)] != expected[i]) {
            ADD_FAILURE() << "terminal row " << i << " holds \""
                          << printable(box[qsizetype(i)].toLatin1().toStdString())
                          << "\", expected \"" << printable(expected[i].toLatin1().toStdString())
                          << "\"";
            return;
        }
    }
}

// Returns how many lines the drive sent up to and including the marker, ready to be used as
// mustArrive. The search runs from the back so that the latest marker counts when there are
// several.
std::size_t finishWithMarker(rig::WindowRig& r, IntakeLog& log) {
    // The leading CR ends whatever unterminated text went before.
    r.drive->sendRaw(std::string("\r") + endMarker + "\r");
    EXPECT_TRUE(rig::pumpUntil([&] { return log.saw(endMarker); }, 20000))
        << "the marker line never arrived";
    const std::vector<SentLine> lines = sentLines(r.drive->recording().sent);
    for (std::size_t i = lines.size(); i > 0; --i)
        if (lines[i - 1].clean == endMarker) return i;
    ADD_FAILURE() << "the drive's recording holds no marker line";
    return lines.size();
}

std::unique_ptr<sim::Drive> reconnectToNewDrive(rig::WindowRig& r, IntakeLog& log) {
    Tmain& m = *r.main;
    // Built while the old drive still has its pty, so the two are sure to have different device
    // paths.
    auto fresh = std::make_unique<sim::Drive>(rig::fastDrive());
    m.Cloze->click();
    EXPECT_FALSE(m.ComPort1->Active());
    EXPECT_TRUE(m.Open->isEnabled());
    EXPECT_TRUE(m.cbPorts->isEnabled());

    // Text the port held without a terminator leads the new drive's first line.
    const std::string carried = m.ComPort1->RxBuffer();
    // Taken before the port is reopened, so it is the index of the first frame that comes from the
    // new drive.
    const std::size_t firstFrame = log.frames().size();
    m.cbPorts->setItems({QString::fromStdString(fresh->devicePath())});
    m.cbPorts->setItemIndex(0);
    // The old drive is kept alive and handed to the caller, whose recording of what was sent
    // before the change can still be read.
    std::unique_ptr<sim::Drive> old = std::move(r.drive);
    r.drive = std::move(fresh);

    m.Open->click();
    EXPECT_TRUE(m.ComPort1->Active());
    EXPECT_TRUE(r.waitLines(3));
    EXPECT_EQ(r.drive->recording().receivedBytes(), " \n\r \n\rv\n\r");
    EXPECT_EQ(m.Comm_Status->caption(), "Connected ok");
    EXPECT_EQ(m.Version_lab->caption(), "Dunex Firmware    2.10 sim");

    // The new drive has answered all three lines: each answer has arrived.
    const std::vector<SentLine> lines = sentLines(r.drive->recording().sent, carried);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(rig::pumpUntil([&] { return log.frames().size() >= firstFrame + lines.size(); }));
    // Each of the three lines must have arrived here, and the first is expected to begin with the
    // carried text.
    log.expectArrived(firstFrame, lines, lines.size());
    return old;
}

} // namespace faults
