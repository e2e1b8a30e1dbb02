// The outbox between the program's thread and the broker link: what goes
// first, what is kept while the broker is away and what is dropped.
#include "mqtt/Outbox.h"

#include <gtest/gtest.h>

using mqtt::Outbox;

namespace {

// What the link would hand over now, each item then handed with the next id.
std::vector<Outbox::Item> drain(Outbox& box, int& nextId, std::vector<int>* ids = nullptr) {
    std::vector<Outbox::Item> items;
    Outbox::Item item;
    while (box.next(item)) {
        items.push_back(item);
        if (ids) ids->push_back(nextId);
        box.handed(item, nextId++);
    }
    return items;
}

std::vector<std::string> payloads(const std::vector<Outbox::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.message.payload);
    return out;
}

} // namespace

TEST(Outbox, RetainedMessagesKeepTheLatestAndGoFirstAtEveryConnect) {
    Outbox box;
    int wakes = 0;
    box.set_wake([&] { ++wakes; });
    box.retain("t/status", "online");
    box.retain("t/settings", "{}");
    box.retain("t/status", "waiting for drive");
    box.queue("t/monitor", "m1");
    EXPECT_EQ(wakes, 0); // nothing can go while the broker is away
    int id = 1;
    EXPECT_TRUE(drain(box, id).empty());

    box.connected();
    auto items = drain(box, id);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].message.topic, "t/status"); // in the order first retained
    EXPECT_EQ(items[0].message.payload, "waiting for drive");
    EXPECT_TRUE(items[0].message.retain);
    EXPECT_EQ(items[0].message.qos, 1);
    EXPECT_EQ(items[1].message.topic, "t/settings");
    EXPECT_EQ(items[2].message.payload, "m1");
    EXPECT_FALSE(items[2].message.retain);

    box.retain("t/status", "online");
    EXPECT_GT(wakes, 0);
    EXPECT_EQ(payloads(drain(box, id)), std::vector<std::string>{"online"});

    box.lost();
    box.connected();
    EXPECT_EQ(payloads(drain(box, id)), (std::vector<std::string>{"online", "{}", "m1"}))
        << "the retained again, and the queued message never acknowledged";
}

TEST(Outbox, TheQueueIsBoundedWhileTheBrokerIsAwayAndSaysWhatItDropped) {
    Outbox box({/*queued*/ 5, /*in_flight*/ 3, /*unwritten*/ 2});
    for (int k = 1; k <= 8; ++k)
        box.queue("t/monitor", "m" + std::to_string(k));
    EXPECT_EQ(box.counts().queued_dropped, 3u);
    EXPECT_EQ(box.counts().waiting, 5u);

    box.connected();
    int id = 1;
    std::vector<int> ids;
    // No more than three unacknowledged at once.
    EXPECT_EQ(payloads(drain(box, id, &ids)), (std::vector<std::string>{"m4", "m5", "m6"}));
    box.done(ids[1]);
    EXPECT_EQ(payloads(drain(box, id, &ids)), std::vector<std::string>{"m7"});
    EXPECT_EQ(box.counts().delivered, 1u);

    // The session ends with m4, m6 and m7 unacknowledged: they go again, in order, first.
    box.queue("t/monitor", "m9");
    box.lost();
    box.connected();
    EXPECT_EQ(payloads(drain(box, id)), (std::vector<std::string>{"m4", "m6", "m7"}));
    EXPECT_EQ(box.counts().waiting, 5u); // m4 m6 m7 in flight, m8 m9 queued
    EXPECT_FALSE(box.idle());
}

TEST(Outbox, OfferedMessagesGoOnlyWhileTheBrokerIsThereAndTheLinkKeepsUp) {
    Outbox box({5, 3, /*unwritten*/ 2});
    box.offer("t/record", "r1");
    EXPECT_EQ(box.counts().offered_dropped, 1u); // broker away
    box.connected();
    box.offer("t/record", "r2");
    box.offer("t/record", "r3");
    box.offer("t/record", "r4"); // two unwritten already
    EXPECT_EQ(box.counts().offered_dropped, 2u);
    int id = 1;
    std::vector<int> ids;
    EXPECT_EQ(payloads(drain(box, id, &ids)), (std::vector<std::string>{"r2", "r3"}));
    EXPECT_EQ(drain(box, id).size(), 0u);
    box.done(ids[0]); // written
    box.offer("t/record", "r5");
    EXPECT_EQ(payloads(drain(box, id)), std::vector<std::string>{"r5"});
    box.lost(); // r3 and r5 were never written
    EXPECT_EQ(box.counts().offered_dropped, 4u);
    box.connected();
    EXPECT_TRUE(drain(box, id).empty());
    EXPECT_TRUE(box.idle());
}

TEST(Outbox, AnItemTheLinkCouldNotHandOverIsKeptOrDroppedByItsKind) {
    Outbox box({5, 3, 2});
    box.connected();
    box.retain("t/status", "online");
    box.queue("t/monitor", "m1");
    box.offer("t/record", "r1");
    Outbox::Item item;
    std::vector<Outbox::Item> taken;
    while (box.next(item))
        taken.push_back(item);
    ASSERT_EQ(taken.size(), 3u);
    for (auto& t : taken)
        box.returned(t);
    EXPECT_EQ(box.counts().offered_dropped, 1u);
    box.lost();
    box.connected();
    int id = 1;
    EXPECT_EQ(payloads(drain(box, id)), (std::vector<std::string>{"online", "m1"}));
}
