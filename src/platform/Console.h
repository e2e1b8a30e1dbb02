#pragma once
// What a command-line program needs to know of the console it runs in.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// True when standard error is a terminal (a progress line is shown only there).
bool stderr_is_terminal() noexcept;
// True when standard input is a terminal: an operator there can be asked a question.
bool stdin_is_terminal() noexcept;
// True when standard output goes to the very terminal standard error shows
// on: a progress line there would land among the output's own lines.
bool stdout_on_stderr_terminal() noexcept;
// An environment variable's value in UTF-8; none when it is not set.
std::optional<std::string> environment(const char* name);

// How this platform's users name a port and set a variable, for the help's
// examples, and whether "/?" asks for help there (Windows' own way).
struct Help_conventions {
    std::string example_port;      // "/dev/ttyUSB0", "COM5"
    std::string stable_words;      // what names a port whatever its number, in words
    std::string port_words;        // what a port is, in the help's words
    std::string set_port_variable; // a line setting TAVRO_ZEDI_PORT before the command
    bool slash_help = false;
};
Help_conventions help_conventions();
// Makes the terminal of standard error take the escape codes a progress line uses to wipe
// itself (a Windows console takes them once asked, where it can); false where it cannot.
bool stderr_takes_escapes() noexcept;

// Why writing to standard output failed.
struct Output_failure {
    bool reader_gone = false; // a pipe whose reader has gone away (`| head`, a dropped session)
    bool stopped = false;     // a write that was waiting was ended by a stop (Ctrl-C)
    std::string reason;       // the system's words; empty while no write has failed
};
// Standard output, byte for byte (no newline translation on Windows), written with the
// system's own call: a failed write fails the stream at once, and output_failure() says why.
// A closed pipe is a failure with its reason, never the end of the program (SIGPIPE is
// ignored by install_stop_handler).
std::ostream& standard_output();
Output_failure output_failure();

// The program's arguments after its name, in UTF-8 (on Windows from the wide command line,
// so that a file name in any script arrives whole, whatever the system's code page).
std::vector<std::string> arguments(int argc, char** argv);

// A window program started from a console writes its usage and messages there: on Windows,
// where a window program (no console of its own) has none, it attaches to the console it was
// started from, unless its output already goes somewhere (a pipe, a file). Elsewhere nothing.
void attach_parent_console();

} // namespace platform
