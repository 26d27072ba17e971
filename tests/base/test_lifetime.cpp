// The lifetime guard of owned coroutines: a body never resumes after its owner is gone, its frame
// is still freed, and failures reach a live owner as before.

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "base/async.h"
#include "support/await_task.h"
#include "base/lifetime.h"

namespace {

// Counts the live instances, so a test sees whether an abandoned frame's locals were destroyed
// (the tests run with LeakSanitizer off).
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  ~Counted() { --alive; }
};

// An operation the test holds until it releases it.
struct Held {
  SharedFuture<int> future;
  QCoro::Task<int> wait() { co_return co_await future; }
};

QCoro::Task<int> failLater(SharedFuture<int> gate) {
  co_await gate;
  throw std::runtime_error("store failed");
}

class Screen : public QObject {
 public:
  int touched = 0;
  int value = 0;
  QString error;

  OwnedTask<> awaitHeld(Held& held) {
    Counted local;
    value = co_await held.wait();
    ++touched;
  }

  OwnedTask<int> twice(Held& held) {
    Counted local;
    const int v = co_await held.wait();
    ++touched;
    co_return 2 * v;
  }

  OwnedTask<> nested(Held& held) {
    Counted local;
    co_await awaitHeld(held);
    ++touched;
  }

  OwnedTask<> catching(SharedFuture<int> gate) {
    Counted local;
    try {
      co_await failLater(gate);
      ++touched;
    } catch (const std::exception& e) {
      // Runs only for a live owner: the guard never throws into the body.
      ++touched;
      error = QString::fromUtf8(e.what());
    }
  }

  OwnedTask<> deleteSelfThenAwait(Held& held) {
    Counted local;
    delete this;
    co_await held.wait();
    ++touched;  // never reached: would touch freed memory
  }

  OwnedTask<> readyThenThrow() {
    SharedFuture<int> done;
    done.complete(1);
    value = co_await done;
    throw std::runtime_error("own failure");
  }
};

template <class T>
bool settle(const OwnedTask<T>& task) {
  return QTest::qWaitFor([&] { return task.isDone(); }, 2000);
}

TEST(OwnedTask, ResumesALiveOwnerWithTheValue) {
  Held held;
  Screen screen;
  OwnedTask<> task = screen.awaitHeld(held);
  EXPECT_FALSE(task.isDone());
  held.future.complete(7);
  ASSERT_TRUE(settle(task));
  EXPECT_FALSE(task.isAbandoned());
  EXPECT_EQ(screen.value, 7);
  EXPECT_EQ(screen.touched, 1);
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, NeverResumesTheBodyOfADeletedOwnerAndFreesItsFrame) {
  Held held;
  auto* screen = new Screen;
  OwnedTask<> task = screen->awaitHeld(held);
  EXPECT_EQ(Counted::alive, 1);
  delete screen;  // while the coroutine awaits
  EXPECT_EQ(Counted::alive, 1);  // the frame waits for the operation to end
  held.future.complete(7);  // resumed later: under ASan a touch of `screen` would fail here
  ASSERT_TRUE(settle(task));
  EXPECT_TRUE(task.isAbandoned());
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, AFireAndForgetCoroutineOfADeletedOwnerIsFreedToo) {
  Held held;
  auto* screen = new Screen;
  (void)screen->awaitHeld(held);  // nobody keeps the task
  delete screen;
  held.future.complete(1);
  EXPECT_TRUE(QTest::qWaitFor([] { return Counted::alive == 0; }, 2000));
}

TEST(OwnedTask, AnOwnerGoneBeforeTheAwaitAbandonsAtOnce) {
  Held held;
  auto* screen = new Screen;
  OwnedTask<> task = screen->deleteSelfThenAwait(held);
  EXPECT_TRUE(task.isDone());
  EXPECT_TRUE(task.isAbandoned());
  EXPECT_EQ(Counted::alive, 0);
  held.future.complete(1);  // nobody waits on it any more
  QTest::qWait(10);
}

TEST(OwnedTask, NestedCoroutinesOfADeletedOwnerAreAllAbandoned) {
  Held held;
  auto* screen = new Screen;
  OwnedTask<> task = screen->nested(held);
  EXPECT_EQ(Counted::alive, 2);
  delete screen;
  held.future.complete(3);
  ASSERT_TRUE(settle(task));
  EXPECT_TRUE(task.isAbandoned());
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, AwaitersOfAnAbandonedValueTaskGetOwnerGone) {
  Held held;
  auto* screen = new Screen;
  OwnedTask<int> task = screen->twice(held);
  delete screen;
  held.future.complete(4);
  EXPECT_THROW(awaitTask(std::move(task)), OwnerGone);
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, AValueReachesAnOutsideAwaiter) {
  Held held;
  Screen screen;
  OwnedTask<int> task = screen.twice(held);
  held.future.complete(4);
  EXPECT_EQ(awaitTask(std::move(task)), 8);
}

TEST(OwnedTask, FailuresOfTheAwaitedTaskReachALiveOwner) {
  SharedFuture<int> gate;
  Screen screen;
  OwnedTask<> task = screen.catching(gate);
  gate.complete(0);
  ASSERT_TRUE(settle(task));
  EXPECT_FALSE(task.isAbandoned());
  EXPECT_EQ(screen.touched, 1);
  EXPECT_EQ(screen.error, QStringLiteral("store failed"));
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, AFailureOfADeletedOwnersOperationIsDroppedWithoutTouchingIt) {
  SharedFuture<int> gate;
  auto* screen = new Screen;
  OwnedTask<> task = screen->catching(gate);
  delete screen;
  gate.complete(0);
  ASSERT_TRUE(settle(task));
  EXPECT_TRUE(task.isAbandoned());
  EXPECT_NO_THROW(awaitTask(std::move(task)));
  EXPECT_EQ(Counted::alive, 0);
}

TEST(OwnedTask, AFailureOfTheBodyReachesItsAwaiter) {
  Screen screen;
  OwnedTask<> task = screen.readyThenThrow();
  EXPECT_TRUE(task.isDone());
  EXPECT_EQ(screen.value, 1);
  EXPECT_THROW(awaitTask(std::move(task)), std::runtime_error);
}

TEST(OwnedTask, AnUnawaitedFailureStaysInsideTheTask) {
  Screen screen;
  EXPECT_NO_THROW((void)screen.readyThenThrow());
}

TEST(OwnedTask, AFreeFunctionIsOwnedByItsFirstParameter) {
  Held held;
  int touched = 0;
  auto* owner = new QObject;
  struct Free {
    static OwnedTask<> run(QObject* owner, Held& held, int& touched) {
      co_await held.wait();
      ++touched;
    }
  };
  OwnedTask<> task = Free::run(owner, held, touched);
  delete owner;
  held.future.complete(1);
  ASSERT_TRUE(settle(task));
  EXPECT_EQ(touched, 0);
}

TEST(WhileAlive, CallsOnlyWhileTheOwnerExists) {
  auto* owner = new QObject;
  int calls = 0;
  auto callback = whileAlive(owner, [&](int step) { calls += step; });
  callback(2);
  delete owner;
  callback(3);
  EXPECT_EQ(calls, 2);
}

}  // namespace
