#pragma once
// Recordings made for the tests, as the recorder writes them.
#include "recording/Recording.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

struct Row {
    int64_t ms;
    int32_t step, encoder;
};

inline std::string row(const Row& r) {
    return "2026-12-16T10:00:00.000+01:00," + std::to_string(r.ms) + ",1234,1234,0100," +
           std::to_string(r.step) + "," + std::to_string(r.encoder) + "," +
           std::to_string(int64_t(r.step) - r.encoder) + ",0240\n";
}

inline std::string csv(const std::vector<Row>& rows) {
    std::string text = std::string(recording::header) + "\n";
    for (const Row& r : rows)
        text += row(r);
    return text;
}

// A move of 500 steps with a known overshoot and settling, every 50 ms:
// still until 0.25 s, moving with an error of 20 from 0.30 to 0.50 s (the
// move's end: the step count stays 1500 from there), then the encoder
// overshoots by 30 and settles: errors -30, -10, 3, -2, then 0 to 1.00 s.
inline std::vector<Row> move() {
    std::vector<Row> rows;
    int64_t ms = 0;
    for (int i = 0; i < 6; ++i, ms += 50)
        rows.push_back({ms, 1000, 1000});
    for (int step = 1100; step <= 1500; step += 100, ms += 50)
        rows.push_back({ms, step, step - 20});
    for (const int enc : {1530, 1510, 1497, 1502})
        rows.push_back({ms, 1500, enc}), ms += 50;
    for (int i = 0; i < 6; ++i, ms += 50)
        rows.push_back({ms, 1500, 1500});
    return rows;
}

// Counts for a record every 50 ms, for the tests of moves.
struct Counts {
    int32_t step, encoder;
};

// One record every 50 ms from 0; a record given as {-1, -1} is left out of the file with
// the five after it (a gap of 300 ms, beyond 2.5 times the spacing).
inline recording::Recording recordingOf(const std::vector<Counts>& counts) {
    std::vector<Row> rows;
    int64_t ms = 0;
    for (const Counts& c : counts) {
        if (c.step < 0) {
            ms += 250;
            continue;
        }
        rows.push_back({ms, c.step, c.encoder});
        ms += 50;
    }
    recording::Recording rec;
    recording::Problem problem;
    if (!recording::parse(csv(rows), rec, problem)) throw std::runtime_error(problem.reason);
    return rec;
}

// Still at 1000; 300 steps forward (errors 20, 20, 15), past the end by 10 and within 5
// counts 0.10 s after the last step; still; 300 steps back (errors -20, -18, -10), past
// the end by 10, within 5 counts 0.10 s after the last step.
inline std::vector<Counts> twoMoves() {
    return {{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}, // 0.00-0.15
            {1100, 1080}, {1200, 1180}, {1300, 1285},               // 0.20-0.30: forward
            {1300, 1310}, {1300, 1303}, {1300, 1300}, {1300, 1300}, {1300, 1300}, // to 0.55
            {1200, 1220}, {1100, 1118}, {1000, 1010},                             // back
            {1000, 990},  {1000, 996},  {1000, 1000}, {1000, 1000}};              // to 0.90
}

} // namespace fixture
