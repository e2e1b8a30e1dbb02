/*
 * Stamps and keeps the samples of the recording in progress and signals each change; samples
 * outside a start() and end() pair are dropped.
 */
#include "viewer/LiveFeed.h"

namespace viewer {

void LiveFeed::start(const QString& name) {
    recording_ = {};
    name_ = name;
    active_ = true;
    clock_.start();
    emit started();
}

void LiveFeed::add(int32_t step, int32_t encoder) {
    if (!active_) return;
    addAt(double(clock_.elapsed()) / 1000.0, step, encoder);
}

void LiveFeed::addAt(double t, int32_t step, int32_t encoder) {
    if (!active_) return;
    if (!recording::append(recording_, {t, step, encoder, int64_t(step) - encoder})) return;
    emit added();
}

void LiveFeed::end() {
    if (!active_) return;
    active_ = false;
    // Before ended(), whose receivers may copy the samples with their gaps.
    updateGaps();
    emit ended();
}

} // namespace viewer
