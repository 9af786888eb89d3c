#include "termlib/inbox.h"

#include <gtest/gtest.h>

namespace {

using termlib::Inbox;

TEST(Inbox, DropsWhatComesBeyondTheQueueLimitAndKeepsTheRest) {
    Inbox inbox(4);
    for (std::size_t i = 0; i < Inbox::kQueueLimit; ++i)
        ASSERT_TRUE(inbox.pushQuery({int32_t(i + 1), std::to_string(i)}));
    EXPECT_FALSE(inbox.pushQuery({999999, "overflow"}));
    EXPECT_EQ(inbox.takeQuery()->code, "0");
    EXPECT_TRUE(inbox.pushQuery({999999, "after"}));
}

TEST(Inbox, ATerminalThatFloodsCannotCrowdOutTheOthers) {
    Inbox inbox(4);
    std::size_t queued = 0;
    for (int i = 0; i < 1000; ++i) queued += inbox.pushQuery({7, "flood"});
    EXPECT_EQ(queued, Inbox::kWaitingPerTerminal);
    ASSERT_TRUE(inbox.pushQuery({8, "honest"}));
    for (std::size_t i = 0; i < Inbox::kWaitingPerTerminal; ++i) EXPECT_EQ(inbox.takeQuery()->terminalId, 7);
    EXPECT_EQ(inbox.takeQuery()->code, "honest");
    EXPECT_TRUE(inbox.pushQuery({7, "again"}));  // taken ones make room

    for (std::size_t i = 0; i < Inbox::kWaitingPerTerminal; ++i)
        ASSERT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Config, {7, "r"}));
    EXPECT_FALSE(inbox.pushRecord(termlib::wire::RecordKind::Config, {7, "r"}));
    EXPECT_TRUE(inbox.pushRecord(termlib::wire::RecordKind::Param, {7, "r"}));  // each kind counts apart
}

TEST(Inbox, QueuesA390PairWholeOrNotAtAll) {
    Inbox inbox(4);
    for (std::size_t i = 0; i + 1 < Inbox::kQueueLimit; ++i) ASSERT_TRUE(inbox.pushResponse(1, 386));
    EXPECT_FALSE(inbox.pushResponsePair(2, 390, 3));  // one place left: the status would not fit
    ASSERT_TRUE(inbox.pushResponse(1, 388));
    std::optional<termlib::ResponseItem> last;
    while (auto r = inbox.takeResponse()) last = r;
    EXPECT_EQ(last->code, 388);
    ASSERT_TRUE(inbox.pushResponsePair(2, 390, 3));
    EXPECT_EQ(inbox.takeResponse()->code, 390);
    EXPECT_EQ(inbox.takeResponse()->code, 3);
}

TEST(Inbox, HandsOutTheLowestFreeUsableSlotAndListsOnlyPublishedOnes) {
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
    inbox.publish(*b, 9, 0x0100007F);
    auto slots = inbox.terminals(count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(slots[1].id, 9);

    inbox.unlist(*b);
    slots = inbox.terminals(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(slots[1].id, 0);
    EXPECT_FALSE(inbox.reserveSlot().has_value());  // still held until released
    inbox.release(*b);
    inbox.release(*b);  // a second release changes nothing
    (void)inbox.terminals(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(inbox.reserveSlot(), 1u);
}

TEST(Inbox, NeverUsesMoreThan1024Slots) {
    Inbox inbox(5000);
    std::size_t reserved = 0;
    while (inbox.reserveSlot()) ++reserved;
    EXPECT_EQ(reserved, Inbox::kSlots);
}

}  // namespace
