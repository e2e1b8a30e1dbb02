/*
 * Holds the samples of the running recording and signals its start, each sample taken and its end;
 * outside a recording samples are dropped.
 */
#include "viewer/LiveFeed.h"

namespace viewer {

void LiveFeed::start(const QString& name) {
    recording_ = {};
    name_ = name;
    active_ = true;
    emit started();
}

void LiveFeed::add(const recording::Sample& sample) {
    if (!active_) return;
    if (!recording::append(recording_, sample)) return;
    emit added();
}

void LiveFeed::end() {
    if (!active_) return;
    active_ = false;
    updateGaps();
    emit ended();
}

} // namespace viewer
