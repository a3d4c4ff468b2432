// The queue between the video's stages: order, the bound, and both ways of
// ending it, with a producer and a consumer on their own threads.

#include "tools/capture/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

TEST(BoundedQueue, KeepsOrderAndNeverHoldsMoreThanItsCapacity) {
  constexpr std::size_t kCapacity = 4;
  constexpr int kItems = 20000;
  capture::BoundedQueue<int> queue(kCapacity);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(queue.push(i));
      pushed.fetch_add(1);
    }
    queue.close();
  });
  int expected = 0, most_ahead = 0;
  while (auto item = queue.pop()) {
    EXPECT_EQ(expected, *item);
    ++expected;
    // Every push that has returned put an item that was popped or is queued.
    most_ahead = std::max(most_ahead, pushed.load() - expected);
  }
  producer.join();
  EXPECT_EQ(kItems, expected);
  EXPECT_LE(most_ahead, static_cast<int>(kCapacity));
}

TEST(BoundedQueue, CloseLetsTheRestBeTakenAndRefusesMore) {
  capture::BoundedQueue<std::vector<int>> queue(3);
  ASSERT_TRUE(queue.push({1}));
  ASSERT_TRUE(queue.push({2, 2}));
  queue.close();
  EXPECT_FALSE(queue.push({3}));
  auto a = queue.pop(), b = queue.pop(), c = queue.pop();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::vector<int>{1}, *a);
  EXPECT_EQ((std::vector<int>{2, 2}), *b);
  EXPECT_FALSE(c);
}

TEST(BoundedQueue, CancelReleasesAWaitingProducerAndConsumer) {
  // A producer blocked on a full queue.
  capture::BoundedQueue<int> full(1);
  ASSERT_TRUE(full.push(1));
  std::atomic<int> result{-1};
  std::thread producer([&] { result = full.push(2) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full.cancel();
  producer.join();
  EXPECT_EQ(0, result.load());
  EXPECT_FALSE(full.pop()) << "a cancelled queue drops what it held";

  // A consumer blocked on an empty one.
  capture::BoundedQueue<int> empty(2);
  std::atomic<bool> got{true};
  std::thread consumer([&] { got = empty.pop().has_value(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  empty.cancel();
  consumer.join();
  EXPECT_FALSE(got.load());
}

}  // namespace
