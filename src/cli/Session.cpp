#include "cli/Session.h"

#include "wire/Dump.h"
#include "wire/Lines.h"

#include <algorithm>

namespace cli {

namespace {

// How long after the dump request its lines may take: ten lines are some
// 130 ms at 9600 baud; the rest is room for a slow drive. The window holds
// its polls back for as long.
constexpr std::chrono::milliseconds Dump_wait{2000};

} // namespace

Session::Session(std::unique_ptr<platform::Serial> Port, std::chrono::milliseconds Tick_length)
    : Port_(std::move(Port)), Tick_(Tick_length) {}

void Session::Send(const std::string& Bytes) {
    Port_->write(Bytes);
    if (Send_log_) Send_log_(Bytes);
}

void Session::Take(const char* Bytes, std::size_t Count, const Line_handler& Handler) {
    for (std::size_t I = 0; I < Count; ++I) {
        Pending_ += Bytes[I];
        if (Bytes[I] != '\r') continue;
        const std::string Clean = wire::Clean_line(Pending_);
        Pending_.clear();
        if (Log_) Log_(Clean);
        if (Handler) Handler(Clean);
    }
    // A line without its CR is kept to 64 KiB, as the window's framing keeps it.
    if (Pending_.size() > 64 * 1024) Pending_.erase(0, Pending_.size() - 64 * 1024);
}

void Session::Pump_until(Clock::time_point Deadline, const Line_handler& Handler) {
    char Buffer[512];
    for (;;) {
        if (Stop_check_ && Stop_check_()) throw Stopped();
        const auto Now = Clock::now();
        if (Now >= Deadline) return;
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now);
        const std::size_t N = Port_->read(Buffer, sizeof Buffer, std::min(Left, Tick_));
        Take(Buffer, N, Handler);
    }
}

void Session::Wait_ticks(int N, const Line_handler& Handler) {
    Pump_until(Clock::now() + Tick_ * (N + 1), Handler);
}

std::string Session::Connect() {
    // The answers to the wake lines are only logged, as at a first connect.
    Wait_ticks(5);
    Send(wire::Wake_line);
    Wait_ticks(4);
    Send(wire::Wake_line);
    Wait_ticks(4);
    std::string Version;
    Send(wire::Version_query);
    Wait_ticks(5, [&Version](const std::string& Line) {
        if (Line.size() >= 2) Version = Line; // the last one, as the window shows it
    });
    return Version;
}

TSettings Session::Read_dump() {
    Wait_ticks(2);
    Send(wire::Dump_request);
    wire::Dump_reader Dump;
    const auto Deadline = Clock::now() + Dump_wait;
    char Buffer[512];
    const Line_handler Handler = [&Dump](const std::string& Line) { Dump.Take(Line); };
    while (!Dump.Complete() && !Dump.Failed()) {
        if (Stop_check_ && Stop_check_()) throw Stopped();
        const auto Now = Clock::now();
        if (Now >= Deadline) break;
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now);
        Take(Buffer, Port_->read(Buffer, sizeof Buffer, std::min(Left, Tick_)), Handler);
    }
    if (Dump.Failed())
        throw Drive_error("the drive's parameter dump is not readable: " + Dump.Error());
    if (Dump.Lines() == 0)
        throw Drive_error("the drive did not answer the parameter dump request (\"1\")");
    if (!Dump.Complete())
        throw Drive_error("the drive's parameter dump ended after " + std::to_string(Dump.Lines()) +
                          " of " + std::to_string(wire::Dump_lines) + " lines");
    return Dump.Settings();
}

void Session::Send_action(const std::string& Command, const Line_handler& Handler) {
    Send(wire::Command_line(Command));
    Wait_ticks(2, Handler);
}

std::vector<Set_command> Plan_update(const TSettings& Drive, const TSettings& File) {
    // The order in which loading a file marks them in the window: threshold,
    // correction speed, current, then error limit and time allowed. The idle
    // code has no set command.
    const Set_command All[] = {
        {'t', File.Threshold, "threshold"},
        {'l', File.Correction_speed, "correction_speed"},
        {'c', File.Current_code, "current_code"},
        {'e', File.Error_limit, "error_limit"},
        {'q', File.Time_allowed, "time_allowed_ms"},
    };
    const int32_t Held[] = {Drive.Threshold, Drive.Correction_speed, Drive.Current_code,
                            Drive.Error_limit, Drive.Time_allowed};
    std::vector<Set_command> Sets;
    for (std::size_t K = 0; K < std::size(All); ++K)
        if (All[K].Value != Held[K]) Sets.push_back(All[K]);
    return Sets;
}

std::vector<std::string> Update_lines(const std::vector<Set_command>& Sets,
                                      const std::string& Config_bits) {
    std::vector<std::string> Lines{wire::Empty_line};
    for (const Set_command& Set : Sets)
        Lines.push_back(wire::Set_command(Set.Letter, Set.Value));
    Lines.push_back(wire::Flags_command(Config_bits));
    return Lines;
}

} // namespace cli
