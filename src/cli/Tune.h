#pragma once
// tavro-zedi-cli tune: the tuning workbench's sweep (src/tuning) from a shell. The drive is
// reached through a Session as every command reaches it; what the command line's other
// pieces bring (the connect, the progress line, the checked output, the operator's answer)
// comes in Tune_io, so that this file holds only what tune does.
#include "cli/Session.h"
#include "tuning/Sweep.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace cli {

struct Tune_options {
    std::string Port;
    tuning::Plan Plan;
    std::optional<std::string> Report; // the run file to write
    bool Yes = false;                  // the operator confirmed on the command line
    bool Json = false;                 // the table as JSON
};

// The words of tune made into options; a usage problem in words (empty when none).
std::string Tune_options_of(const std::string& Port, const std::optional<std::string>& Setting,
                            const std::optional<std::string>& Values,
                            const std::optional<std::string>& Moves, Tune_options& Options);

struct Tune_io {
    Tune_io(std::ostream& O, std::ostream& E) : Out(O), Err(E) {}
    std::ostream& Out;
    std::ostream& Err;
    // Opens the port and makes the connect exchange; the version line (empty without one).
    std::function<std::unique_ptr<Session>(std::string& Version)> Connect;
    std::function<void(const std::string&)> Show; // the progress line
    std::function<void()> Clear_progress;
    std::function<void()> Check_output; // throws when standard output took not all
    std::function<bool()> Stop_requested;
    // Whether there is a terminal to ask the operator on, and the question asked there
    // (true for yes).
    bool Can_ask = false;
    std::function<bool(const std::string& Question)> Ask;
};

// The exit status: 0 done and the old value read back, 4 the drive refused, faulted, was
// lost or did not take the old value back, 5 stopped, 2 a report that could not be
// written. A drive that does not answer its connect or its dump throws as every command's.
int Run_tune(const Tune_options& Options, Tune_io& Io);

} // namespace cli
