/*
 * Turns one command line at a time into reply lines and keeps the settings and the motor model in
 * step. handleLine() first lets the motor catch up with the given time, then picks the command by
 * its trimmed text. params_ holds the settings in use, stored_ those a reset brings back, and cfg_
 * is derived from params_, so each change of params_ is followed by MotorConfig::from(). Nothing
 * here locks, so calls on one object must not overlap.
 */
#include "sim/Firmware.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sim {

namespace {

// Short answers are one character: too short to pass for a version reply,
// a dump line or a monitor record, so they never disturb the program.
const std::string ack = ">";
const std::string unknown = "?";

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool validFlags(std::string_view f) {
    return f.size() == 8 &&
           std::all_of(f.begin(), f.end(), [](char c) { return c == '0' || c == '1'; });
}

} // namespace

// The power-up values serve both as the settings in use and as the stored ones. The seed fixes the
// random sequence, so the same commands at the same times with the same options give the same
// noise.
Firmware::Firmware(const Parameters& powerUp, std::uint32_t seed, Clock::time_point now)
    : params_(powerUp), stored_(powerUp), cfg_(MotorConfig::from(powerUp)), motor_(now),
      rng_(seed) {}

int Firmware::wrapCount(long long count) {
    // In C++ % keeps the sign of the count, hence the second round: -1 stays -1, then becomes
    // 9999; 12345 gives 2345 both times.
    return static_cast<int>(((count % 10000) + 10000) % 10000);
}

std::string Firmware::refusal(const Parameters& p) {
    const std::pair<char, int> values[] = {{'t', p.tr}, {'l', p.lp}, {'e', p.el},
                                           {'q', p.tl}, {'c', p.cu}, {'i', p.id}};
    // Reports the first value out of range, in the order of the table above; the flags are looked
    // at only once the numbers pass.
    for (const auto& [letter, value] : values)
        for (const Range& r : parameterRanges)
            if (r.letter == letter && (value < r.min || value > r.max))
                return std::string("parameter '") + letter + "' = " + std::to_string(value) +
                       " outside " + std::to_string(r.min) + ".." + std::to_string(r.max);
    if (!validFlags(p.flags)) return "flags \"" + p.flags + "\" are not eight of '0' and '1'";
    return {};
}

std::vector<std::string> Firmware::handleLine(std::string_view text, bool truncated,
                                              Clock::time_point now, const Options& options) {
    // The time since the last call runs under the settings then in force, before the command can
    // change them.
    motor_.advanceTo(now, cfg_, options.motion);
    if (text.empty()) return {}; // the empty line that opens an update
    const std::string_view cmd = trimBlanks(text);
    if (cmd.empty()) return {ack}; // the wake line
    // The kept start of an overlong line could pass for a command: "v" and thousands of blanks
    // trim to "v".
    if (truncated) return {unknown};

    if (cmd == "v") return {options.version};
    if (cmd == "m") {
        // Counted before the drop test, so dropped polls count too: with dropPollEvery 3, polls 3,
        // 6 and 9 stay silent.
        ++polls_;
        const int every = options.faults.dropPollEvery;
        if (every > 0 && polls_ % static_cast<std::size_t>(every) == 0) return {};
        return {monitorRecord(options)};
    }
    if (cmd == "1") return dump(options.faults);
    if (cmd == "x") {
        // Settings not saved with "s" are lost here. cfg_ is rebuilt first because reset()
        // re-references the step count with it.
        params_ = stored_;
        cfg_ = MotorConfig::from(params_);
        motor_.reset(cfg_);
        return {ack};
    }
    if (cmd == "D") {
        motor_.disable();
        return {ack};
    }
    if (cmd == "E") {
        // enable() ignores a faulted motor without a word, so the refusal has to be made here.
        if (motor_.faulted()) return {"?fault: reset first"};
        motor_.enable(cfg_);
        return {ack};
    }
    if (cmd == "s") {
        stored_ = params_;
        return {ack};
    }
    if (cmd == "F" || cmd == "B") {
        if (!motor_.jog(cmd == "F" ? 1 : -1, cfg_)) return {"?disabled"};
        return {ack};
    }
    if (cmd.starts_with("#[")) return {setFlags(cmd.substr(2))};
    // A lone letter fails the size test and is answered "?". Each letter admitted here needs an
    // entry in parameterRanges, since setParameter() relies on finding one.
    if (cmd.size() >= 2 && std::string_view("tleqci").find(cmd[0]) != std::string_view::npos)
        return {setParameter(cmd[0], cmd.substr(1))};
    return {unknown};
}

std::string Firmware::setParameter(char letter, std::string_view value) {
    value = trimBlanks(value);
    // from_chars takes a minus sign but no plus.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The whole text must be a number: "5x" fails, and so does one too big for long long, which
    // gives "?value" rather than "?range".
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return "?value";
    const Range* range = nullptr;
    for (const Range& r : parameterRanges)
        if (r.letter == letter) range = &r;
    // Compared as long long, before the narrowing to int. "t250" gives "?range 0-200" and changes
    // nothing.
    if (v < range->min || v > range->max)
        return "?range " + std::to_string(range->min) + "-" + std::to_string(range->max);
    const int n = static_cast<int>(v);
    switch (letter) {
    case 't':
        params_.tr = n;
        break;
    case 'l':
        params_.lp = n;
        break;
    case 'e':
        params_.el = n;
        break;
    case 'q':
        params_.tl = n;
        break;
    case 'c':
        params_.cu = n;
        break;
    case 'i':
        params_.id = n;
        break;
    }
    cfg_ = MotorConfig::from(params_);
    return ack;
}

