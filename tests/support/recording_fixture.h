#pragma once
// Recordings made for the tests, as the recorder writes them.
#include "recording/Recording.h"

#include <cstdint>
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

} // namespace fixture
