// Unbounded MPSC channel: empty vs closed, draining, queue length, wake
// descriptor, dropped receiver, many producers.
#include "quorvane/channel.h"

#include <poll.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A zero timeout makes poll a non-blocking check for pending input on the descriptor.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// The receiver reports Closed only once every Sender sharing the channel is gone. Copying, moving
// and assigning senders, and assigning an empty Sender over a copy, must all keep the count right.
// At the block's end the last copies are destroyed, and tx was moved from.
TEST(ChannelTest, EmptyUntilEverySenderCopyIsGone) {
    auto [tx, rx] = make_channel<int>();
    int out = 0;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
    {
        Sender<int> copy = tx;
        Sender<int> moved = std::move(tx);
        EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
        Sender<int> assigned;
        assigned = copy;
        copy = Sender<int>();
        EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
    }
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);
    EXPECT_EQ(rx.recv(out), RecvStatus::Closed);  // does not block once closed
}

// Values sent before the last sender goes are still delivered, in send order, before Closed is
// reported.
TEST(ChannelTest, ValuesAreDrainedInOrderBeforeClosed) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.send("a"));
    EXPECT_TRUE(tx.send("b"));
    // Assigning an empty Sender releases tx's hold on the channel, and it was the only sender.
    tx = Sender<std::string>();
    std::string out;
    ASSERT_EQ(rx.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(out, "a");
    ASSERT_EQ(rx.recv(out), RecvStatus::Value);
    EXPECT_EQ(out, "b");
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);
}

// queued is the length of the one shared queue, the same through any sender. It drops as the
// receiver takes values, and falls to zero when the receiver is destroyed.
TEST(ChannelTest, QueuedCountsWhatTheReceiverHasNotTaken) {
    auto [tx, rx] = make_channel<int>();
    const Sender<int> copy = tx;
    EXPECT_EQ(tx.queued(), 0u);
    tx.send(1);
    copy.send(2);
    EXPECT_EQ(tx.queued(), 2u);
    EXPECT_EQ(copy.queued(), 2u);  // one queue, whichever sender asks
    int out = 0;
    ASSERT_EQ(rx.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(tx.queued(), 1u);
    { Receiver<int> gone = std::move(rx); }
    EXPECT_EQ(tx.queued(), 0u);  // a dropped receiver discards the rest
    EXPECT_EQ(Sender<int>().queued(), 0u);
}

// With a sender still alive and nothing queued, the timed receive gives up after about 5 ms with
// Empty, not Closed.
TEST(ChannelTest, RecvForTimesOutEmpty) {
    auto [tx, rx] = make_channel<int>();
    int out = 0;
    EXPECT_EQ(rx.recv_for(out, std::chrono::milliseconds(5)), RecvStatus::Empty);
}

// The wake descriptor becomes readable after a send, is drained by clear_wake, and becomes
// readable again when the last sender goes. The value sent earlier is still queued ahead of
// Closed.
TEST(ChannelTest, WakeFdReadableAfterSendAndAfterClose) {
    auto [tx, rx] = make_channel<int>();
    ASSERT_GE(rx.wake_fd(), 0);
    EXPECT_FALSE(readable(rx.wake_fd()));

    tx.send(1);
    EXPECT_TRUE(readable(rx.wake_fd()));
    rx.clear_wake();
    EXPECT_FALSE(readable(rx.wake_fd()));

    tx = Sender<int>();  // last sender gone
    EXPECT_TRUE(readable(rx.wake_fd()));
    int out = 0;
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Value);
    EXPECT_EQ(rx.try_recv(out), RecvStatus::Closed);
}

// send returns false once no receiver exists, and also on a default Sender that never had a
// channel.
TEST(ChannelTest, SendFailsOnceReceiverIsDropped) {
    auto [tx, rx] = make_channel<int>();
    { Receiver<int> gone = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
    EXPECT_FALSE(Sender<int>().send(1));  // a sender without a channel
}

TEST(ChannelTest, CopyOfSenderWithoutChannelIsHarmless) {
    const Sender<int> none;
    const Sender<int> copy = none;
    EXPECT_FALSE(copy.valid());
}

// Four threads send 20000 numbered pairs each, 80000 in all. Interleaving between producers is
// free, but each producer's numbers must arrive in order. next[p] holds the index expected next
// from producer p.
TEST(ChannelTest, ManyProducersDeliverEverythingInPerProducerOrder) {
    constexpr int PRODUCERS = 4;
    constexpr int PER_PRODUCER = 20000;
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int p = 0; p < PRODUCERS; ++p) {
        threads.emplace_back([p, sender = tx] {
            for (int i = 0; i < PER_PRODUCER; ++i) sender.send({p, i});
        });
    }
    // Without dropping tx, the channel would never close, and the receive loop would block forever
    // after the last value.
    tx = {};  // only the threads' copies remain

    std::vector<int> next(PRODUCERS, 0);
    std::pair<int, int> value;
    int received = 0;
    while (rx.recv(value) == RecvStatus::Value) {
        ASSERT_EQ(value.second, next[value.first]) << "producer " << value.first;
        ++next[value.first];
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, PRODUCERS * PER_PRODUCER);
}

}  // namespace
}  // namespace quorvane
