#pragma once
// tavro-zedi-cli: the drive from a shell. run() is the whole program but for
// the process around it (signals, the console), so tests run it in-process.
#include "platform/Console.h"
#include "platform/Port_identity.h"
#include "wire/Procedures.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Exit statuses, as the manual lists them.
enum Exit : int {
    Exit_ok = 0,
    Exit_differs = 1, // diff found differences; write left some the drive cannot take
    Exit_usage = 2,   // bad arguments, or a file that cannot be read or written
    Exit_port = 3,    // the port cannot be opened, or vanished
    Exit_drive = 4,   // the drive did not answer, or answered wrongly
};

struct Run_options {
    // A progress line on the error stream (only where that is a terminal).
    bool Progress = false;
    // Standard output is that same terminal: monitor's rows would take the
    // progress line in among them, so it shows none then.
    bool Output_on_progress_terminal = false;
    // The port of a command given no --port (TAVRO_ZEDI_PORT); empty: none.
    std::string Default_port;
    // Where the ports' identities are read (usb:SERIAL, ports --long); tests
    // give folders and lists of their own.
    platform::Port_roots Roots;
    // How the help names ports, and whether "/?" asks for it.
    platform::Help_conventions Conventions = platform::help_conventions();
    // Called by the commands that end cleanly on Ctrl-C, SIGTERM or SIGHUP
    // (monitor) before they start; the others end as any program does.
    std::function<void()> Install_stop_handler;
    // True once such a run is asked to end.
    std::function<bool()> Stop_requested;
    // The window's clock tick; shorter only in tests that do not check pacing.
    std::chrono::milliseconds Tick{wire::Tick_ms};
};

int run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        const Run_options& Options);

} // namespace cli
