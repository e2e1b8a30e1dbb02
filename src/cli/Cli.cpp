#include "cli/Cli.h"

#include "cli/Complete.h"
#include "cli/Json.h"
#include "cli/Poller.h"
#include "cli/Ports.h"
#include "cli/Publish.h"
#include "cli/Session.h"
#include "cli/Tune.h"
#include "platform/Files.h"
#include "platform/Serial.h"
#include "recording/Head.h"
#include "recording/Writer.h"
#include "wire/Lines.h"
#include "wire/Monitor_csv.h"
#include "wire/Monitor_record.h"
#include "wire/Settings_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

namespace cli {

namespace {

const char Program[] = "tavro-zedi-cli";

// Settings files are a few hundred bytes; the reader's bound keeps a wrong pick out.
constexpr std::size_t Max_settings_file = Settings_max_size;

// The command line itself is wrong. run answers it with the message and a hint to the matching
// --help text.
class Usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file named on the command line cannot be read, is no settings file, or
// cannot be written.
class File_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Differences the run found or left.
class Differs : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output took not every byte: its reader went away (a closed pipe),
// or the system refused the write (a full disk).
class Output_error : public std::runtime_error {
public:
    Output_error(bool Reader_gone, const std::string& What)
        : std::runtime_error(What), Reader_gone(Reader_gone) {}
    bool Reader_gone;
    bool Stopped = false; // a write held back by a full pipe, ended by a stop
};

// The exit statuses listed at the end describe the catch clauses in run and have to change
// together with them.
const char Main_usage[] = R"(Usage: tavro-zedi-cli COMMAND [options]

Talks to one closed-loop stepper drive over a serial port as the window of
Tavro Zedi does, without a display: for scripts, and shells reached over SSH.

Commands:
  ports [--long] [--json]          the serial ports that can be opened now
  info --port DEV [--json]         connect and print the firmware version line
  read --port DEV [-o FILE] [--json]
                                   the drive's settings, as a settings file
  diff --port DEV FILE [--json]    the drive's settings against FILE's
  write --port DEV FILE [--burn] [--dry-run] [--verbose]
                                   the settings of FILE into the drive
  monitor --port DEV [--interval MS] [--for SECONDS] [--csv FILE]
                                   the monitor record, one CSV row per record
  send --port DEV LINE [--wait MS] one command line and the drive's answer
  publish --port DEV --broker URL --name NAME [options]
                                   the drive's state to an MQTT broker, until
                                   stopped (not in the Windows program)
  enable|disable|reset|burn --port DEV
                                   an action as the window's buttons send it
  jog forward|reverse --port DEV   one jog, as "Fwd" or "Rev"
  tune --port DEV --setting NAME --values V1,V2,... [--moves N] [--report FILE]
       [--yes] [--json]            a sweep of one setting: step tests, figures,
                                   a recommendation; the old value put back
  help [COMMAND]                   this text, or what COMMAND --help says

DEV is the drive's port:
  @PORT_WORDS@,
  or usb:SERIAL, the port of the USB adapter with that serial number (ports
  --long shows it).
A command given no --port takes the port the environment variable
TAVRO_ZEDI_PORT names.

Options:
  --help      this text; COMMAND --help says more about one command@SLASH_HELP@
  --version   the program's version

Examples:
  tavro-zedi-cli ports --long
  tavro-zedi-cli read --port @PORT@ -o axis1.txt
  tavro-zedi-cli write --port usb:A10K3Z axis1.txt --burn
  @SET_PORT@
  tavro-zedi-cli diff axis1.txt

Exit status: 0 success, 1 differences found, 2 usage or file error (also
standard output that cannot be written), 3 port error, 4 the drive did not
answer, refused or answered wrongly, 5 stopped (Ctrl-C, SIGTERM, SIGHUP) before
the work was done, 6 standard output closed by its reader (the output is cut
short), 7 the broker refused publish's login or TLS.
)";

// One command: its help, and what its command line may hold. Dispatch parses
// by it, and the shell's completion offers what it lists.
struct Command_info {
    const char* Name;
    const char* Usage;
    std::vector<std::string> Value_options; // an option with a value: --port DEV
    std::vector<std::string> Flags;         // an option alone: --burn
    std::vector<std::string> Words;         // the words it takes, where they are few
};

const std::vector<std::string> Port_option{"--port"};

const Command_info Commands[] = {
    {"ports",
     R"(Usage: tavro-zedi-cli ports [--long] [--json]

Prints the serial ports the window would list, one per line: those that exist
and can be opened now (a port in use by another program is left out).
On Windows: every COM port the system has, in use or not.

  --long   every port the system has, in use or not, with what tells it from
           the others: whether it is free;
           @STABLE_WORDS@;
           the USB vendor and product, ids and names; the serial number (the
           usb:SERIAL that picks it for --port) and the interface
  --json   the same as one JSON object (the keys: man tavro-zedi-cli)
)",
     {},
     {"--long", "--json"},
     {}},
    {"info",
     R"(Usage: tavro-zedi-cli info --port DEV [--json]

Connects as "Connect" does (two wake lines and the version query, with the
window's waits) and prints the firmware version line the drive answers.

  --port DEV   the drive's port (default: TAVRO_ZEDI_PORT)
  --json       the port, the line and the firmware as the window shows it, as
               one JSON object
)",
     Port_option,
     {"--json"},
     {}},
    {"read",
     R"(Usage: tavro-zedi-cli read --port DEV [-o FILE] [--json]

Reads the parameter dump as "Read Drive" does and writes the drive's settings
in the settings file format, the file "Save settings" writes.

  --port DEV          the drive's port (default: TAVRO_ZEDI_PORT)
  -o, --output FILE   write FILE (replaced whole, or left as it was) instead of
                      standard output
  --json              the settings as one JSON object, keyed by the settings
                      file's names, with the port and the firmware
)",
     {"--port", "--output"},
     {"--json"},
     {}},
    {"diff",
     R"(Usage: tavro-zedi-cli diff --port DEV FILE [--json]

Reads the drive and shows each setting with the drive's value and FILE's.
Exit status 0 when they agree, 1 when they differ.

  --port DEV   the drive's port (default: TAVRO_ZEDI_PORT)
  --json       each setting's two values as one JSON object
)",
     Port_option,
     {"--json"},
     {}},
    {"write",
     R"(Usage: tavro-zedi-cli write --port DEV FILE [--burn] [--dry-run] [--verbose]

Reads the drive, then sends what the window sends after "Load settings" and
"Update Drive": the values that differ, then the configuration flags, at the
window's pace, each answer read: a refusal (?range 1-9999) stops the write
there, before the flags. Then reads the drive again and fails unless it holds
FILE's values; --burn stores them only then. The idle code has no set
command: a difference in it is reported and gives exit status 1.

  --port DEV   the drive's port (default: TAVRO_ZEDI_PORT)
  --burn       then store the values in the drive, as "Burn to Drive" does
  --dry-run    read the drive and print the lines that would be sent, each
               with what it changes ("threshold 10 -> 20: t20"); send nothing
               else
  --verbose    print each line as it is sent, then what the write came to
               ("2 values written, flags sent, read back and equal, stored")
)",
     Port_option,
     {"--burn", "--dry-run", "--verbose"},
     {}},
    {"monitor",
     R"(Usage: tavro-zedi-cli monitor --port DEV [--interval MS] [--for SECONDS] [--csv FILE]

Polls the monitor record as the window's monitor does (one poll outstanding,
given up after five ticks) and writes one CSV row per record with the columns
of the window's recording (the header with the first). Before the header, as
the window's recording, notes ("# " lines) name the port, the firmware line and
the drive's settings, read first as "Read Drive" reads them. Ends on Ctrl-C,
SIGTERM, SIGHUP or after --for, with a summary on standard error; a run that
took no record exits with status 4.

  --port DEV        the drive's port (default: TAVRO_ZEDI_PORT)
  --interval MS     the poll interval, 30 to 80 ms (50)
  --for SECONDS     end after this long (a decimal number: 10, 2.5)
  --csv FILE        write the rows to FILE instead of standard output: they go
                    to FILE.partial while recording and get FILE's name at the
                    end; rows once written are never deleted, and an older FILE
                    is replaced only by a run that took a record

