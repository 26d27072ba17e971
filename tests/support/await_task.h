#pragma once

// Blocks a test until a task ends and hands back its value or rethrows its failure.
// QCoro::waitFor never returns when the task throws (its loop is not quit), so tests use this.

#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "base/lifetime.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

template <class T>
T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 30000) {
  QEventLoop loop;
  bool finished = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  auto runner = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await inner;
        value.emplace(true);
      } else {
        value.emplace(co_await inner);
      }
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
    loop.quit();
  };
  auto running = runner(std::move(task));
  if (!finished) {
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.quit(); });
    loop.exec();
  }
  if (!finished) throw std::runtime_error("awaitTask: the task did not finish in time");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

template <class T>
T awaitTask(QCoro::Task<T>& task, int timeoutMs = 30000) {
  return awaitTask(std::move(task), timeoutMs);
}

// An owned coroutine (base/lifetime.h), awaited the same way.
template <class T>
T awaitTask(OwnedTask<T>&& task, int timeoutMs = 30000) {
  auto inner = [](OwnedTask<T> owned) -> QCoro::Task<T> { co_return co_await owned; };
  return awaitTask(inner(std::move(task)), timeoutMs);
}

template <class T>
T awaitTask(OwnedTask<T>& task, int timeoutMs = 30000) {
  return awaitTask(std::move(task), timeoutMs);
}
