#pragma once
// Reading a whole parameter dump into a tuning, for a program that must hold
// the drive's values exactly (a backup, a comparison): every value line must
// carry its prefix and a value within the range its setting takes, and the
// flag line eight flags. The window reads the same lines more leniently, one
// control at a time (Handle_dump_line); both count the lines alike.
#include "wire/Settings_file.h"

#include <cstdint>
#include <string>

namespace wire {

// Lines of a dump up to and with the flag line: lines 0 and 1 are the drive's
// heading, 2 the following error, 3 to 8 the values, 9 the flags.
constexpr int32_t Dump_lines = 10;

class Dump_reader {
public:
    // Takes one clean line. Lines shorter than 2 characters are no dump lines
    // and not counted, as in the window. False once the dump is complete or
    // has failed; then the line was not taken.
    bool Take(const std::string& Line);

    bool Complete() const { return Next_ == Dump_lines && Error_.empty(); }
    bool Failed() const { return !Error_.empty(); }
    // Why the dump cannot be taken, naming the line as the drive sent it.
    const std::string& Error() const { return Error_; }
    // Dump lines counted so far.
    int32_t Lines() const { return Next_; }
    // The drive's tuning, once Complete().
    const TSettings& Settings() const { return Settings_; }
    // The following error the drive reported (line 2), once Complete().
    int32_t Following_error() const { return Following_error_; }

private:
    void Fail(const std::string& Line, const std::string& Why);

    int32_t Next_ = 0;
    TSettings Settings_;
    int32_t Following_error_ = 0;
    std::string Error_;
};

} // namespace wire