On a terminal, a line on standard error counts the records, unless the rows go
to that same terminal.
)",
     {"--port", "--interval", "--for", "--csv"},
     {},
     {}},
    {"send",
     R"(Usage: tavro-zedi-cli send --port DEV LINE [--wait MS]

Sends one command line as the terminal's "Send" does and prints the lines the
drive answers within the wait (bytes outside printable ASCII as \xHH, a
backslash doubled).

  --port DEV   the drive's port (default: TAVRO_ZEDI_PORT)
  --wait MS    how long to take answers, 0 to 60000 ms (1000)
)",
     {"--port", "--wait"},
     {},
     {}},
    {"publish",
     R"(Usage: tavro-zedi-cli publish --port DEV --broker URL --name NAME [options]

Connects to the drive as monitor does, reads its settings, polls it, and
publishes to an MQTT broker under tavro-zedi/NAME/ until Ctrl-C, SIGTERM or
SIGHUP: status (retained: "online" once the drive answered, "offline" at the
end and as the broker's last will when the program or its network dies),
settings (retained JSON), monitor (JSON, one a second: records, polls given
up, counts, following error now, peak and RMS) and, with --records, record
(JSON, every record). It subscribes to nothing: nothing the broker carries
reaches the drive. A lost broker is tried again with growing waits while the
monitor goes on. Not in the Windows program.

  --port DEV              the serial device or a link to it
  --broker URL            mqtt://HOST[:PORT] (port 1883) or mqtts://HOST[:PORT]
                          (TLS, port 8883)
  --name NAME             the drive's name in the topics: A-Z a-z 0-9 _ -
  --interval MS           the poll interval, 30 to 80 ms (50)
  --user USER             log in to the broker as USER
  --password-file FILE    the password: the first line of FILE (never on the
                          command line); over mqtt:// only to this machine
  --insecure              send the password over mqtt:// to another host
  --cafile FILE           mqtts: the CA of the broker's certificate (else the
                          system's CAs)
  --cert FILE, --key FILE mqtts: a client certificate and its key (no passphrase)
  --records               publish every record too (QoS 0, not kept while the
                          broker is away)
  --discovery             Home Assistant discovery (retained, under
                          homeassistant/): one device "Tavro Zedi NAME"
  --prom FILE             the figures in Prometheus' text format, replaced every
                          ten seconds (for node_exporter's text file collector)

Exit status: 0 stopped, 2 usage or file error, 3 port error, 4 the drive did
not answer, 7 the broker refused the login, or TLS failed (certificate).
)",
     {"--port", "--broker", "--name", "--interval", "--user", "--password-file", "--cafile",
      "--cert", "--key", "--prom"},
     {"--insecure", "--records", "--discovery"},
     {}},
    {"enable",
     R"(Usage: tavro-zedi-cli enable --port DEV

Sends "Enable Drive" (E) and prints what the drive answers.
A refusal (?fault: reset first) gives exit status 4.
)",
     Port_option,
     {},
     {}},
    {"disable",
     R"(Usage: tavro-zedi-cli disable --port DEV

Sends "Disable Drive" (D) and prints what the drive answers.
A refusal (?fault: reset first) gives exit status 4.
)",
     Port_option,
     {},
     {}},
    {"reset",
     R"(Usage: tavro-zedi-cli reset --port DEV

Sends "Reset Drive" (x) and prints what the drive answers.
A refusal (?fault: reset first) gives exit status 4.
)",
     Port_option,
     {},
     {}},
    {"burn",
     R"(Usage: tavro-zedi-cli burn --port DEV

Sends "Burn to Drive" (s): the drive stores the values it holds now.
A refusal (?disabled) gives exit status 4.
)",
     Port_option,
     {},
     {}},
    {"jog",
     R"(Usage: tavro-zedi-cli jog forward|reverse --port DEV

Sends "Fwd" (F) or "Rev" (B): one jog of the motor.
A refusal (?disabled) gives exit status 4.
)",
     Port_option,
     {},
     {"forward", "reverse"}},
    {"tune",
     R"(Usage: tavro-zedi-cli tune --port DEV --setting NAME --values V1,V2,... [--moves N]
                         [--report FILE] [--yes] [--json]

The tuning assistant's sweep. Connects, reads the drive (its loop must be
closed), asks whether the axis may turn (on the terminal; --yes for a script),
then for each value: sends it as "Update Drive" does and runs a step test, N
pairs of jogs (forward, back; one turn each) with the monitor at its fastest,
every record kept. Prints per value the moves' peak and RMS following error,
overshoot and settling (median and spread; spikes left out and named), then
the recommended value and why. At the end, and after any early end, the value
the drive held before is sent back and checked by a read. Nothing is ever
stored in the drive. Exit status 0 when done and the old value is back, 4 when
the drive refused, faulted (a following error beyond its error limit), did
not move or was lost, or did not take the old value back, 5 when stopped
(Ctrl-C; the old value goes back first), 2 for a usage error or a report that
could not be written.

  --port DEV         the serial device or a link to it
  --setting NAME     correction_speed (150 to 600) or threshold (0 to 200)
  --values LIST      2 to 8 values, comma-separated, in the order they are tried
  --moves N          pairs of jogs per value, 1 to 10 (3)
  --report FILE      the run as one file: the settings, every record of every
                     value, the figures; File > "Open recording..." opens it
  --yes              the axis may turn: do not ask
  --json             the figures and the recommendation as JSON
)",
     {"--port", "--setting", "--values", "--moves", "--report"},
     {"--yes", "--json"},
     {}},
    {"help",
     R"(Usage: tavro-zedi-cli help [COMMAND]

Prints the program's help, or with COMMAND what COMMAND --help prints.
)",
     {},
     {},
     {}},
};

// The name has to match exactly; abbreviations and other letter cases give nullptr.
const Command_info* Find_command(const std::string& Name) {
    for (const Command_info& C : Commands)
        if (Name == C.Name) return &C;
    return nullptr;
}

// The command table as the shell's completion reads it.
std::vector<TCommand_words> Command_words() {
    std::vector<TCommand_words> Words;
    for (const Command_info& C : Commands)
        Words.push_back({C.Name, C.Value_options, C.Flags, C.Words});
    return Words;
}

