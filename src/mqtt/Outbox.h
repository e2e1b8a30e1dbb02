#pragma once
// What goes to the broker, handed from the program's thread to the link's: the
// retained messages (the latest of each topic, sent again at every connect), a
// bounded queue of messages that must arrive, and messages worth sending only
// while the broker is there. The link takes what it may send now and says
// what the broker confirmed; nothing here grows without bound while the
// broker is away.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mqtt {

struct Message {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

class Outbox {
public:
    struct Limits {
        // Queued messages kept while the broker is away: the oldest go first.
        std::size_t queued = 600;
        // Queued messages handed to the broker and not yet acknowledged.
        std::size_t in_flight = 20;
        // Offered messages handed to the link and not yet written to the broker.
        std::size_t unwritten = 100;
    };
    struct Counts {
        uint64_t delivered = 0;      // queued messages the broker acknowledged
        uint64_t queued_dropped = 0; // queued messages pushed out by newer ones, or left at the end
        uint64_t offered_dropped = 0; // offered messages not sent: broker away or link behind
        std::size_t waiting = 0;      // queued messages not yet acknowledged
    };
    enum class Kind { Retained, Queued, Offered };
    struct Item {
        Message message;
        Kind kind = Kind::Queued;
    };

    explicit Outbox(Limits limits);
    Outbox() : Outbox(Limits{}) {}

    // The program's side, from any thread.
    // Keeps the latest payload of a topic (QoS 1, retained): sent now when the
    // broker is there, and again at every connect.
    void retain(const std::string& topic, const std::string& payload);
    // A message that must arrive (QoS 1): kept in order while the broker is
    // away, the oldest dropped beyond the limit.
    void queue(const std::string& topic, const std::string& payload);
    // A message worth sending only now (QoS 0): dropped while the broker is away
    // or the link is behind.
    void offer(const std::string& topic, const std::string& payload);
    Counts counts() const;
    // Called after each change that gives the link something to send: the
    // link wakes its thread. Must not call the outbox.
    void set_wake(std::function<void()> wake);

    // The link's side, from its thread.
    // A session with the broker began: every retained message is due again.
    void connected();
    // The session ended: queued messages not acknowledged go back to the head
    // of the queue (the broker may have them already: at least once), offered
    // ones not written are dropped.
    void lost();
    // The next message to hand to the broker now, in order: retained, queued,
    // offered; false when there is none. Each one taken is then either
    // handed() or returned().
    bool next(Item& item);
    // The link's id for an item taken (ids are the session's; a new session
    // starts afresh).
    void handed(Item item, int id);
    // An item taken that the link could not hand over: a queued message goes
    // back to the head of the queue, a retained one is due at the next connect,
    // an offered one is dropped.
    void returned(Item item);
    // The broker acknowledged (QoS 1) or the link wrote (QoS 0) the message with that id.
    void done(int id);
    // Nothing due and nothing handed over unconfirmed.
    bool idle() const;

private:
    struct Retained {
        std::string payload;
        bool due = false;
    };
    struct Handed {
        Item item;
        uint64_t order = 0; // ids wrap; this does not
    };
    const Limits limits_;
    mutable std::mutex mutex_; // guards everything below
    std::function<void()> wake_;
    bool connected_ = false;
    std::map<std::string, Retained> retained_;
    std::vector<std::string> retained_order_; // topics in the order first retained
    std::deque<Message> queue_;
    std::deque<Message> offered_;
    std::map<int, Handed> handed_; // by the link's id, this session only
    uint64_t next_order_ = 0;
    std::size_t in_flight_ = 0; // queued items among handed_
    std::size_t unwritten_ = 0; // offered items among handed_
    Counts counts_;
};

} // namespace mqtt
