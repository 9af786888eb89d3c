/*
 * Tests Inbox, which queues queries, records by kind, and responses per terminal. Each queue has a
 * per-terminal cap, and items are handed out in turns across terminals. A descriptor polls
 * readable while a query waits. A table of terminal slots goes through reserveSlot, publish,
 * unlist and release; only published slots are listed by terminals. forget drops everything a
 * terminal left queued.
 */
#include "termlib/inbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace {

using termlib::Inbox;

// Each query has its own id, so the per-terminal cap never bites and the total kQueueLimit is what
// refuses the extra one; taking one frees a place.
TEST(Inbox, DropsWhatComesBeyondTheQueueLimitAndKeepsTheRest) {
    Inbox inbox(4);
    for (std::size_t i = 0; i < Inbox::kQueueLimit; ++i)
        ASSERT_TRUE(inbox.pushQuery({int32_t(i + 1), std::to_string(i)}));
    EXPECT_FALSE(inbox.pushQuery({999999, "overflow"}));
    EXPECT_EQ(inbox.takeQuery()->code, "0");
    EXPECT_TRUE(inbox.pushQuery({999999, "after"}));
}

TEST(Inbox, ATerminalThatFloodsDelaysOnlyItself) {
    Inbox inbox(4);
    std::size_t queued = 0;
    // pushQuery's bool adds 1 per accepted query, so queued counts how many of the 1000 got in.
    for (int i = 0; i < 1000; ++i) queued += inbox.pushQuery({7, "flood " + std::to_string(i)});
    EXPECT_EQ(queued, Inbox::kWaitingPerTerminal);
    ASSERT_TRUE(inbox.pushQuery({8, "honest 1"}));
    ASSERT_TRUE(inbox.pushQuery({9, "quiet"}));
    ASSERT_TRUE(inbox.pushQuery({8, "honest 2"}));

    // In turns: each terminal's own queries in the order it sent them.
    std::vector<std::string> order;
    // Turns go 7, 8, 9, 7, 8, then 7 alone once 9 and 8 are empty.
    for (int i = 0; i < 6; ++i) order.push_back(inbox.takeQuery()->code);
    const std::vector<std::string> expected{"flood 0", "honest 1", "quiet", "flood 1", "honest 2", "flood 2"};
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(inbox.pushQuery({7, "again"}));  // taken ones make room
}

TEST(Inbox, EveryKindHasItsOwnCapPerTerminal) {
    Inbox inbox(4);
    // Fills terminal 7's Config cap; the next lines show the cap is per kind and per terminal, and
    // that responses have a cap of their own.
    for (std::size_t i = 0; i < Inbox::kWaitingPerTerminal; ++i)
        ASSERT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Config, {7, "r"}));
    EXPECT_FALSE(inbox.pushRecord(termlib::wire::RecordKind::Config, {7, "r"}));
    EXPECT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Param, {7, "r"}));   // each kind counts apart
    EXPECT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Config, {8, "r"}));  // and each terminal

    for (std::size_t i = 0; i < Inbox::kWaitingPerTerminal; ++i) ASSERT_TRUE(inbox.pushResponse(7, 386));
    EXPECT_FALSE(inbox.pushResponse(7, 386));
    EXPECT_TRUE(inbox.pushResponse(8, 388));
    ASSERT_EQ(inbox.takeResponse()->terminalId, 7);
    EXPECT_TRUE(inbox.pushResponse(7, 392));  // a taken response makes room
}

// With 7's a1 and a2 and 8's b1 waiting, turns give a1, b1, a2; an empty kind yields nullopt.
TEST(Inbox, RecordsOfOneKindAreHandedOutInTurns) {
    Inbox inbox(4);
    using termlib::wire::RecordKind;
    ASSERT_TRUE(inbox.pushRecord(RecordKind::Param, {7, "a1"}));
    ASSERT_TRUE(inbox.pushRecord(RecordKind::Param, {7, "a2"}));
    ASSERT_TRUE(inbox.pushRecord(RecordKind::Param, {8, "b1"}));
    EXPECT_EQ(inbox.takeRecord(RecordKind::Param)->bytes, "a1");
    EXPECT_EQ(inbox.takeRecord(RecordKind::Param)->bytes, "b1");
    EXPECT_EQ(inbox.takeRecord(RecordKind::Param)->bytes, "a2");
    EXPECT_FALSE(inbox.takeRecord(RecordKind::Param).has_value());
    EXPECT_FALSE(inbox.takeRecord(RecordKind::Config).has_value());
}

TEST(Inbox, QueuesA390PairWholeOrNotAtAll) {
    Inbox inbox(4);
    // Fills terminal 2 to one short of its cap, so the pair needs two places but finds one.
    for (std::size_t i = 0; i + 1 < Inbox::kWaitingPerTerminal; ++i) ASSERT_TRUE(inbox.pushResponse(2, 386));
    EXPECT_FALSE(inbox.pushResponsePair(2, 390, 3));  // one place left: the status would not fit
    ASSERT_TRUE(inbox.pushResponse(2, 388));
    std::optional<termlib::ResponseItem> last;
    while (auto r = inbox.takeResponse()) last = r;
    EXPECT_EQ(last->code, 388);
    ASSERT_TRUE(inbox.pushResponse(1, 386));
    ASSERT_TRUE(inbox.pushResponsePair(2, 390, 3));
    ASSERT_TRUE(inbox.pushResponse(1, 388));
    // The pair comes out back to back: 3 follows 390, ahead of terminal 1's 388.
    EXPECT_EQ(inbox.takeResponse()->code, 386);
    EXPECT_EQ(inbox.takeResponse()->code, 390);
    EXPECT_EQ(inbox.takeResponse()->code, 3);
    EXPECT_EQ(inbox.takeResponse()->code, 388);
}

