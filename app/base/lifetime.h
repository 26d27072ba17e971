#pragma once

// One lifetime guard for the coroutines of screens (and of any QObject that awaits). Screens
// include it as ui/lifetime.h.
//
//   OwnedTask<> LibraryPage::createAlbum() {
//     const auto name = co_await askText(...);   // the page may be deleted meanwhile
//     co_await store().createAlbum(*name);        // runs only while the page exists
//     ...
//   }
//
// A member function of a QObject subclass that returns OwnedTask<T> is owned by its object (for a
// free function: by the QObject pointer that is its first parameter). Every co_await in its body is
// guarded: once the awaited operation is over, the body resumes only if the owner still exists.
// Otherwise the coroutine is abandoned: its frame is destroyed right there (the destructors of its
// locals run, so nothing leaks; they must not touch the owner), the awaited result is dropped, and
// whoever awaits the task resumes. No check after a co_await can be forgotten, because there is
// none to write.
//
// Why not throw a cancellation exception out of the co_await? The bodies catch (...) to show
// errors, and such a handler would then run on a destroyed screen. Why not leave the frame
// suspended? It would leak. So the guard intercepts the resumption: the awaited operation resumes
// a small relay coroutine, and the relay either resumes the body or destroys it.
//
// Awaiting an OwnedTask: a failure of the body reaches the awaiter, as with QCoro::Task. An
// abandoned OwnedTask<void> just ends; an abandoned OwnedTask<T> throws OwnerGone to its awaiter
// (an awaiter that is a coroutine of the same dead owner is abandoned in turn and never sees it).
// Nobody has to await an OwnedTask: it starts at once and frees itself when it ends; a failure
// that nobody awaits is logged, never thrown into the event loop.
//
// Callbacks (progress reports, slots of other objects) take whileAlive(owner, f): f runs only while
// the owner exists.

#include <QObject>
#include <QPointer>
#include <QtDebug>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// What awaiting an abandoned OwnedTask<T> (T not void) throws: the owner went away before the task
// had a value.
class OwnerGone : public std::exception {
 public:
  const char* what() const noexcept override { return "the owner of the task was destroyed"; }
};

template <class T = void>
class OwnedTask;

namespace lifetime_detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class>
inline constexpr bool kAlwaysFalse = false;

template <class T>
struct State {
  bool done = false;
  bool abandoned = false;
  bool detached = false;  // the OwnedTask object is gone: nobody can await any more
  std::optional<Stored<T>> value;
  std::exception_ptr error;
  std::coroutine_handle<> continuation;

  // Marks the task ended; the coroutine to run next (the awaiter, or nothing).
  std::coroutine_handle<> finish() noexcept {
    done = true;
    if (error && !continuation && detached) warnUnobserved();
    auto next = std::exchange(continuation, {});
    return next ? next : std::noop_coroutine();
  }

  void warnUnobserved() const noexcept {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      qWarning("OwnedTask: a failure nobody awaited: %s", e.what());
    } catch (...) {
      qWarning("OwnedTask: a failure nobody awaited");
    }
  }
};

// The owner of a coroutine from its parameters: `*this` of a member function, else a first
// parameter that is a QObject pointer.
template <class First, class... Rest>
const QObject* ownerOf(const First& first, const Rest&...) {
  using F = std::remove_cvref_t<First>;
  if constexpr (std::is_base_of_v<QObject, F>) {
    return &first;
  } else if constexpr (std::is_pointer_v<F> &&
                       std::is_base_of_v<QObject, std::remove_cv_t<std::remove_pointer_t<F>>>) {
    return first;
  } else {
    static_assert(kAlwaysFalse<First>,
                  "an OwnedTask is a member function of a QObject subclass, or takes its owner "
                  "(a QObject pointer) as its first parameter");
    return nullptr;
  }
}

// The awaiter that `co_await a` would use without a guard.
template <class A>
decltype(auto) awaiterOf(A&& a) {
  using Plain = std::remove_cvref_t<A>;
  if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
    return std::forward<A>(a).operator co_await();
  } else if constexpr (requires { operator co_await(std::forward<A>(a)); }) {
    return operator co_await(std::forward<A>(a));
  } else if constexpr (requires { typename QCoro::detail::awaiter_type_t<Plain>; }) {
    // Qt types QCoro makes awaitable (QFuture, QNetworkReply, …).
    return QCoro::detail::awaiter_type_t<Plain>{a};
  } else {
    return std::forward<A>(a);  // an awaiter itself, kept by reference: it lives in the frame
  }
}

// The coroutine that the awaited operation resumes instead of the guarded body. It hands control
// to the body (owner alive) or abandons the body, then frees itself.
struct Relay {
  struct promise_type {
    Relay get_return_object() noexcept {
      return Relay{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }  // never reached: Hand frees it
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }  // Forward catches everything
  };
  std::coroutine_handle<promise_type> handle;
};