// A help text with this platform's port names and ways put in.
std::string Help_text(std::string Text, const platform::Help_conventions& Conventions) {
    const std::pair<std::string, std::string> Fields[] = {
        {"@PORT_WORDS@", Conventions.port_words},
        {"@PORT@", Conventions.example_port},
        {"@STABLE_WORDS@", Conventions.stable_words},
        {"@SET_PORT@", Conventions.set_port_variable},
        {"@SLASH_HELP@", Conventions.slash_help ? "\n  /?          the same as --help" : ""},
    };
    for (const auto& [Field, Value] : Fields)
        for (std::size_t At = Text.find(Field); At != std::string::npos;
             At = Text.find(Field, At + Value.size()))
            Text.replace(At, Field.size(), Value);
    return Text;
}

// The command line of one command: its options and its other words.
struct Parsed {
    // Keyed by the long option with its dashes, such as "--port". The short -o is stored as
    // "--output".
    std::map<std::string, std::string> Values;
    std::vector<std::string> Flags;
    std::vector<std::string> Words;
    bool Help = false;

    bool Has(const std::string& Flag) const {
        return std::find(Flags.begin(), Flags.end(), Flag) != Flags.end();
    }
    // Tells an option that was not given (nullopt) from one given with an empty value, as in
    // "--csv=". Callers check for the empty value themselves.
    std::optional<std::string> Value(const std::string& Name) const {
        const auto At = Values.find(Name);
        if (At == Values.end()) return std::nullopt;
        return At->second;
    }
};

// Sorts the arguments into options with values, flags and plain words, using the two lists of
// names that the command allows. Both "--wait 500" and "--wait=500" work, and options and words
// may be mixed in any order. Whether the words and values make sense is left to the command.
Parsed Parse(const std::string& Command, const std::vector<std::string>& Args,
             const std::vector<std::string>& Value_options,
             const std::vector<std::string>& Flag_options) {
    Parsed P;
    bool Options_end = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        std::string Arg = Args[I];
        // A lone "-" counts as a word, being shorter than two characters. Anything longer that
        // starts with a dash is taken for an option, so a LINE or FILE like that must follow "--".
        if (Options_end || Arg.size() < 2 || Arg[0] != '-') {
            P.Words.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            Options_end = true;
            continue;
        }
        if (Arg == "--help" || Arg == "-h") {
            // Parsing goes on after --help, so an unknown option in the same line is still an
            // error.
            P.Help = true;
            continue;
        }
        if (Arg == "-o") Arg = "--output";
        std::optional<std::string> Inline;
        // The split is at the first '=', so the value may contain more of them: "--csv=a=b" gives
        // the value "a=b". Only options with two dashes are split.
        if (const std::size_t Eq = Arg.find('=');
            Arg.starts_with("--") && Eq != std::string::npos) {
            Inline = Arg.substr(Eq + 1);
            Arg.resize(Eq);
        }
        if (std::find(Value_options.begin(), Value_options.end(), Arg) != Value_options.end()) {
            // A second value would silently replace the first, so it is refused. A repeated flag
            // changes nothing and is let through.
            if (P.Values.count(Arg)) throw Usage_error(Arg + " is given twice");
            if (Inline) {
                P.Values[Arg] = *Inline;
            } else {
                if (I + 1 >= Args.size()) throw Usage_error(Arg + " needs a value");
                // The next argument is taken as the value whatever it looks like, even with a
                // leading dash, and the index moves on so that it is not parsed again.
                P.Values[Arg] = Args[++I];
            }
        } else if (std::find(Flag_options.begin(), Flag_options.end(), Arg) != Flag_options.end()) {
            if (Inline) throw Usage_error(Arg + " takes no value");
            P.Flags.push_back(Arg);
        } else {
            // Names the argument as it was typed, because Arg may have been shortened or replaced
            // above.
            throw Usage_error("unknown option " + Args[I] + " for " + Command);
        }
    }
    return P;
}

// A whole number within [Min, Max], or a usage error naming the option.
int64_t Whole(const std::string& Option, const std::string& Text, int64_t Min, int64_t Max) {
    errno = 0;
    char* End = nullptr;
    const long long Value = std::strtoll(Text.c_str(), &End, 10);
    // End must reach the end of the text, so "50ms" is refused. The test of the first character
    // shuts out the leading blanks and plus sign that strtoll would accept, while errno catches
    // numbers too large for long long.
    if (Text.empty() || End != Text.c_str() + Text.size() || errno != 0 || Value < Min ||
        Value > Max || !(std::isdigit(static_cast<unsigned char>(Text[0])) || Text[0] == '-'))
        throw Usage_error(Option + " takes a whole number from " + std::to_string(Min) + " to " +
                          std::to_string(Max) + ", not \"" + Text + "\"");
    return Value;
}

// A decimal number of seconds ("10", "2.5", ".5"), as the manual says: strtod
// alone would also take "0x2" and "5e1".
double Seconds(const std::string& Option, const std::string& Text) {
    const std::size_t Point = Text.find('.');
    const bool Decimal =
        Text.find_first_not_of("0123456789.") == std::string::npos &&
        (Point == std::string::npos || Text.find('.', Point + 1) == std::string::npos) &&
        Text.find_first_of("0123456789") != std::string::npos;
    errno = 0;
    const double Value = Decimal ? std::strtod(Text.c_str(), nullptr) : 0.0;
    constexpr double Longest = 366.0 * 24 * 3600;
    if (!Decimal || errno != 0 || !std::isfinite(Value) || Value <= 0 || Value > Longest)
        throw Usage_error(Option + " takes a number of seconds above 0, not \"" + Text + "\"");
    return Value;
}

std::string Required_port(const Parsed& P) {
    const auto Port = P.Value("--port");
    if (!Port || Port->empty())
        throw Usage_error("--port DEV is required (or a port in TAVRO_ZEDI_PORT)");
    return *Port;
}

void No_words(const Parsed& P, const std::string& Command) {
    // Only the first surplus word is named in the message.
    if (!P.Words.empty()) throw Usage_error(Command + " takes no argument \"" + P.Words[0] + "\"");
}

using wire::Visible;

// A file or port name in a message: quoted where its own colon would run into
// the message's ("COM6:: ...").
std::string Named(const std::string& Name) {
    if (!Name.empty() && Name.back() == ':') return '"' + Name + '"';
    return Name;
}

// The settings in FILE, or a File_error with the file, the line and the reason.
TSettings Load_file(const std::string& Path) {
    std::string Text;
    try {
        Text = platform::read_file(Path, Max_settings_file);
    } catch (const std::runtime_error& Error) {
        throw File_error("cannot read " + Named(Path) + ": " + Error.what());
    }
    TSettings Settings;
    TSettings_error Error;
    if (!Parse_settings(Text, Settings, Error))
        throw File_error(Path + (Error.Line > 0 ? ":" + std::to_string(Error.Line) : "") + ": " +
                         Error.Reason);
    return Settings;
}

// A progress line on the error stream, kept to one line and wiped at the end:
// with the terminal's erase code where it takes escape codes, with blanks over
// the last text where it does not (a Windows console without its virtual
// terminal mode would show the code as text).
class Progress {
public:
    Progress(std::ostream& Err, const Run_options& Options)
        : Err_(Err), On_(Options.Progress), Escapes_(Options.Progress_escapes) {}
    ~Progress() { Clear(); }
    void Show(const std::string& Text) {
        if (!On_) return;
        Err_ << '\r' << Text;
        if (Escapes_)
            Err_ << "\x1b[K";
        else if (Text.size() < Shown_)
            Err_ << std::string(Shown_ - Text.size(), ' ');
        Err_ << std::flush;
        Shown_ = std::max<std::size_t>(Text.size(), 1);
    }
    void Clear() {
        if (Shown_ == 0) return;
        if (Escapes_)
            Err_ << "\r\x1b[K";
        else
            Err_ << '\r' << std::string(Shown_, ' ') << '\r';
        Err_ << std::flush;
        Shown_ = 0;
    }

private:
    std::ostream& Err_;
    bool On_;
    bool Escapes_;
    std::size_t Shown_ = 0; // the width of the text shown; 0: nothing shown
};

