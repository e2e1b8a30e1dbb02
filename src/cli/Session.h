#pragma once
// One conversation with the drive over a serial port, paced as the window
// paces it: its waits count the window's 100 ms ticks, and what comes back is
// cut into lines at CR and cleaned as the window's intake cleans it.
#include "platform/Serial.h"
#include "wire/Procedures.h"
#include "wire/Settings_file.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// The drive did not answer, or answered what this program cannot take.
class Drive_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run ended by Ctrl-C, SIGTERM or SIGHUP (a closing console on Windows). The text says
// what the run had done when it was stopped, where the command knows more than "stopped".
class Stopped : public std::runtime_error {
public:
    explicit Stopped(const std::string& What = "stopped") : std::runtime_error(What) {}
};

class Session {
public:
    using Clock = std::chrono::steady_clock;
    using Line_handler = std::function<void(const std::string& Clean)>;

    // The window's clock tick; tests may make it shorter.
    static constexpr std::chrono::milliseconds Tick{wire::Tick_ms};

    explicit Session(std::unique_ptr<platform::Serial> Port,
                     std::chrono::milliseconds Tick_length = Tick);

    // Ends waits early (false: go on) when it returns true; checked at least
    // every tick. Waits then throw Stopped.
    void Set_stop_check(std::function<bool()> Check) { Stop_check_ = std::move(Check); }

    // Every line the drive sends, whatever the session makes of it.
    void Set_line_log(Line_handler Log) { Log_ = std::move(Log); }
    // Every line the port took, as sent (line end included).
    void Set_send_log(Line_handler Log) { Send_log_ = std::move(Log); }

    void Send(const std::string& Bytes);

    // Reads and hands on lines until Deadline, or until Done (when given)
    // holds after a line. Handler may be empty.
    void Pump_until(Clock::time_point Deadline, const Line_handler& Handler,
                    const std::function<bool()>& Done = {});
    // The window's paced wait of bound N: N+1 ticks.
    void Wait_ticks(int N, const Line_handler& Handler = {});
    // Each step's line, then its wait, the drive's lines going to Handler.
    void Run(const std::vector<wire::TPaced_step>& Steps, const Line_handler& Handler = {});

    // The connect exchange as "Connect" runs it (wire::Connect_exchange).
    // Returns the version line (clean, as the drive sent it), empty when
    // none came.
    std::string Connect();

    // The parameter dump as "Read Drive" asks for it, read strictly. Throws
    // Drive_error naming the line when the dump is cut short, silent or not
    // what the drive should send.
    TSettings Read_dump();

    // A one-letter action or any command text, sent as the window sends it
    // with polling stopped: the line, then the wait of three ticks.
    void Send_action(const std::string& Command, const Line_handler& Handler = {});

    // A command line and its answer: the first line of text the drive sends
    // after it (wire::TReply_wait), within the reply wait of bound Wait, and
    // while none has come and Extend, until wire::Answer_bound_ms after the
    // line went out. Every line meanwhile, the answer too, goes to Others.
    // Empty when no answer came: the protocol promises none.
    std::optional<std::string> Send_for_answer(const std::string& Line, int Wait, bool Extend,
                                               const Line_handler& Others = {});

    std::chrono::milliseconds Tick_length() const { return Tick_; }

private:
    void Take(const char* Bytes, std::size_t Count, const Line_handler& Handler);

    std::unique_ptr<platform::Serial> Port_;
    std::chrono::milliseconds Tick_;
    std::string Pending_; // received bytes not yet ended by CR
    std::function<bool()> Stop_check_;
    Line_handler Log_;
    Line_handler Send_log_;
};

} // namespace cli
