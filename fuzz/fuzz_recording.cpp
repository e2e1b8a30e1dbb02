// Any bytes as a recording. A refusal names line 1 with a reason and leaves
// the recording alone; otherwise every row after the header is read (a sample,
// a mark or a row without counts) or counted unreadable, rows read keep their
// time order and step - encoder, and read back the same when written as the
// recorder writes them; the figures of any span stay within what the samples
// hold.
#include "fuzz/fuzz_support.h"
#include "recording/Figures.h"
#include "recording/Moves.h"
#include "recording/Recording.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using fuzz::check;

recording::Recording sentinel() {
    recording::Recording r;
    r.unreadable = -1;
    return r;
}

int64_t rowsAfterHeader(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int64_t lines = std::count(text.begin(), text.end(), '\n');
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines - 1;
}

std::string written(const recording::Recording& rec) {
    std::string text = std::string(recording::header) + "\n";
    for (const recording::Sample& s : rec.samples)
        text += "t," + std::to_string(std::llround(s.t * 1000)) + ",,,," + std::to_string(s.step) +
                "," + std::to_string(s.encoder) + "," + std::to_string(s.error) + ",\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    recording::Recording rec = sentinel();
    recording::Problem error;
    if (!recording::parse(text, rec, error)) {
        check(rec.unreadable == -1 && rec.samples.empty(), "a refused text changed the recording");
        check(error.line >= 1 && !error.reason.empty(), "a refusal without a line and a reason");
        return 0;
    }
    const auto& s = rec.samples;
    // Lines before the header are the title and the notes; among the rows a note is a mark.
    const int64_t headLines = rec.head.empty() ? 0 : int64_t(rec.head.size()) + 1;
    check(int64_t(s.size()) + rec.withoutCounts + rec.unreadable + int64_t(rec.marks.size()) ==
              rowsAfterHeader(text) - headLines,
          "a row neither read nor counted");
    for (size_t i = 0; i < rec.marks.size(); ++i)
        check(rec.marks[i].before <= s.size() &&
                  (i == 0 || rec.marks[i].before >= rec.marks[i - 1].before),
              "a mark out of place");
    check(rec.problems.size() == std::min<size_t>(recording::keptProblems, size_t(rec.unreadable)),
          "problems kept do not match the count");
    for (size_t i = 0; i < rec.problems.size(); ++i) {
        check(rec.problems[i].line >= 2 && !rec.problems[i].reason.empty(),
              "a problem without line");
        check(i == 0 || rec.problems[i].line > rec.problems[i - 1].line, "problems out of order");
    }
    for (size_t i = 0; i < s.size(); ++i) {
        check(s[i].error == int64_t(s[i].step) - s[i].encoder, "error is not step - encoder");
        check(s[i].t >= 0 && (i == 0 || s[i].t >= s[i - 1].t), "time goes back");
    }
    for (size_t i = 0; i < rec.gapsBefore.size(); ++i)
        check(rec.gapsBefore[i] >= 1 && rec.gapsBefore[i] < s.size() &&
                  (i == 0 || rec.gapsBefore[i] > rec.gapsBefore[i - 1]),
              "a gap outside the samples");

    recording::Recording again = sentinel();
    check(recording::parse(written(rec), again, error), "rows read do not read back");
    check(again.unreadable == 0 && again.samples == s, "rows read back otherwise");

    if (s.empty()) return 0;
    // A span from the input's first bytes, within and around the samples.
    uint32_t bits[3] = {};
    std::memcpy(bits, data, std::min(size, sizeof bits));
    const double length = s.back().t - s.front().t + 1;
    const double from = s.front().t - 0.5 + length * (bits[0] % 1000) / 999.0;
    const double to = s.front().t - 0.5 + length * (bits[1] % 1000) / 999.0;
    const recording::Figures f = recording::measure(rec, from, to, bits[2] % 100);
    check(f.records >= 0 && f.records <= int64_t(s.size()), "more records than samples");
    check(f.gaps <= int64_t(rec.gapsBefore.size()), "more gaps than the recording has");
    check(f.rmsError <= double(f.peakError) * (1 + 1e-9) + 1e-9, "RMS above the peak");
    check(!f.settled || (f.moveEnded && f.settling >= 0), "settled without a move, or before it");

    // The moves: in order, inside the samples, their figures sane.
    const recording::Analysis a = recording::analyse(rec, bits[2] % 100);
    for (size_t i = 0; i < a.spikes.size(); ++i)
        check(a.spikes[i].index > 0 && a.spikes[i].index + 1 < s.size() &&
                  (i == 0 || a.spikes[i].index > a.spikes[i - 1].index),
              "a spike out of place");
    for (size_t i = 0; i < a.moves.size(); ++i) {
        const recording::Move& m = a.moves[i];
        check(m.first <= m.last && m.last < m.restEnd && m.restEnd <= s.size(),
              "a move outside its samples");
        check(i == 0 || m.first >= a.moves[i - 1].restEnd, "moves overlap");
        check(m.peakError <= 5000 && m.overshoot >= 0 && m.overshoot <= 5000,
              "a figure beyond what the counts can hold");
        check(!m.settled || (m.settling >= 0 && m.cut == recording::Move::Cut::None),
              "settled before its end, or cut");
    }
    const recording::MoveFigures mf = recording::summarise(a, from, to);
    check(mf.measured <= mf.moves && mf.unsettled <= mf.measured, "moves miscounted");
    check(!mf.peakError.any || (mf.peakError.least <= mf.peakError.median &&
                                mf.peakError.median <= mf.peakError.largest),
          "a median outside its spread");
    return 0;
}