struct Context {
    std::ostream& Out;
    std::ostream& Err;
    const Run_options& Options;
    // Every line the port took in this run, for the message of a run cut short.
    std::vector<std::string> Sent;
};

// What is wrong with standard output, once it has failed.
Output_error Output_failure_of(Context& C) {
    platform::Output_failure Why;
    if (C.Options.Why_output_failed) Why = C.Options.Why_output_failed();
    if (Why.reason.empty()) Why.reason = "an input/output error";
    if (Why.reader_gone)
        return Output_error(true, "standard output was closed by its reader (" + Why.reason +
                                      "): what it got is cut short");
    Output_error Failed(false, "cannot write standard output: " + Why.reason);
    Failed.Stopped = Why.stopped;
    return Failed;
}

// Every write to standard output is checked with its flush: a full disk or a
// reader gone must not end in a success.
void Check_output(Context& C) {
    C.Out.flush();
    if (C.Out) return;
    const Output_error Failed = Output_failure_of(C);
    if (Failed.Stopped) throw Stopped();
    throw Failed;
}

void Emit(Context& C, const std::string& Text) {
    C.Out << Text;
    Check_output(C);
}

// A line sent, as a message names it.
std::string Sent_name(const std::string& Line) {
    if (Line == wire::Wake_line) return "a wake line";
    if (Line == wire::Version_query) return "the version query (v)";
    if (Line == wire::Dump_request) return "the dump request (1)";
    if (Line == wire::Empty_line) return "the empty line";
    if (Line == wire::Monitor_poll) return "a poll (m)";
    std::string Text = Line;
    if (Text.ends_with(wire::Line_end)) Text.resize(Text.size() - wire::Line_end.size());
    return Visible(Text);
}

// What a stopped run had sent, for its message.
std::string Stopped_message(const Context& C) {
    if (C.Sent.empty()) return "stopped before anything was sent to the drive";
    std::string Text = "stopped; sent before the stop: ";
    bool Queries_only = true;
    for (std::size_t K = 0; K < C.Sent.size(); ++K) {
        const std::string& Line = C.Sent[K];
        Text += (K ? ", " : "") + Sent_name(Line);
        Queries_only = Queries_only && (Line == wire::Wake_line || Line == wire::Version_query ||
                                        Line == wire::Dump_request || Line == wire::Monitor_poll);
    }
    if (Queries_only) Text += " (queries only: nothing in the drive was changed)";
    return Text;
}

// An open port with the connect exchange done.
struct Connected {
    std::unique_ptr<Session> Link;
    std::string Version;
    // The port as given, and the device a usb:SERIAL named (as given else).
    std::string Port, Device;
    std::string Port_shown() const { return Device == Port ? Port : Port + " (" + Device + ")"; }
};

Connected Connect(const std::string& Port, Context& C, Progress& Shown) {
    Connected Result;
    Result.Port = Port;
    Result.Device = platform::resolve_port(Port, C.Options.Roots);
    Shown.Show("Connecting to " + Result.Port_shown() + "...");
    Result.Link = std::make_unique<Session>(platform::Serial::open(Result.Device), C.Options.Tick);
    if (C.Options.Stop_requested) Result.Link->Set_stop_check(C.Options.Stop_requested);
    Result.Link->Set_send_log([&C](const std::string& Line) { C.Sent.push_back(Line); });
    Result.Version = Result.Link->Connect();
    // No version reply: no drive is known to be there, whatever the command
    // would send (a wrong port, a drive off, another baud rate).
    if (Result.Version.empty())
        throw Drive_error("the drive did not answer the version query (\"v\")");
    return Result;
}

// The keys every --json of a drive begins with: the port, the version line
// and the firmware caption as a settings file notes it.
void Json_drive(TJson_writer& J, const Connected& Drive) {
    J.Key("port");
    J.String(Drive.Port);
    J.Key("device");
    J.String(Drive.Device);
    J.Key("version_line");
    J.String_or_null(Drive.Version);
    J.Key("firmware");
    J.String_or_null(wire::Firmware_note(wire::Firmware_caption(Drive.Version)));
}

int Info(const Parsed& P, Context& C) {
    No_words(P, "info");
    const std::string Port = Required_port(P);
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    Shown.Clear();
    if (P.Has("--json")) {
        TJson_writer J;
        J.Begin_object();
        Json_drive(J, Drive);
        J.End_object();
        Emit(C, J.Text());
        return Exit_ok;
    }
    Emit(C, Visible(Drive.Version) + '\n');
    return Exit_ok;
}

// Every setting of a file, as text, in the file's order.
std::vector<std::pair<std::string, std::string>> Setting_texts(const TSettings& S) {
    // Settings_values pairs each name with a pointer to a member of TSettings, so S.*V.Field reads
    // the field that belongs to the name.
    std::vector<std::pair<std::string, std::string>> Rows;
    for (const TSetting_value& V : Settings_values)
        Rows.emplace_back(V.Name, std::to_string(S.*V.Field));
    // A flag missing from a short Config_bits is shown as '0'. The number and order of rows are
    // thus the same for every TSettings, and Diff and Write rely on that when they compare two
    // lists by index.
    for (std::size_t K = 0; K < std::size(Settings_flag_names); ++K)
        Rows.emplace_back(Settings_flag_names[K],
                          std::string(1, K < S.Config_bits.size() ? S.Config_bits[K] : '0'));
    return Rows;
}

// Used by Read and Diff, and twice by Write, before and after the update.
TSettings Read_drive(Session& Link, Progress& Shown) {
    Shown.Show("Reading parameters...");
    return Link.Read_dump();
}

int Read(const Parsed& P, Context& C) {
    No_words(P, "read");
    const std::string Port = Required_port(P);
    const auto Output = P.Value("--output");
    if (Output && Output->empty()) throw Usage_error("-o needs a file name");
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    const TSettings Settings = Read_drive(*Drive.Link, Shown);
    Shown.Clear();

    TSettings_notes Notes;
    const auto Now = std::chrono::system_clock::now();
    const int64_t Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count();
    const int32_t Offset = Local_utc_offset_s(std::chrono::system_clock::to_time_t(Now));
    std::string Saved = Iso_time_ms(Ms - Ms % 1000, Offset);
    Saved.erase(19, 4); // whole seconds, as the window notes them
    Notes.Saved_at = Saved;
    Notes.Port = Drive.Port_shown() + " (connected)";
    Notes.Firmware = wire::Firmware_note(wire::Firmware_caption(Drive.Version));
    std::string Text;
    if (P.Has("--json")) {
        TJson_writer J;
        J.Begin_object();
        Json_drive(J, Drive);
        J.Key("read_at");
        J.String(Saved);
        J.Key("settings");
        J.Begin_object();
        for (const auto& [Name, Value] : Setting_texts(Settings)) {
            J.Key(Name);
            J.Number_text(Value);
        }
        J.End_object();
        J.End_object();
        Text = J.Text();
    } else {
        Text = Format_settings(Settings, Notes);
    }
    // A stop asked for by now ends the run here; once the file is begun it is
    // finished, so that no temporary file is left beside it.
    if (C.Options.Stop_requested && C.Options.Stop_requested()) throw Stopped();
    if (!Output) {
        Emit(C, Text);
        return Exit_ok;
    }
    try {
        platform::write_file_atomic(*Output, Text);
    } catch (const std::runtime_error& Error) {
        throw File_error("settings not saved to " + Named(*Output) + ": " + Error.what() +
                         " (a file already there is unchanged)");
    }
    return Exit_ok;
}