std::string Firmware::setFlags(std::string_view body) {
    body = trimBlanks(body);
    // The closing bracket is optional: eight flags pass with or without it.
    if (body.size() == 9 && body.back() == ']') body.remove_suffix(1);
    if (!validFlags(body)) return "?flags";
    params_.flags = std::string(body);
    cfg_ = MotorConfig::from(params_);
    return ack;
}

std::string Firmware::monitorRecord(const Options& options) {
    ++records_;
    // Noise and glitches go into this local copy only; the motor's position and state() stay free
    // of them.
    long long enc = std::llround(motor_.measured(cfg_));
    if (options.noise > 0 && motor_.moving())
        enc += std::uniform_int_distribution<int>(-options.noise, options.noise)(rng_);
    if (options.glitchEvery > 0 && records_ % static_cast<std::size_t>(options.glitchEvery) == 0) {
        // Far beyond anything the motor can do in one poll interval, and gone
        // in the next record: a spike for the scope's filter.
        const int size = std::uniform_int_distribution<int>(500, 1500)(rng_);
        enc += (rng_() & 1) ? size : -size;
    }
    const double amps = motor_.current(cfg_);
    int ripple = std::uniform_int_distribution<int>(-1, 1)(rng_);
    // Hundredths of an ampere: 3.5 A gives 350, plus or minus 1. Without current the ripple is
    // left out, so a disabled or faulted drive reads exactly 0.
    const int centiAmps =
        amps > 0 ? std::clamp(static_cast<int>(std::lround(amps * 100)) + ripple, 0, 9999) : 0;
    ripple = std::uniform_int_distribution<int>(-1, 1)(rng_);
    // 24.0 V sagging by 0.1 V per ampere drawn, in tenths of a volt.
    const int deciVolts = std::clamp(static_cast<int>(std::lround(240 - amps)) + ripple, 0, 9999);
    // A fault leaves the motor's enabled flag set, so it has to be tested first.
    const char status = motor_.faulted() ? 'F' : motor_.enabled() ? 'E' : 'D';
    char buf[48];
    // Wrapping and clamping hold each number to four digits, so the columns are fixed and the
    // record has at most 26 characters.
    std::snprintf(buf, sizeof buf, "  m%04d,%04d %c %si%04dv%04d", wrapCount(enc),
                  wrapCount(motor_.steps()), status, options.extraFiller ? " " : "", centiAmps,
                  deciVolts);
    return buf;
}

std::vector<std::string> Firmware::dump(const Faults& faults) {
    std::vector<std::string> lines{"TZ-SIM parameters", "config dump"};
    // The faults spoil only the text sent: tr = 10 goes out as "tr10", as "TR10" with
    // dumpBadPrefix, as "tr10?" with dumpBadValue.
    auto add = [&](const char* prefix, const std::string& value, bool numeric) {
        std::string p = prefix;
        if (faults.dumpBadPrefix)
            for (char& c : p)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        lines.push_back(p + value + (numeric && faults.dumpBadValue ? "?" : ""));
    };
    // The live following error, not a setting; it can be negative.
    add("ce", std::to_string(motor_.followingError(cfg_)), true);
    add("tr", std::to_string(params_.tr), true);
    add("lp", std::to_string(params_.lp), true);
    add("cu", std::to_string(params_.cu), true);
    add("id", std::to_string(params_.id), true);
    add("el", std::to_string(params_.el), true);
    add("tl", std::to_string(params_.tl), true);
    add("bt[", params_.flags + "]", false);
    return lines;
}

DriveState Firmware::state(Clock::time_point now, bool motion) {
    // Reading the state also moves the model on, so the values below belong to one moment.
    motor_.advanceTo(now, cfg_, motion);
    DriveState s;
    s.params = params_;
    s.stored = stored_;
    s.enabled = motor_.enabled();
    s.faulted = motor_.faulted();
    s.closedLoop = cfg_.closedLoop;
    s.steps = motor_.steps();
    s.encoder = std::llround(motor_.measured(cfg_));
    s.followingError = motor_.followingError(cfg_);
    s.current = motor_.current(cfg_);
    // The same sag as in the monitor record, without rounding or ripple: 3.5 A gives 23.65 V.
    s.voltage = 24.0 - 0.1 * s.current;
    s.moving = motor_.moving();
    s.pollsReceived = polls_;
    s.recordsSent = records_;
    return s;
}

// Takes p as it is; refusal() tells beforehand whether the values are in range. Unlike "x", the
// change itself clears no fault and does not enable the motor.
void Firmware::setParameters(const Parameters& p, bool alsoStored, Clock::time_point now,
                             bool motion) {
    motor_.advanceTo(now, cfg_, motion);
    params_ = p;
    if (alsoStored) stored_ = p;
    cfg_ = MotorConfig::from(params_);
}

} // namespace sim