// Suspends the relay on the awaited operation; a failure of the operation's await_suspend is kept
// for the body's await_resume, as an unguarded co_await would throw it there.
template <class Inner>
struct Forward {
  Inner& inner;
  std::exception_ptr& error;

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> relay) noexcept {
    try {
      using R = decltype(inner.await_suspend(relay));
      if constexpr (std::is_void_v<R>) {
        inner.await_suspend(relay);
        return std::noop_coroutine();
      } else if constexpr (std::is_same_v<R, bool>) {
        return inner.await_suspend(relay) ? std::noop_coroutine() : relay;
      } else {
        return inner.await_suspend(relay);
      }
    } catch (...) {
      error = std::current_exception();
      return relay;
    }
  }
  void await_resume() const noexcept {}
};

template <class Promise>
struct Hand {
  std::coroutine_handle<Promise> body;

  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> relay) noexcept {
    const auto next = body;
    relay.destroy();
    return next.promise().ownerAlive() ? std::coroutine_handle<>(next) : Promise::abandon(next);
  }
  void await_resume() const noexcept {}
};

template <class Inner, class Promise>
Relay relay(Inner* inner, std::exception_ptr* error, std::coroutine_handle<Promise> body) {
  co_await Forward<Inner>{*inner, *error};
  co_await Hand<Promise>{body};
}

// `co_await x` inside an OwnedTask: x's own awaiter, checked against the owner on both sides.
template <class Awaiter, class Promise>
struct Guarded {
  using Inner = std::remove_reference_t<Awaiter>;
  Awaiter inner;  // a value, or a reference to an awaiter in the coroutine frame
  Promise* promise;
  std::exception_ptr error = {};

  bool await_ready() {
    // An owner already gone (the call that made the awaitable deleted it) abandons the body too.
    return promise->ownerAlive() && inner.await_ready();
  }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> body) {
    if (!promise->ownerAlive()) return Promise::abandon(body);
    Inner* awaited = &inner;
    return relay(awaited, &error, body).handle;
  }
  decltype(auto) await_resume() {
    if (error) std::rethrow_exception(error);
    return inner.await_resume();
  }
};

template <class T, class Promise>
struct ReturnPart {
  template <class U = T>
  void return_value(U&& value) {
    static_cast<Promise*>(this)->state->value.emplace(std::forward<U>(value));
  }
};

template <class Promise>
struct ReturnPart<void, Promise> {
  void return_void() noexcept { static_cast<Promise*>(this)->state->value.emplace(); }
};

template <class T>
struct Promise : ReturnPart<T, Promise<T>> {
  template <class... Args>
  explicit Promise(const Args&... args) : owner(ownerOf(args...)) {}

  OwnedTask<T> get_return_object();
  std::suspend_never initial_suspend() noexcept { return {}; }

  struct Final {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      auto kept = self.promise().state;
      self.destroy();
      return kept->finish();
    }
    void await_resume() const noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state->error = std::current_exception(); }

  template <class A>
  auto await_transform(A&& awaitable) {
    using Awaiter = decltype(awaiterOf(std::forward<A>(awaitable)));
    return Guarded<Awaiter, Promise>{awaiterOf(std::forward<A>(awaitable)), this};
  }

  bool ownerAlive() const noexcept { return !owner.isNull(); }

  // Destroys the suspended body and ends the task as abandoned; the coroutine to run next.
  static std::coroutine_handle<> abandon(std::coroutine_handle<Promise> body) noexcept {
    auto kept = body.promise().state;
    body.destroy();
    kept->abandoned = true;
    return kept->finish();
  }

  std::shared_ptr<State<T>> state = std::make_shared<State<T>>();
  QPointer<const QObject> owner;
};

}  // namespace lifetime_detail

template <class T>
class OwnedTask {
 public:
  using promise_type = lifetime_detail::Promise<T>;
  using value_type = T;

  OwnedTask(OwnedTask&& other) noexcept : _state(std::exchange(other._state, {})) {}
  OwnedTask& operator=(OwnedTask&&) = delete;
  ~OwnedTask() {
    if (!_state || _state->continuation) return;
    _state->detached = true;
    if (_state->done && _state->error && !_observed) _state->warnUnobserved();
  }

  bool isDone() const { return _state->done; }
  // Ended without finishing its body because its owner was destroyed.
  bool isAbandoned() const { return _state->abandoned; }

  struct Awaiter {
    std::shared_ptr<lifetime_detail::State<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept {
      Q_ASSERT(!state->continuation);  // one awaiter per task
      state->continuation = awaiting;
    }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (std::is_void_v<T>) {
        return;
      } else {
        if (state->abandoned) throw OwnerGone();
        return std::move(*state->value);
      }
    }
  };

  Awaiter operator co_await() {
    _observed = true;
    return Awaiter{_state};
  }

 private:
  friend struct lifetime_detail::Promise<T>;
  explicit OwnedTask(std::shared_ptr<lifetime_detail::State<T>> state) : _state(std::move(state)) {}

  std::shared_ptr<lifetime_detail::State<T>> _state;
  bool _observed = false;
};

template <class T>
OwnedTask<T> lifetime_detail::Promise<T>::get_return_object() {
  return OwnedTask<T>(state);
}

// `f` as a callback that does nothing once `owner` is destroyed.
template <class F>
auto whileAlive(const QObject* owner, F f) {
  return [guard = QPointer<const QObject>(owner), f = std::move(f)](auto&&... args) mutable {
    if (guard) std::invoke(f, std::forward<decltype(args)>(args)...);
  };
}