int Diff(const Parsed& P, Context& C) {
    if (P.Words.size() != 1) throw Usage_error("diff takes one FILE");
    const std::string Port = Required_port(P);
    const TSettings File = Load_file(P.Words[0]);
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    const TSettings Held = Read_drive(*Drive.Link, Shown);
    Shown.Clear();

    const auto Drive_rows = Setting_texts(Held);
    const auto File_rows = Setting_texts(File);
    bool Differ = false;
    for (std::size_t K = 0; K < Drive_rows.size(); ++K)
        Differ = Differ || Drive_rows[K].second != File_rows[K].second;
    if (P.Has("--json")) {
        TJson_writer J;
        J.Begin_object();
        Json_drive(J, Drive);
        J.Key("file");
        J.String(P.Words[0]);
        J.Key("same");
        J.Boolean(!Differ);
        J.Key("settings");
        J.Begin_object();
        for (std::size_t K = 0; K < Drive_rows.size(); ++K) {
            J.Key(Drive_rows[K].first);
            J.Begin_object();
            J.Key("drive");
            J.Number_text(Drive_rows[K].second);
            J.Key("file");
            J.Number_text(File_rows[K].second);
            J.Key("same");
            J.Boolean(Drive_rows[K].second == File_rows[K].second);
            J.End_object();
        }
        J.End_object();
        J.End_object();
        Emit(C, J.Text());
        return Differ ? Exit_differs : Exit_ok;
    }
    C.Out << std::left << std::setw(24) << "setting" << std::right << std::setw(12) << "drive"
          << std::setw(12) << "file" << '\n';
    for (std::size_t K = 0; K < Drive_rows.size(); ++K) {
        const bool Same = Drive_rows[K].second == File_rows[K].second;
        C.Out << std::left << std::setw(24) << Drive_rows[K].first << std::right << std::setw(12)
              << Drive_rows[K].second << std::setw(12) << File_rows[K].second
              << (Same ? "" : "  differs") << '\n';
    }
    Check_output(C);
    return Differ ? Exit_differs : Exit_ok;
}

// The lines of an update, each with what it changes: what --dry-run prints,
// and --verbose once they are sent.
std::vector<std::string> Named_update(const TSettings& Held, const TSettings& File,
                                      const std::vector<wire::TSet_value>& Sets, bool Burn) {
    auto Shown = [](const std::string& Line) {
        return Visible(Line.ends_with(wire::Line_end)
                           ? Line.substr(0, Line.size() - wire::Line_end.size())
                           : Line);
    };
    std::vector<std::string> Lines{"empty line (an update begins with it)"};
    for (const wire::TSet_value& Set : Sets) {
        int32_t Was = 0;
        for (const TSetting_value& V : Settings_values)
            if (V.Letter == Set.Letter) Was = Held.*V.Field;
        Lines.push_back(std::string(Set.Setting) + " " + std::to_string(Was) + " -> " +
                        std::to_string(Set.Value) + ": " +
                        Shown(wire::Set_command(Set.Letter, Set.Value)));
    }
    Lines.push_back("flags " +
                    (Held.Config_bits == File.Config_bits
                         ? File.Config_bits + " (as the drive holds them; always sent)"
                         : Held.Config_bits + " -> " + File.Config_bits) +
                    ": " + Shown(wire::Flags_command(File.Config_bits)));
    if (Burn)
        Lines.push_back("store: " + Shown(wire::Command_line(std::string(1, wire::Store_letter))));
    return Lines;
}

int Write(const Parsed& P, Context& C) {
    if (P.Words.size() != 1) throw Usage_error("write takes one FILE");
    const std::string Port = Required_port(P);
    const bool Burn = P.Has("--burn");
    const bool Dry = P.Has("--dry-run");
    const bool Verbose = P.Has("--verbose");
    const TSettings File = Load_file(P.Words[0]);
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    Session& Link = *Drive.Link;
    const TSettings Held = Read_drive(Link, Shown);
    const std::vector<wire::TSet_value> Sets = wire::Plan_update(Held, File);
    const std::vector<wire::TPaced_step> Update = wire::Update_exchange(Sets, File.Config_bits);
    const std::vector<std::string> Named = Named_update(Held, File, Sets, Burn);

    if (Dry) {
        Shown.Clear();
        for (const std::string& Line : Named)
            C.Out << Line << '\n';
        Check_output(C);
        return Exit_ok;
    }

    // What went out, for the message of a write cut short or refused.
    std::vector<std::string> To_send; // the set commands and the flags, as the drive gets them
    for (const wire::TPaced_step& Step : Update)
        if (!Step.Line.empty() && Step.Line != wire::Empty_line) To_send.push_back(Step.Line);
    // What the port took of them, from the run's log of lines sent: a line
    // counts once it went out, whatever came after.
    const std::size_t Log_start = C.Sent.size();
    const std::string Store = wire::Command_line(std::string(1, wire::Store_letter));
    auto Account = [&]() {
        std::size_t Sent = 0;
        bool Store_sent = false;
        for (std::size_t K = Log_start; K < C.Sent.size(); ++K) {
            if (Sent < To_send.size() && C.Sent[K] == To_send[Sent]) ++Sent;
            if (Sent == To_send.size() && C.Sent[K] == Store) Store_sent = true;
        }
        std::string Text;
        auto List = [&](std::size_t From, std::size_t To) {
            std::string Names;
            for (std::size_t K = From; K < To; ++K)
                Names += (K > From ? ", " : "") + Sent_name(To_send[K]);
            return Names;
        };
        Text += Sent == 0 ? "no value was sent" : "sent: " + List(0, Sent);
        if (Sent < To_send.size()) Text += "; not sent: " + List(Sent, To_send.size());
        Text += Store_sent ? "; the store (s) was sent" : "; nothing was stored";
        return Text;
    };
    // A line's setting as a message names it.
    auto Setting_of = [&](const std::string& Line) -> std::string {
        for (const wire::TSet_value& Set : Sets)
            if (wire::Set_command(Set.Letter, Set.Value) == Line)
                return std::string(Set.Setting) + " = " + std::to_string(Set.Value);
        return "the configuration flags " + File.Config_bits;
    };

    try {
        // As "Update Drive", each set command's answer read: a refusal stops
        // the update there. A drive that let one go unanswered for the whole
        // bound answers none: the others keep the window's pace.
        Shown.Show("Writing parameters...");
        bool Answers = true;
        for (const wire::TPaced_step& Step : Update) {
            if (Step.Line.empty() || Step.Line == wire::Empty_line) {
                if (!Step.Line.empty()) Link.Send(Step.Line);
                Link.Wait_ticks(Step.Wait);
                continue;
            }
            const std::optional<std::string> Answer =
                Link.Send_for_answer(Step.Line, Step.Wait, Answers);
            if (!Answer) Answers = false;
            if (Answer && wire::Is_refusal(*Answer))
                throw Drive_error("the drive refused " + Setting_of(Step.Line) + " (\"" +
                                  Visible(*Answer) + "\"); " + Account());
        }
        if (Verbose) {
            Shown.Clear();
            for (const std::string& Line : Named)
                if (!Line.starts_with("store: ")) C.Out << "sent " << Line << '\n';
            Check_output(C);
        }

        // Stored only what the drive is seen to hold: a value refused without
        // a word, or a digit lost on the line, must not be kept.
        const TSettings After = Read_drive(Link, Shown);
        TSettings Expected = File;
        Expected.Idle_code = After.Idle_code; // not written: reported on its own below
        if (!(After == Expected)) {
            Shown.Clear();
            std::string Which;
            const auto Got = Setting_texts(After);
            const auto Wanted = Setting_texts(Expected);
            for (std::size_t K = 0; K < Got.size(); ++K)
                if (Got[K].second != Wanted[K].second)
                    Which += (Which.empty() ? "" : ", ") + Got[K].first + " " + Got[K].second +
                             " (sent " + Wanted[K].second + ")";
            throw Drive_error("the drive does not hold the written values: " + Which +
                              (Burn ? "; nothing was stored" : ""));
        }
        if (Burn) {
            Shown.Show("Storing parameters...");
            const std::optional<std::string> Answer =
                Link.Send_for_answer(Store, wire::Reply_wait, true);
            Shown.Clear();
            if (Answer && wire::Is_refusal(*Answer))
                throw Drive_error("the drive refused the store (s): \"" + Visible(*Answer) +
                                  "\"; the values are written, not stored");
            if (!Answer) C.Err << Program << ": the drive did not confirm the store (s)\n";
            if (Verbose) Emit(C, "sent " + Named.back() + '\n');
        }
        Shown.Clear();
        if (Verbose)
            Emit(C, std::to_string(Sets.size()) + (Sets.size() == 1 ? " value" : " values") +
                        " written, flags sent, read back and equal" +
                        (Burn ? ", stored" : ", not stored (--burn stores them)") + "\n");
        if (After.Idle_code != File.Idle_code)
            throw Differs("the drive holds the file's values but idle_code " +
                          std::to_string(After.Idle_code) + " (the file's is " +
                          std::to_string(File.Idle_code) +
                          "): the drive takes no command for it from this program");
    } catch (const Stopped&) {
        throw Stopped("stopped; " + Account());
    } catch (const platform::Port_error& Lost) {
        throw platform::Port_error(Lost.kind(), Lost.what() + std::string("; ") + Account());
    }
    return Exit_ok;
}