TEST(Inbox, AForgottenTerminalLeavesNothingBehind) {
    Inbox inbox(4);
    using termlib::wire::RecordKind;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(inbox.pushQuery({7, "gone"}));
        ASSERT_TRUE(inbox.pushRecord(RecordKind::Config, {7, "gone"}));
    }
    ASSERT_TRUE(inbox.pushResponsePair(7, 390, 1));
    ASSERT_TRUE(inbox.pushQuery({8, "stays"}));
    ASSERT_TRUE(inbox.pushResponse(8, 392));

    // forget removes terminal 7's queries, records and responses, and resets its caps; a second
    // call finds nothing to remove.
    inbox.forget(7);
    inbox.forget(7);  // twice is harmless
    EXPECT_EQ(inbox.takeQuery()->code, "stays");
    EXPECT_FALSE(inbox.takeQuery().has_value());
    EXPECT_FALSE(inbox.takeRecord(RecordKind::Config).has_value());
    EXPECT_EQ(inbox.takeResponse()->terminalId, 8);
    EXPECT_FALSE(inbox.takeResponse().has_value());
    // Its caps start afresh (a new connection gets a new id anyway).
    for (std::size_t i = 0; i < Inbox::kWaitingPerTerminal; ++i) ASSERT_TRUE(inbox.pushQuery({7, "new"}));
}

// A zero timeout makes this a check, never a wait.
bool readable(int descriptor) {
    pollfd p{descriptor, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(Inbox, TheReadyDescriptorIsReadableExactlyWhileAQueryWaits) {
    Inbox inbox(4);
    const int ready = inbox.queryReadyDescriptor();
    ASSERT_GE(ready, 0);
    EXPECT_FALSE(readable(ready));
    ASSERT_TRUE(inbox.pushQuery({7, "a"}));
    ASSERT_TRUE(inbox.pushQuery({8, "b"}));
    EXPECT_TRUE(readable(ready));
    ASSERT_TRUE(inbox.takeQuery());
    EXPECT_TRUE(readable(ready));  // one still waits: a partial drain is woken again
    ASSERT_TRUE(inbox.takeQuery());
    EXPECT_FALSE(readable(ready));

    // Records and responses do not wake it: the tick takes those.
    ASSERT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Param, {7, "r"}));
    ASSERT_TRUE(inbox.pushResponse(7, 386));
    EXPECT_FALSE(readable(ready));

    ASSERT_TRUE(inbox.pushQuery({7, "c"}));
    inbox.forget(7);
    EXPECT_FALSE(readable(ready));  // the only waiting query went with its terminal
}

TEST(Inbox, NoWakeUpIsLostWhileAnotherThreadPushes) {
    Inbox inbox(4);
    const int ready = inbox.queryReadyDescriptor();
    constexpr int kQueries = 20000;
    // Pushes are spread over ids 1 to 8 and yield while refused, since the caps fill faster than
    // the consumer takes.
    std::thread producer([&] {
        for (int i = 0; i < kQueries; ++i) {
            while (!inbox.pushQuery({1 + i % 8, std::to_string(i)})) std::this_thread::yield();
        }
    });
    // The consumer sleeps in poll() and only takes after a wake-up, as the service does.
    int taken = 0;
    // Taking at most 7 per wake-up often leaves queries waiting, so the descriptor must stay or
    // become readable again. A 5-second poll with no event means a wake-up was lost.
    while (taken < kQueries) {
        pollfd p{ready, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1) << "no wake-up with " << kQueries - taken << " queries to come";
        for (int batch = 0; batch < 7 && inbox.takeQuery(); ++batch) ++taken;
    }
    producer.join();
    // Once everything has been taken, the descriptor must be quiet again.
    EXPECT_FALSE(readable(ready));
}

TEST(Inbox, HandsOutTheLowestFreeUsableSlotAndListsOnlyPublishedOnes) {
    // The constructor's 2 caps how many slots can be reserved.
    Inbox inbox(2);
    const auto a = inbox.reserveSlot();
    const auto b = inbox.reserveSlot();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 0u);
    EXPECT_EQ(*b, 1u);
    EXPECT_FALSE(inbox.reserveSlot().has_value());

    int32_t count = -1;
    (void)inbox.terminals(count);
    EXPECT_EQ(count, 0);  // reserved, not yet welcomed
    // publish lists slot b under id 9. terminals indexes its result by slot, so the entry is
    // slots[1], and count holds how many are listed.
    inbox.publish(*b, 9, 0x0100007F);
    auto slots = inbox.terminals(count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(slots[1].id, 9);

    // unlist hides the terminal (its id reads 0) but keeps the slot reserved.
    inbox.unlist(*b);
    slots = inbox.terminals(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(slots[1].id, 0);
    EXPECT_FALSE(inbox.reserveSlot().has_value());  // still held until released
    inbox.release(*b);
    inbox.release(*b);  // a second release changes nothing
    (void)inbox.terminals(count);
    EXPECT_EQ(count, 0);
    // Slot 0 is still held, so the lowest free slot is 1 again.
    EXPECT_EQ(inbox.reserveSlot(), 1u);
}

TEST(Inbox, NeverUsesMoreThan1024Slots) {
    // The 5000 asked for is bounded by kSlots.
    Inbox inbox(5000);
    std::size_t reserved = 0;
    while (inbox.reserveSlot()) ++reserved;
    EXPECT_EQ(reserved, Inbox::kSlots);
}

}  // namespace
