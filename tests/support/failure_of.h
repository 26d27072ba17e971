#pragma once

// What a piece of work fails with, as a test compares it.

#include <QString>

#include <concepts>
#include <type_traits>
#include <utility>

#include "base/errors.h"
#include "support/await_task.h"

// The message of the E that `work` fails with, or `succeeded` when it ends well. A task is
// awaited, anything else is called; a failure of another type reaches the test. `describe`
// gives another text of the failure than its message.
template <class E = MirevaleError, class Work>
QString failureOf(Work&& work, const QString& succeeded = QString(),
                  std::type_identity_t<QString (*)(const E&)> describe = nullptr) {
  try {
    if constexpr (std::invocable<Work>)
      std::forward<Work>(work)();
    else
      awaitTask(std::forward<Work>(work));
  } catch (const E& error) {
    return describe ? describe(error) : error.message();
  }
  return succeeded;
}