// The drive's answer to an action or a command line: a refusal (a line
// beginning with '?') fails the run; no answer is no failure, the protocol
// promising none, but is told.
void Judge_answer(const std::optional<std::string>& Answer, const std::string& What, Context& C) {
    if (!Answer)
        C.Err << Program << ": the drive did not confirm " << What << '\n';
    else if (wire::Is_refusal(*Answer))
        throw Drive_error("the drive refused " + What + ": \"" + Visible(*Answer) + "\"");
}

// The drive's lines as they come, one per line on the output (empty lines
// left out, its bytes escaped: a terminal is shown no code it would act on),
// but for a refusing answer, which goes to the error stream with the failure.
Session::Line_handler Print_but_refusal(Context& C) {
    return [&C, First = true](const std::string& Line) mutable {
        if (Line.empty()) return;
        const bool Refusing = First && wire::Is_refusal(Line);
        First = false;
        if (!Refusing) Emit(C, Visible(Line) + '\n');
    };
}

int Send(const Parsed& P, Context& C) {
    if (P.Words.size() != 1) throw Usage_error("send takes one LINE (quote it when it has blanks)");
    const std::string Port = Required_port(P);
    const std::string& Text = P.Words[0];
    // One line means one command: a line end or another control character
    // inside it would make it several, or something the terminal cannot type.
    for (const char Ch : Text)
        if (static_cast<unsigned char>(Ch) < 32 || Ch == 127)
            throw Usage_error("LINE holds a control character; send one command line at a time");
    const int64_t Wait_ms =
        P.Value("--wait") ? Whole("--wait", *P.Value("--wait"), 0, 60000) : 1000;
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    Shown.Clear();
    // Every line within the wait is printed; the first is the answer.
    wire::TReply_wait Due;
    Due.Expect(Text.empty() ? ' ' : Text.front(), Text);
    std::optional<std::string> Answer;
    const Session::Line_handler Print = Print_but_refusal(C);
    Drive.Link->Send(wire::Command_line(Text));
    Drive.Link->Pump_until(Session::Clock::now() + std::chrono::milliseconds(Wait_ms),
                           [&](const std::string& Line) {
                               if (const auto Reply = Due.Take(Line)) Answer = Reply->Line;
                               Print(Line);
                           });
    if (!Answer)
        C.Err << Program << ": the drive sent no answer within " << Wait_ms << " ms\n";
    else
        Judge_answer(Answer, "\"" + Visible(Text) + "\"", C);
    return Exit_ok;
}

int Action(const std::string& Command, char Letter, const Parsed& P, Context& C) {
    No_words(P, Command);
    const std::string Port = Required_port(P);
    Progress Shown(C.Err, C.Options);
    const Connected Drive = Connect(Port, C, Shown);
    Shown.Clear();
    // As the window's button: the line, its reply wait, the drive's lines
    // meanwhile printed; a slow answer waited for up to the bound.
    const std::optional<std::string> Answer = Drive.Link->Send_for_answer(
        wire::Command_line(std::string(1, Letter)), wire::Reply_wait, true, Print_but_refusal(C));
    Judge_answer(Answer, Command + " (" + std::string(1, Letter) + ")", C);
    return Exit_ok;
}

// What monitor was asked to do, checked before the drive is touched.
struct Monitor_options {
    std::string Port;
    std::chrono::milliseconds Interval{50};
    // How long; without --for until stopped. A flag and a number rather than
    // std::optional, which GCC 12 takes for read uninitialised once the
    // deadline is inlined (-Wmaybe-uninitialized).
    bool For = false;
    double For_s = 0;
    std::optional<std::string> Csv;
};

Monitor_options Monitor_options_of(const Parsed& P) {
    No_words(P, "monitor");
    Monitor_options O;
    O.Port = Required_port(P);
    if (const auto Interval = P.Value("--interval"))
        O.Interval = std::chrono::milliseconds(Whole("--interval", *Interval, 30, 80));
    O.For = P.Value("--for").has_value();
    if (O.For) O.For_s = Seconds("--for", *P.Value("--for"));
    O.Csv = P.Value("--csv");
    if (O.Csv && O.Csv->empty()) throw Usage_error("--csv needs a file name");
    return O;
}

// The rows' way out: the file of --csv, opened now so that a file that cannot
// be written fails before the drive is touched, or standard output.
std::unique_ptr<recording::Writer> Open_log(const Monitor_options& O, Context& C) {
    if (!O.Csv) return recording::Writer::toStream(C.Out);
    try {
        return recording::Writer::toFile(*O.Csv);
    } catch (const std::runtime_error& Error) {
        throw File_error("cannot record to " + Named(*O.Csv) + ": " + Error.what());
    }
}

