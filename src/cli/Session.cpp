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

void Session::Pump_until(Clock::time_point Deadline, const Line_handler& Handler,
                         const std::function<bool()>& Done) {
    char Buffer[512];
    for (;;) {
        if (Stop_check_ && Stop_check_()) throw Stopped();
        if (Done && Done()) return;
        const auto Now = Clock::now();
        if (Now >= Deadline) return;
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now);
        const std::size_t N = Port_->read(Buffer, sizeof Buffer, std::min(Left, Tick_));
        Take(Buffer, N, Handler);
    }
}

void Session::Wait_ticks(int N, const Line_handler& Handler) {
    Pump_until(Clock::now() + Tick_ * wire::Ticks_of_wait(N), Handler);
}

void Session::Run(const std::vector<wire::TPaced_step>& Steps, const Line_handler& Handler) {
    for (const wire::TPaced_step& Step : Steps) {
        if (!Step.Line.empty()) Send(Step.Line);
        Wait_ticks(Step.Wait, Handler);
    }
}

std::string Session::Connect() {
    // The answers to the wake lines are only logged, as at a first connect.
    std::string Version;
    bool Asked = false;
    const Line_handler Take = [&](const std::string& Line) {
        // The last one, as the window shows it.
        if (Asked && Line.size() >= wire::Version_reply_min) Version = Line;
    };
    for (const wire::TPaced_step& Step : wire::Connect_exchange()) {
        Asked = Asked || Step.Asks_version;
        Run({Step}, Take);
    }
    return Version;
}

TSettings Session::Read_dump() {
    Wait_ticks(wire::Dump_request_wait);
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
    Wait_ticks(wire::Reply_wait, Handler);
}

std::optional<std::string> Session::Send_for_answer(const std::string& Line, int Wait, bool Extend,
                                                    const Line_handler& Others) {
    wire::TReply_wait Due;
    Due.Expect(Line.empty() ? ' ' : Line.front(), Line);
    std::optional<std::string> Answer;
    const Line_handler Take = [&](const std::string& Clean) {
        if (const auto Reply = Due.Take(Clean)) Answer = Reply->Line;
        if (Others) Others(Clean);
    };
    Send(Line);
    const auto Sent = Clock::now();
    // The reply wait in full, as the window paces it, whether or not the answer came.
    Wait_ticks(Wait, Take);
    if (!Answer && Extend)
        Pump_until(Sent + std::chrono::milliseconds(wire::Answer_bound_ms), Take,
                   [&] { return Answer.has_value(); });
    return Answer;
}

} // namespace cli
