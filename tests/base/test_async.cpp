/*
 * Exercises the coroutine helpers from base/async.h: SharedFuture hands one outcome to every
 * awaiter, SerialQueue runs queued tasks one after another, and onWorker runs a callable off the
 * UI thread. Each test starts tasks eagerly and then drives them to their result with awaitTask
 * from the support helpers. sleepFor suspends on a single-shot QTimer, so any delay only passes
 * while the Qt event loop runs inside awaitTask. The tests check values and exception types, and
 * also ordering and destruction timing.
 */
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/async.h"
#include "base/errors.h"
#include "support/await_task.h"

using namespace std::chrono_literals;

namespace {

// The QTimer lives in the coroutine frame, so it stays alive until the co_await resumes after the
// timeout.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(duration);
  co_await timer;
}

}  // namespace

TEST(SharedFutureTest, EveryAwaiterGetsTheValueOrTheFailure) {
  SharedFuture<int> value;
  auto waiter = [](SharedFuture<int> future) -> QCoro::Task<int> { co_return co_await future; };
  auto first = waiter(value);
  auto second = waiter(value);
  // Both waiters are already suspended on the future when the timer completes it, so this checks
  // fan-out to more than one pending awaiter.
  QTimer::singleShot(10, [&] { value.complete(42); });
  EXPECT_EQ(awaitTask(first), 42);
  EXPECT_EQ(awaitTask(second), 42);
  // An awaiter that arrives after completion gets the stored value straight away instead of
  // suspending.
  EXPECT_EQ(awaitTask(waiter(value)), 42);  // already done

  SharedFuture<int> failing;
  auto a = waiter(failing);
  auto b = waiter(failing);
  failing.fail(std::make_exception_ptr(StateError(QStringLiteral("坏了"))));
  failing.complete(1);  // ignored: the first outcome stays
  EXPECT_THROW(awaitTask(a), StateError);
  try {
    awaitTask(b);
    FAIL();
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("坏了"));
  }
}

// complete() must only schedule waiters; if it resumed them inside the call, resumed would already
// be true on the next line.
TEST(SharedFutureTest, CompletingDoesNotRunWaitersInsideTheCall) {
  SharedFuture<void> future;
  bool resumed = false;
  auto wait = [&]() -> QCoro::Task<void> {
    co_await future;
    resumed = true;
  };
  auto waiter = wait();
  future.complete();
  EXPECT_FALSE(resumed);
  awaitTask(waiter);
  EXPECT_TRUE(resumed);
}

TEST(SerialQueueTest, RunsInOrderAndAFailureDoesNotBlockTheNext) {
  SerialQueue queue;
  std::vector<int> log;
  auto step = [&](int id, std::chrono::milliseconds delay, bool fail) {
    return queue.run([&log, id, delay, fail]() -> QCoro::Task<int> {
      log.push_back(id);
      co_await sleepFor(delay);
      log.push_back(-id);
      if (fail) throw StateError(QStringLiteral("失败"));
      co_return id * 10;
    });
  };
  // The first step sleeps 30 ms and the others 1 ms, yet the log must show 1,-1,2,-2,3,-3. So each
  // step starts only after the previous one has finished, and the failure thrown by step two does
  // not stop step three.
  auto one = step(1, 30ms, false);
  auto two = step(2, 1ms, true);
  auto three = step(3, 1ms, false);
  EXPECT_FALSE(queue.idle());
  // Awaiting the last task first still works because the queue drives its tasks itself and does
  // not wait for their callers.
  EXPECT_EQ(awaitTask(three), 30);
  EXPECT_THROW(awaitTask(two), StateError);
  EXPECT_EQ(awaitTask(one), 10);
  EXPECT_EQ(log, (std::vector<int>{1, -1, 2, -2, 3, -3}));
  EXPECT_TRUE(queue.idle());
}

TEST(SerialQueueTest, OperationsOutliveTheQueue) {
  // Both operations are queued and the queue is destroyed when the lambda returns; the second
  // result must still arrive afterwards.
  QCoro::Task<int> pending = [] {
    SerialQueue queue;
    (void)queue.run([]() -> QCoro::Task<int> {
      co_await sleepFor(5ms);
      co_return 1;
    });
    return queue.run([]() -> QCoro::Task<int> { co_return 2; });
  }();
  EXPECT_EQ(awaitTask(pending), 2);
}

TEST(OnWorkerTest, RunsOffTheUiThreadAndKeepsTheExceptionType) {
  const auto uiThread = std::this_thread::get_id();
  auto ran = onWorker([] { return std::this_thread::get_id(); });
  EXPECT_NE(awaitTask(ran), uiThread);

  // The exception thrown on the worker reaches the awaiter with its dynamic type and fields
  // intact, not sliced to a base error.
  auto failing = onWorker([]() -> int { throw FileSystemError(QStringLiteral("无法读取"), "/x"); });
  try {
    awaitTask(failing);
    FAIL();
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.path(), QStringLiteral("/x"));
    EXPECT_STREQ(error.typeName(), "FileSystemError");
  }
  bool done = false;
  // A callable returning void gives an awaitable whose completion still proves that the body ran.
  awaitTask(onWorker([&done] { done = true; }));
  EXPECT_TRUE(done);
}

TEST(OnWorkerTest, ACapturedValueIsDestroyedExactlyOnce) {
  // Lambdas handed over as temporaries inside co_await: each capture must die once, and before
  // the awaiter resumes (a slow destructor shows a capture that dies on the worker afterwards).
  struct Counted {
    std::atomic<int>* live;
    explicit Counted(std::atomic<int>* counter) : live(counter) { ++*live; }
    Counted(const Counted& other) : live(other.live) { ++*live; }
    // Off the main thread the destructor sleeps 100 ms, so a copy destroyed late on the worker
    // would still be counted as live when the check below runs.
    ~Counted() {
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      --*live;
    }
  };
  std::atomic<int> live = 0;
  auto run = [&live]() -> QCoro::Task<int> {
    co_return co_await onWorker([counted = Counted(&live)] { return counted.live != nullptr ? 7 : 0; });
  };
  EXPECT_EQ(awaitTask(run()), 7);
  // Zero means the number of destructions equals the number of constructions and copies, and that
  // all of them happened before awaitTask returned.
  EXPECT_EQ(live.load(), 0);
}

