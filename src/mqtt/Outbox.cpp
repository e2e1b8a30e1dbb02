/*
 * Keeps messages for the broker under one mutex and gives them out one at a time, in three kinds:
 * the latest payload of each topic, a bounded queue that outlives a lost session, and offers
 * dropped when there is no session or no room. The storing calls only store and wake; the sender
 * takes an item with next(), then passes it to handed() and later done(), or to returned().
 * Nothing comes out before connected().
 */
#include "mqtt/Outbox.h"

#include <algorithm>

namespace mqtt {

Outbox::Outbox(Limits limits) : limits_(limits) {}

// wake runs with mutex_ held, so it should only signal the sender and not call the outbox.
void Outbox::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void Outbox::retain(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    auto [at, added] = retained_.try_emplace(topic);
    if (added) retained_order_.push_back(topic);
    at->second.payload = payload;
    // Without a session the payload just waits: connected() marks every topic due.
    at->second.due = connected_;
    if (connected_ && wake_) wake_();
}

void Outbox::queue(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Message{topic, payload, 1, false});
    // The oldest go first: with a limit of 2, adding c to a, b leaves b, c. Messages in flight do
    // not count here.
    while (queue_.size() > limits_.queued) {
        queue_.pop_front();
        ++counts_.queued_dropped;
    }
    // With the in-flight limit reached a wake would bring nothing. done() does not wake either, so
    // the sender asks next() again after it.
    if (connected_ && in_flight_ < limits_.in_flight && wake_) wake_();
}

void Outbox::offer(const std::string& topic, const std::string& payload) {
    std::lock_guard lock(mutex_);
    // Offers taken but not done count too: with a limit of 10, 4 unwritten and 6 waiting turn the
    // new one away.
    if (!connected_ || unwritten_ + offered_.size() >= limits_.unwritten) {
        ++counts_.offered_dropped;
        return;
    }
    offered_.push_back(Message{topic, payload, 0, false});
    if (wake_) wake_();
}

Outbox::Counts Outbox::counts() const {
    std::lock_guard lock(mutex_);
    Counts counts = counts_;
    counts.waiting = queue_.size() + in_flight_;
    return counts;
}

void Outbox::connected() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    for (auto& [topic, retained] : retained_)
        retained.due = true;
}

void Outbox::lost() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    std::vector<Handed> again;
    // Retained items need no rescue, as connected() makes them due again.
    for (auto& [id, handed] : handed_) {
        if (handed.item.kind == Kind::Offered)
            ++counts_.offered_dropped;
        else if (handed.item.kind == Kind::Queued)
            again.push_back(std::move(handed));
    }
    handed_.clear();
    // Zeroing relies on each taken item having reached handed() or returned() before this call.
    in_flight_ = 0;
    unwritten_ = 0;
    counts_.offered_dropped += offered_.size();
    offered_.clear();
    // Back to the head of the queue, in the order they were first sent.
    std::sort(again.begin(), again.end(),
              [](const Handed& a, const Handed& b) { return a.order < b.order; });
    // Walked backwards because each goes to the front: 3, 4 before a waiting 5 are pushed as 4,
    // then 3.
    for (auto it = again.rbegin(); it != again.rend(); ++it)
        queue_.push_front(std::move(it->item.message));
    while (queue_.size() > limits_.queued) {
        queue_.pop_front();
        ++counts_.queued_dropped;
    }
}

bool Outbox::next(Item& item) {
    std::lock_guard lock(mutex_);
    if (!connected_) return false;
    for (const std::string& topic : retained_order_) {
        Retained& retained = retained_.at(topic);
        if (!retained.due) continue;
        // Cleared on taking, so a retain() during the send marks the topic again and the newer
        // payload follows.
        retained.due = false;
        item = Item{Message{topic, retained.payload, 1, true}, Kind::Retained};
        return true;
    }
    if (!queue_.empty() && in_flight_ < limits_.in_flight) {
        item = Item{std::move(queue_.front()), Kind::Queued};
        queue_.pop_front();
        ++in_flight_; // until done(), or returned()
        return true;
    }
    if (!offered_.empty()) {
        item = Item{std::move(offered_.front()), Kind::Offered};
        offered_.pop_front();
        ++unwritten_;
        return true;
    }
    return false;
}

void Outbox::handed(Item item, int id) {
    std::lock_guard lock(mutex_);
    handed_[id] = Handed{std::move(item), next_order_++};
}

void Outbox::returned(Item item) {
    std::lock_guard lock(mutex_);
    switch (item.kind) {
    case Kind::Retained:
        // The payload may be newer meanwhile: only the due mark matters.
        if (const auto at = retained_.find(item.message.topic); at != retained_.end())
            at->second.due = true;
        break;
    case Kind::Queued:
        --in_flight_;
        queue_.push_front(std::move(item.message));
        break;
    case Kind::Offered:
        --unwritten_;
        ++counts_.offered_dropped;
        break;
    }
}

void Outbox::done(int id) {
    std::lock_guard lock(mutex_);
    const auto at = handed_.find(id);
    // An id that lost() has already cleared ends here, leaving the counters alone.
    if (at == handed_.end()) return;
    if (at->second.item.kind == Kind::Queued) {
        --in_flight_;
        ++counts_.delivered;
    }
    if (at->second.item.kind == Kind::Offered) --unwritten_;
    handed_.erase(at);
}

bool Outbox::idle() const {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() || !offered_.empty() || !handed_.empty()) return false;
    return std::none_of(retained_.begin(), retained_.end(),
                        [](const auto& entry) { return entry.second.due; });
}

} // namespace mqtt
