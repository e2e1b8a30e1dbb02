#pragma once
// tavro-zedi-cli: the drive from a shell. Run() is the whole program but for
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

// Exit statuses, as the manual lists them. A script tells a drift (1) from a
// port or a drive that could not be checked (3, 4), and a run cut short (5, 6)
// from one that ended.
enum Exit : int {
    Exit_ok = 0,
    Exit_differs = 1,       // diff found differences; write left some the drive cannot take
    Exit_usage = 2,         // bad arguments, a file that cannot be read or written, standard
                            // output that cannot be written (a full disk)
    Exit_port = 3,          // the port cannot be opened, or vanished
    Exit_drive = 4,         // the drive did not answer, refused, or answered wrongly
    Exit_stopped = 5,       // ended by Ctrl-C, SIGTERM or SIGHUP before its work was done
    Exit_output_closed = 6, // the reader of standard output went away: what it got is cut short
    Exit_broker = 7,        // publish: the broker refused the login, or TLS failed for good
};

struct Run_options {
    // A progress line on the error stream (only where that is a terminal).
    bool Progress = false;
    // Whether that terminal takes escape codes; without them the line is wiped with blanks.
    bool Progress_escapes = true;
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
    // Called before any command touches a port or a file, so that Ctrl-C,
    // SIGTERM and SIGHUP end every run through its own way out (the port
    // closed, no temporary file left) and a closed pipe is an error to report
    // rather than the program's end.
    std::function<void()> Install_stop_handler;
    // True once the run is asked to end.
    std::function<bool()> Stop_requested;
    // Why writing to the output stream failed, asked once it has.
    std::function<platform::Output_failure()> Why_output_failed;
    // Whether a terminal can be asked a question (tune asks before it moves the axis), and
    // the question asked there: true for yes.
    bool Can_ask = false;
    std::function<bool(const std::string& Question)> Ask;
    // The window's clock tick; shorter only in tests that do not check pacing.
    std::chrono::milliseconds Tick{wire::Tick_ms};
};

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        const Run_options& Options);

} // namespace cli
