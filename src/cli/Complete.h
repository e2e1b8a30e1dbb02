#pragma once
// The shell's completion of a command line (data/tavro-zedi-cli.bash-completion
// asks the program itself, so that what it offers is always what the program
// takes): the commands, each command's options and words, and the ports.
#include "platform/Port_identity.h"

#include <string>
#include <vector>

namespace cli {

// What a command's line may hold, as the command table lists it.
struct TCommand_words {
    std::string Name;
    std::vector<std::string> Value_options; // followed by a value: --port DEV
    std::vector<std::string> Flags;
    std::vector<std::string> Words;
};

// The words that may stand where Line ends (the command line up to the
// cursor, the program's name first), each whole, one per candidate. None
// where a file name goes: the shell offers its own files there.
std::vector<std::string> Complete(const std::string& Line,
                                  const std::vector<TCommand_words>& Commands,
                                  const platform::Port_roots& Roots);

// The names a port may be given by, found without opening any: each port,
// its stable links and, for an adapter whose serial number is its own,
// usb:SERIAL.
std::vector<std::string> Port_names(const platform::Port_roots& Roots);

} // namespace cli
