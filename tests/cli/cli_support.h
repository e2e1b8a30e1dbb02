#pragma once
// Running tavro-zedi-cli in-process against the simulated drive.
#include "cli/Cli.h"
#include "sim/Drive.h"
#include "support/drives.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace clitest {

// Pacing is not what most tests look at: shorter ticks keep them quick.
inline cli::Run_options quick() {
    cli::Run_options o;
    o.Tick = std::chrono::milliseconds(20);
    return o;
}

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

// Usage errors, each refused with its message on standard error and nothing on standard
// output (the drive's log, which the caller checks, stays empty).
struct Usage_case {
    std::vector<std::string> args;
    std::string message;
};
inline void expectUsageRefusals(const std::vector<Usage_case>& cases) {
    for (const Usage_case& c : cases) {
        SCOPED_TRACE(c.message);
        const Result r = runCli(c.args, quick());
        EXPECT_EQ(r.status, cli::Exit_usage);
        EXPECT_NE(r.err.find("tavro-zedi-cli: " + c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

using support::fastDrive;
using support::readAll;
using support::writeAll;

// Whether Python's own JSON reader takes text and the check (Python, with the
// object as d) holds; the reader's complaint or the failed check otherwise.
inline std::string pythonJsonProblem(const std::string& text, const std::string& check) {
    QTemporaryDir folder;
    const std::string file = folder.filePath("out.json").toStdString();
    const std::string script = folder.filePath("check.py").toStdString();
    writeAll(file, text);
    writeAll(script, "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                     "assert " +
                         check + ", repr(d)\n");
    const std::string command = "python3 '" + script + "' '" + file + "' 2>&1";
    std::string said;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "python3 did not start";
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        said.append(buffer, n);
    if (pclose(pipe) == 0) return {};
    return said.empty() ? "python3 failed" : said;
}

inline std::vector<std::string> csvLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The header and the rows of a recording, without the notes of what it was made with.
inline std::vector<std::string> rowsOf(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : csvLines(text))
        if (line.rfind("# ", 0) != 0) rows.push_back(line);
    return rows;
}

// The columns of a CSV row after the time and the milliseconds: what the
// drive sent and what the filter made of it.
inline std::string valueColumns(const std::string& row) {
    size_t at = row.find(',');
    at = row.find(',', at + 1);
    return row.substr(at + 1);
}

} // namespace clitest

namespace clitest {

// An output that takes the first `take` bytes and refuses the rest, as a disk
// that fills up or a pipe whose reader leaves does.
class RefusingBuffer : public std::streambuf {
public:
    explicit RefusingBuffer(std::size_t take) : take_(take) {}
    std::string taken;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (taken.size() >= take_) return traits_type::eof();
        taken += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t take_;
};

// The run with its output going to `out`, and `why` as the reason it failed.
inline Result runCliTo(std::ostream& out, const std::vector<std::string>& args,
                       cli::Run_options options, platform::Output_failure why) {
    std::ostringstream err;
    options.Why_output_failed = [why] { return why; };
    Result r;
    r.status = cli::Run(args, out, err, options);
    r.err = err.str();
    return r;
}

} // namespace clitest
