#pragma once
// Running tavro-zedi-cli in-process against the simulated drive.
#include "cli/Cli.h"
#include "sim/Drive.h"
#include "support/drives.h"
#include "support/files.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace clitest {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline Result runCli(const std::vector<std::string>& args, cli::Run_options options = {}) {
    std::ostringstream out, err;
    Result r;
    r.status = cli::Run(args, out, err, options);
    r.out = out.str();
    r.err = err.str();
    return r;
}

using support::fastDrive;
using support::readAll;
using support::writeAll;

inline std::vector<std::string> csvLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The columns of a CSV row after the time and the milliseconds: what the
// drive sent and what the filter made of it.
inline std::string valueColumns(const std::string& row) {
    size_t at = row.find(',');
    at = row.find(',', at + 1);
    return row.substr(at + 1);
}

} // namespace clitest
