#pragma once

// Small building blocks for the one event loop: a future several coroutines can await, a chain
// that runs operations one after another, and blocking work moved to a worker thread.

#include <QCoreApplication>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace async_detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class Task>
struct TaskResult;
template <class T>
struct TaskResult<QCoro::Task<T>> {
  using type = T;
};

// Resumes on a later turn of the event loop, so whoever completes a future never runs a waiter's
// code inside its own call.
inline void resumeLater(std::coroutine_handle<> handle) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace async_detail

// A result that any number of coroutines may await; completed once with a value or a failure.
template <class T>
class SharedFuture {
  using Value = async_detail::Stored<T>;
  struct State {
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  SharedFuture() : _state(std::make_shared<State>()) {}

  bool isDone() const { return _state->done; }

  template <class... Args>
  void complete(Args&&... args) {
    if (_state->done) return;
    _state->value.emplace(std::forward<Args>(args)...);
    finish();
  }

  void fail(std::exception_ptr error) {
    if (_state->done) return;
    _state->error = std::move(error);
    finish();
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool settledOnly = false;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
      if constexpr (std::is_void_v<T>) {
        if (state->error && !settledOnly) std::rethrow_exception(state->error);
      } else {
        if (state->error) std::rethrow_exception(state->error);
        return *state->value;
      }
    }
  };

  Awaiter operator co_await() const { return Awaiter{_state}; }

  // Awaits completion without taking over a failure (only for SharedFuture<void>).
  Awaiter settled() const
    requires std::is_void_v<T>
  {
    return Awaiter{_state, true};
  }

 private:
  void finish() {
    _state->done = true;
    auto waiters = std::move(_state->waiters);
    _state->waiters.clear();
    for (auto handle : waiters) async_detail::resumeLater(handle);
  }

  std::shared_ptr<State> _state;
};

// Runs operations one at a time in the order they were started. A failure goes to the caller of
// that operation only; the next one still runs.
class SerialQueue {
 public:
  SerialQueue() { _tail.complete(); }

  // `operation` is a callable returning QCoro::Task<R>; it starts after every earlier one ended.
  template <class F>
  auto run(F operation) -> std::invoke_result_t<F> {
    SharedFuture<void> previous = _tail;
    SharedFuture<void> mine;
    _tail = mine;
    return runAfter(std::move(previous), std::move(mine), std::move(operation));
  }

  bool idle() const { return _tail.isDone(); }

 private:
  template <class F>
  static auto runAfter(SharedFuture<void> previous, SharedFuture<void> mine, F operation)
      -> std::invoke_result_t<F> {
    struct Release {
      SharedFuture<void> future;
      ~Release() { future.complete(); }
    } release{std::move(mine)};
    co_await previous.settled();
    co_return co_await operation();
  }

  SharedFuture<void> _tail;
};

namespace async_detail {

template <class R>
struct WorkerOutcome {
  std::optional<Stored<R>> value;
  std::exception_ptr error;
};

template <class R>
QCoro::Task<R> awaitWorker(QFuture<WorkerOutcome<R>> future) {
  WorkerOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

}  // namespace async_detail

// Runs a blocking function on a worker thread and awaits it; its exception reaches the awaiter
// unchanged (not wrapped as QUnhandledException). Not a coroutine itself: GCC 12 destroys a
// lambda passed as a temporary to a coroutine's by-value parameter twice.
template <class F>
auto onWorker(F&& function) -> QCoro::Task<std::invoke_result_t<std::decay_t<F>&>> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  using Outcome = async_detail::WorkerOutcome<R>;
  // The pool destroys its task (and whatever it captured) only after the result is published,
  // when the awaiter may already run; so the function lives here and dies on the worker before
  // the outcome is returned.
  auto held = std::make_shared<std::optional<std::decay_t<F>>>(std::in_place, std::forward<F>(function));
  QFuture<Outcome> future = QtConcurrent::run([held]() mutable {
    Outcome outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        (**held)();
        outcome.value.emplace();
      } else {
        outcome.value.emplace((**held)());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    held->reset();
    return outcome;
  });
  return async_detail::awaitWorker<R>(std::move(future));
}
