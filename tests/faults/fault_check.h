#pragma once
// What every fault scenario must keep, whatever the drive does: the process
// does not spin, its memory stays bounded, the window keeps handling events,
// and every complete line that arrived is in the terminal box, in order.
#include "support/window_rig.h"

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

// A received line as the intake makes it: the bytes 0..31 dropped.
std::string clean(std::string_view raw);

// One complete line the drive sent.
struct SentLine {
    std::string clean;
    std::size_t rawLength = 0;  // bytes before its CR
    sim::Clock::time_point end; // when the drive wrote its CR
};

// The complete lines of what the drive wrote, cut at CR. `carried` is text
// the port still held from an earlier connection: it leads the first line.
std::vector<SentLine> sentLines(const std::vector<sim::SentChunk>& sent,
                                const std::string& carried = {});

// How many of the lines the drive wrote before `cutoff`: those must have
// arrived even if the drive vanished afterwards.
std::size_t linesEndedBefore(const std::vector<SentLine>& lines, sim::Clock::time_point cutoff);

// CPU time, resident memory and the Clock's ticks from construction on.
// Hooks the window's Clock (restored on destruction).
class Gauge {
public:
    explicit Gauge(Tmain& m);
    ~Gauge();
    Gauge(const Gauge&) = delete;
    Gauge& operator=(const Gauge&) = delete;

    // No spinning (CPU well below one core), memory bounded, and the Clock
    // ticked on time all along.
    void expectHealthy() const;
    int ticks() const { return ticks_; }

private:
    void tick();

    Tmain& m_;
    vcl::NotifyEvent old_;
    sim::Clock::time_point start_;
    sim::Clock::time_point lastTick_;
    double cpuStart_ = 0;
    std::size_t rssStart_ = 0;
    std::size_t rssPeak_ = 0;
    double maxGapMs_ = 0;
    int ticks_ = 0;
};

// Every frame the port hands to the intake, and what the terminal box did
// with it: at each line the box must be emptied exactly when it held more
// than 500 rows. Hooks the port's callback (restored on destruction).
class IntakeLog {
public:
    explicit IntakeLog(Tmain& m);
    ~IntakeLog();
    IntakeLog(const IntakeLog&) = delete;
    IntakeLog& operator=(const IntakeLog&) = delete;

    const std::vector<std::string>& frames() const { return frames_; }
    // Some frame, cleaned, equals text.
    bool saw(std::string_view text) const;
    // How often the box was emptied before a line.
    int emptied() const { return emptied_; }

    // The frames from `firstFrame` on are the drive's lines in order, and
    // at least the first `mustArrive` of them came. A line that went past
    // the port's limit without a terminator may arrive as its tail.
    void expectArrived(std::size_t firstFrame, const std::vector<SentLine>& sent,
                       std::size_t mustArrive) const;
    // The box holds exactly what it was given since it was last emptied,
    // at most 501 lines, and was emptied only when it held more than 500 rows.
    void expectTerminal() const;

private:
    Tmain& m_;
    TReceiveProc inner_;
    std::vector<std::string> frames_;
    std::vector<QString> shown_; // the box's lines at the start, then every line given to it
    std::size_t boxStart_ = 0;   // index in shown_ of the box's first line
    std::vector<std::string> ruleBreaks_;
    int emptied_ = 0;
};

// Sends a marker line after everything the drive has queued and waits for
// it: whatever the drive wrote before it has then arrived. Returns how many
// of the drive's lines end at the marker.
std::size_t finishWithMarker(rig::WindowRig& r, IntakeLog& log);

// After a hang-up: "Disconnect", a new drive in the port list, "Connect".
// The connect's lines must reach the new drive, its version reply must show
// and every line it sent must arrive. The old drive is handed back, for
// checks the caller still wants to make.
std::unique_ptr<sim::Drive> reconnectToNewDrive(rig::WindowRig& r, IntakeLog& log);

} // namespace faults