struct Monitor_counts {
    int64_t Records = 0;
    int64_t Given_up = 0;
    int64_t Polls = 0;
};

// As "Start" (cli::Poller): each record taken becomes a row at once. Ends
// after --for, when the log takes no more, or by Stopped.
void Poll_monitor(Session& Link, recording::Writer& Log, const Monitor_options& O, Progress& Shown,
                  Monitor_counts& Counts) {
    Poller Poll(Link, O.Interval);
    const auto Start = Session::Clock::now();
    const auto End = O.For ? Start + std::chrono::duration_cast<Session::Clock::duration>(
                                         std::chrono::duration<double>(O.For_s))
                           : Session::Clock::time_point::max();
    auto Next_progress = Start + std::chrono::seconds(1);
    Shown.Show("Monitor running");
    Poll.Run_until(
        End,
        [&](const Poller::Taken& Taken) {
            Log.add(Taken.Row);
            Log.flush();
            ++Counts.Records;
        },
        [&] { ++Counts.Given_up; },
        [&] {
            Counts.Polls = Poll.Polls();
            if (Session::Clock::now() >= Next_progress) {
                Shown.Show("Monitor running: " + std::to_string(Counts.Records) + " records");
                Next_progress += std::chrono::seconds(1);
            }
            return !Log.ended();
        });
    Counts.Polls = Poll.Polls();
}

// Ends the log whatever ended the run, says what the run came to, and gives
// what is wrong with the file: the rows got their name, or stay in the
// .partial file, a run that took none left an older file as it was, and the
// reason is told.
std::string End_monitor(recording::Writer& Log, const Monitor_options& O, Context& C,
                        const Monitor_counts& Counts, const std::string& Reason) {
    Log.finish();
    std::string Problem;
    if (O.Csv) {
        for (const std::string& Warning : Log.warnings())
            C.Err << Program << ": warning: " << Named(*O.Csv) << ": " << Warning << '\n';
        if (!Log.nameError().empty())
            Problem = Log.nameError() +
                      (Log.savedPath().empty() && Counts.Records > 0 ? "; no row was kept" : "");
    }
    C.Err << Program << ": monitor: " << Counts.Records << " records, " << Counts.Given_up
          << " polls given up" << (Reason.empty() ? "" : " (" + Reason + ")") << '\n';
    return Problem;
}

// The port, the firmware line and the drive's settings, read as "Read Drive" reads them; a
// drive whose dump cannot be read is monitored all the same, its settings not named.
recording::MadeWith Made_with(Session& Link, const std::string& Port, const std::string& Version,
                              Context& C) {
    recording::MadeWith Made;
    Made.port = Port;
    Made.firmware = wire::Firmware_note(wire::Firmware_caption(Version));
    try {
        Made.settings = Link.Read_dump();
        Made.hasSettings = true;
        Made.sources.fill(recording::Source::Read);
        Made.flagSources.fill(recording::Source::Read);
    } catch (const Drive_error& Error) {
        C.Err << Program
              << ": monitor: the drive's settings are not named in the rows' head: " << Error.what()
              << '\n';
    }
    return Made;
}

int Monitor(const Parsed& P, Context& C) {
    const Monitor_options O = Monitor_options_of(P);
    const std::unique_ptr<recording::Writer> Log = Open_log(O, C);

    // The counter only where it does not land among the rows.
    Run_options Counter = C.Options;
    Counter.Progress = C.Options.Progress && (O.Csv || !C.Options.Output_on_progress_terminal);
    Progress Shown(C.Err, Counter);
    Monitor_counts Counts;
    bool Connected_now = false;
    std::string Reason;
    try {
        Connected Drive = Connect(O.Port, C, Shown);
        Connected_now = true;
        // The header goes out with the first row: a run that takes none
        // writes nothing, so it replaces no older file. Before it, what the
        // rows are made with, as the window's recording names it.
        Log->start(recording::headOf(Made_with(*Drive.Link, O.Port, Drive.Version, C)));
        Poll_monitor(*Drive.Link, *Log, O, Shown, Counts);
    } catch (const Stopped&) {
        Reason = Connected_now ? "stopped" : "stopped during the connect";
    } catch (...) {
        Shown.Clear();
        const std::string Problem = End_monitor(*Log, O, C, Counts, {});
        if (!Problem.empty()) C.Err << Program << ": " << Named(*O.Csv) << ": " << Problem << '\n';
        throw;
    }
    Shown.Clear();
    // Standard output that took no more: its reader gone, or the system's refusal.
    std::optional<Output_error> Output_failed;
    if (!O.Csv && !Log->writeError().empty()) Output_failed = Output_failure_of(C);
    if (Output_failed && Output_failed->Stopped) Reason = "stopped";
    const bool Reader_gone = Output_failed && Output_failed->Reader_gone;
    const std::string Problem =
        End_monitor(*Log, O, C, Counts, Reader_gone ? "its output closed" : Reason);
    auto Tell_problem = [&] {
        if (!Problem.empty()) C.Err << Program << ": " << Named(*O.Csv) << ": " << Problem << '\n';
    };
    if (!Connected_now) {
        Tell_problem();
        throw Stopped(Stopped_message(C));
    }
    if (Output_failed && !Output_failed->Stopped) throw *Output_failed;
    if (O.Csv && !Log->writeError().empty()) {
        // The reason once: a file removed meanwhile fails the write and the end alike.
        const std::string& Failed = Log->writeError();
        std::string Text = "cannot write " + Named(*O.Csv) + ": " + Failed;
        if (Problem.starts_with(Failed))
            Text += Problem.substr(Failed.size());
        else if (!Problem.empty())
            Text += "; " + Problem;
        throw File_error(Text);
    }
    if (Counts.Records == 0) {
        Tell_problem();
        // Stopped before a poll could be given up: nothing is known of the drive yet.
        if (!Reason.empty() && Counts.Given_up == 0)
            throw Stopped("stopped before the first monitor record came");
        throw Drive_error("the drive sent no monitor record: " + std::to_string(Counts.Polls) +
                          " polls sent, " + std::to_string(Counts.Given_up) + " given up");
    }
    if (!Problem.empty()) throw File_error(Named(*O.Csv) + ": " + Problem);
    return Exit_ok;
}

// tune's own work is in Tune.cpp; here the pieces every command shares.
int Tune(const Parsed& P, Context& C) {
    No_words(P, "tune");
    Tune_options O;
    if (const std::string Problem = Tune_options_of(Required_port(P), P.Value("--setting"),
                                                    P.Value("--values"), P.Value("--moves"), O);
        !Problem.empty())
        throw Usage_error(Problem);
    O.Report = P.Value("--report");
    if (O.Report && O.Report->empty()) throw Usage_error("--report needs a file name");
    O.Yes = P.Has("--yes");
    O.Json = P.Has("--json");
    Progress Shown(C.Err, C.Options);
    Tune_io Io(C.Out, C.Err);
    Io.Connect = [&](std::string& Version) {
        Connected Drive = Connect(O.Port, C, Shown);
        Version = Drive.Version;
        return std::move(Drive.Link);
    };
    Io.Show = [&Shown](const std::string& Text) { Shown.Show(Text); };
    Io.Clear_progress = [&Shown] { Shown.Clear(); };
    Io.Check_output = [&C] { Check_output(C); };
    Io.Stop_requested = C.Options.Stop_requested;
    Io.Can_ask = C.Options.Can_ask;
    Io.Ask = C.Options.Ask;
    return Run_tune(O, Io);
}

