#pragma once

// Where a store turns the failures of its operations into the user's words.

#include <exception>
#include <type_traits>

#include "base/async.h"

// Runs `action` (a callable returning a QCoro::Task) and hands a failure it ends with to
// `translate`, which throws it again in the user's words or returns to let it pass unchanged.
template <class F, class Translate>
auto inUserTerms(F action, Translate translate) -> std::invoke_result_t<F&> {
  using R = typename async_detail::TaskResult<std::invoke_result_t<F&>>::type;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await action();
      co_return;
    } else {
      co_return co_await action();
    }
  } catch (const std::exception& error) {
    translate(error);
    throw;
  }
}
