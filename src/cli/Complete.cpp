/*
 * Turns the command line typed so far into the words that could end it. The line is split into
 * words, and the count of words and the word before the last decide which list applies: commands,
 * port names, options or a command's fixed words. One prefix filter at the end then cuts that list
 * down to what the last word begins. An empty result leaves the completion to the shell.
 */
#include "cli/Complete.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace cli {

namespace {

// The shell's words of a line, quotes taken away; the last is the word being
// completed (empty after a blank).
std::vector<std::string> Words_of(const std::string& Line) {
    // Starts with one empty word, so the result is never empty and callers may take back()
    // unchecked.
    std::vector<std::string> Words{std::string()};
    char Quote = 0;
    for (std::size_t K = 0; K < Line.size(); ++K) {
        const char C = Line[K];
        // Inside quotes blanks and backslashes are plain characters; a quote still open at the end
        // leaves the rest of the line in the last word.
        if (Quote) {
            if (C == Quote)
                Quote = 0;
            else
                Words.back() += C;
        } else if (C == '\'' || C == '"') {
            Quote = C;
        } else if (C == '\\' && K + 1 < Line.size()) {
            Words.back() += Line[++K];
        } else if (C == ' ' || C == '\t') {
            // A new word starts only after a non-empty one, so leading and repeated blanks add
            // none: "a  b " gives "a", "b" and "".
            if (!Words.back().empty()) Words.emplace_back();
        } else {
            Words.back() += C;
        }
    }
    return Words;
}

bool Has(const std::vector<std::string>& List, const std::string& Word) {
    return std::find(List.begin(), List.end(), Word) != List.end();
}

std::string Upper(std::string Text) {
    for (char& C : Text)
        C = char(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

} // namespace

// Counts the serials first, then names the ports, since a serial is offered only if one port alone
// has it. Case is ignored in the count: "ab1" and "AB1" make 2, and neither is offered.
std::vector<std::string> Port_names(const platform::Port_roots& Roots) {
    std::vector<std::string> Names;
    std::map<std::string, int> Serials;
    const auto Ports = platform::describe_ports(false, Roots);
    for (const platform::Port_description& Port : Ports)
        if (Port.identity.usb.valid() && !Port.identity.usb.serial.empty())
            ++Serials[Upper(Port.identity.usb.serial)];
    for (const platform::Port_description& Port : Ports) {
        Names.push_back(Port.identity.name);
        for (const std::string& Link : Port.identity.links)
            Names.push_back(Link);
        const std::string& Serial = Port.identity.usb.serial;
        if (Port.identity.usb.valid() && !Serial.empty() && Serials[Upper(Serial)] == 1)
            Names.push_back(platform::usb_serial_prefix + Serial);
    }
    return Names;
}

std::vector<std::string> Complete(const std::string& Line,
                                  const std::vector<TCommand_words>& Commands,
                                  const platform::Port_roots& Roots) {
    const std::vector<std::string> Words = Words_of(Line);
    const std::string& Current = Words.back();
    std::vector<std::string> Offered;
    const TCommand_words* Command = nullptr;
    if (Words.size() <= 2) {
        // The program's name, then the command.
        if (Words.size() == 2) {
            for (const TCommand_words& C : Commands)
                Offered.push_back(C.Name);
            Offered.insert(Offered.end(), {"--help", "--version"});
        }
    } else {
        for (const TCommand_words& C : Commands)
            if (C.Name == Words[1]) Command = &C;
        if (!Command) return {};
        const std::string& Before = Words[Words.size() - 2];
        // Tested ahead of Value_options, whose branch offers nothing.
        if (Before == "--port") {
            Offered = Port_names(Roots);
        } else if (Has(Command->Value_options, Before) ||
                   (Before == "-o" && Has(Command->Value_options, "--output"))) {
            return {}; // a file or a number: the shell's own
        } else if (Current.starts_with("-")) {
            Offered = Command->Value_options;
            Offered.insert(Offered.end(), Command->Flags.begin(), Command->Flags.end());
            Offered.push_back("--help");
            // Each option once, as the command line takes it.
            std::erase_if(Offered, [&](const std::string& O) {
                // Skips the program and the command, and stops short of the word being typed, so a
                // fully typed option does not rule itself out.
                return std::find(Words.begin() + 2, Words.end() - 1, O) != Words.end() - 1;
            });
        } else if (Command->Name == "help") {
            if (Words.size() == 3)
                for (const TCommand_words& C : Commands)
                    Offered.push_back(C.Name);
        } else {
            // A fixed word once (jog forward); else a file, the shell's own.
            const bool Given =
                std::any_of(Words.begin() + 2, Words.end() - 1,
                            [&](const std::string& W) { return Has(Command->Words, W); });
            if (!Given) Offered = Command->Words;
        }
    }
    // An empty last word is a prefix of everything, so after a blank the whole list stays.
    std::erase_if(Offered, [&](const std::string& O) { return !O.starts_with(Current); });
    return Offered;
}

} // namespace cli