int Ports(const Parsed& P, Context& C) {
    No_words(P, "ports");
    if (P.Has("--json") || P.Has("--long")) {
        const auto Ports = platform::describe_ports(true, C.Options.Roots);
        Emit(C, P.Has("--json") ? Ports_json(Ports) : Ports_long_text(Ports));
        return Exit_ok;
    }
    for (const std::string& Name : platform::list_ports())
        C.Out << Name << '\n';
    Check_output(C);
    return Exit_ok;
}

int Help(const Parsed& P, Context& C) {
    if (P.Words.empty()) return C.Out << Help_text(Main_usage, C.Options.Conventions), Exit_ok;
    if (P.Words.size() > 1) throw Usage_error("help takes one COMMAND");
    const Command_info* Entry = Find_command(P.Words[0]);
    if (!Entry) throw Usage_error("unknown command \"" + P.Words[0] + "\"");
    C.Out << Help_text(Entry->Usage, C.Options.Conventions);
    return Exit_ok;
}

int Publish_command(const Parsed& P, Context& C) {
    No_words(P, "publish");
    Publish_args Args;
    // usb:SERIAL as the adapter's stable name, which the wait for its return follows.
    Args.Port = platform::resolve_port(Required_port(P), C.Options.Roots);
    const auto Required = [&](const char* Option, const char* What) {
        const auto Value = P.Value(Option);
        if (!Value || Value->empty())
            throw Usage_error(std::string(Option) + " " + What + " is required");
        return *Value;
    };
    Args.Broker = Required("--broker", "URL");
    Args.Name = Required("--name", "NAME");
    if (P.Value("--interval"))
        Args.Interval_ms = int(Whole("--interval", *P.Value("--interval"), 30, 80));
    Args.User = P.Value("--user").value_or("");
    Args.Password_file = P.Value("--password-file").value_or("");
    Args.Ca_file = P.Value("--cafile").value_or("");
    Args.Cert_file = P.Value("--cert").value_or("");
    Args.Key_file = P.Value("--key").value_or("");
    Args.Prom_file = P.Value("--prom").value_or("");
    for (const char* Option :
         {"--user", "--password-file", "--cafile", "--cert", "--key", "--prom"})
        if (P.Value(Option) && P.Value(Option)->empty())
            throw Usage_error(std::string(Option) + " needs a value");
    Args.Insecure = P.Has("--insecure");
    Args.Records = P.Has("--records");
    Args.Discovery = P.Has("--discovery");
    return Publish(Args, C.Err, C.Options);
}

int Dispatch(const std::string& Command, const std::vector<std::string>& Rest, Context& C) {
    // Before any port or file is opened: every way out then closes the port
    // and removes a temporary file, whatever signal ends the run.
    if (C.Options.Install_stop_handler) C.Options.Install_stop_handler();
    const Command_info& Entry = *Find_command(Command);
    Parsed P = Parse(Command, Rest, Entry.Value_options, Entry.Flags);
    if (P.Help) return C.Out << Help_text(Entry.Usage, C.Options.Conventions), Exit_ok;
    // The port of the environment, for a command that takes one and was given none.
    const bool Takes_port = std::find(Entry.Value_options.begin(), Entry.Value_options.end(),
                                      "--port") != Entry.Value_options.end();
    if (Takes_port && !P.Value("--port") && !C.Options.Default_port.empty())
        P.Values["--port"] = C.Options.Default_port;

    if (Command == "ports") return Ports(P, C);
    if (Command == "help") return Help(P, C);

    if (Command == "info") return Info(P, C);
    if (Command == "read") return Read(P, C);
    if (Command == "diff") return Diff(P, C);
    if (Command == "write") return Write(P, C);
    if (Command == "monitor") return Monitor(P, C);
    if (Command == "send") return Send(P, C);
    if (Command == "tune") return Tune(P, C);
    if (Command == "publish") return Publish_command(P, C);
    if (Command == "enable") return Action(Command, wire::Enable_letter, P, C);
    if (Command == "disable") return Action(Command, wire::Disable_letter, P, C);
    if (Command == "reset") return Action(Command, wire::Reset_letter, P, C);
    if (Command == "burn") return Action(Command, wire::Store_letter, P, C);
    // jog: its direction is a word of its own.
    if (P.Words.size() != 1 || (P.Words[0] != "forward" && P.Words[0] != "reverse"))
        throw Usage_error("jog takes forward or reverse");
    const char Letter = P.Words[0] == "forward" ? wire::Forward_letter : wire::Reverse_letter;
    P.Words.clear();
    return Action(Command, Letter, P, C);
}

} // namespace

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
        const Run_options& Options) {
    Context C{Out, Err, Options, {}};
    std::string Command;
    // What went to standard output before a failure goes out with it.
    auto Fail = [&](int Status, const std::string& Text) {
        Out.flush();
        Err << Program << ": " << Text << '\n';
        return Status;
    };
    try {
        if (Args.empty()) throw Usage_error("no command given");
        // Windows' own way of asking for help, where it is one.
        std::vector<std::string> Words = Args;
        if (Options.Conventions.slash_help)
            for (std::string& Word : Words)
                if (Word == "/?") Word = "--help";
        Command = Words[0];
        int Status = Exit_ok;
        if (Command == "--complete") {
            if (Words.size() != 2) throw Usage_error("--complete takes the command line so far");
            for (const std::string& Candidate : Complete(Words[1], Command_words(), Options.Roots))
                Out << Candidate << '\n';
        } else if (Command == "--help" || Command == "-h") {
            Out << Help_text(Main_usage, Options.Conventions);
        } else if (Command == "--version") {
            Out << Program << " (Tavro Zedi) " << TZ_VERSION << '\n';
        } else if (!Find_command(Command)) {
            Command.clear();
            throw Usage_error("unknown command \"" + Args[0] + "\"");
        } else {
            Status = Dispatch(Command, std::vector<std::string>(Words.begin() + 1, Words.end()), C);
        }
        Check_output(C); // the final flush, checked as every write is
        return Status;
    } catch (const Usage_error& Error) {
        return Fail(Exit_usage, Error.what() + std::string("\nTry '") + Program +
                                    (Command.empty() ? "" : " " + Command) + " --help'.");
    } catch (const Publish_error& Error) {
        return Fail(Error.Status(),
                    Error.what() + std::string(Error.Usage() ? "\nTry '" + std::string(Program) +
                                                                   " publish --help'."
                                                             : ""));
    } catch (const File_error& Error) {
        return Fail(Exit_usage, Error.what());
    } catch (const Output_error& Error) {
        return Fail(Error.Reader_gone ? Exit_output_closed : Exit_usage, Error.what());
    } catch (const platform::Port_error& Error) {
        return Fail(Exit_port, Error.what());
    } catch (const Drive_error& Error) {
        return Fail(Exit_drive, Error.what());
    } catch (const Differs& Error) {
        return Fail(Exit_differs, Error.what());
    } catch (const Stopped& Error) {
        return Fail(Exit_stopped,
                    std::string(Error.what()) == "stopped" ? Stopped_message(C) : Error.what());
    } catch (const std::exception& Error) {
        return Fail(Exit_drive, Error.what());
    } catch (...) {
        return Fail(Exit_drive, "unexpected failure");
    }
}

} // namespace cli
