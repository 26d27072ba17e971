/*
 * Every read, write or remove goes through run(), which logs the call, decides from the failure
 * rules whether it will fail, waits the set latency and only then touches the map. A standing
 * failAll() rule is checked before a one-shot failNext() rule, and a failing operation leaves the
 * entries unchanged. Store and coroutines share one State through a shared_ptr, so the rules, log
 * and entries a test sets are what every pending operation sees.
 */
#include "support/memory_secure_store.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <optional>

struct MemorySecureStore::State {
  QMap<QString, QString> entries;
  QStringList calls;
  int latencyMs = 0;
  std::optional<Operation> failOnce;
  std::optional<Operation> failAlways;
  QString failOnceError;
  QString failAlwaysError;
};

namespace {

using Operation = MemorySecureStore::Operation;

// Gives the prefix of a log entry; the three public operations never pass Any.
const char* name(Operation operation) {
  switch (operation) {
    case Operation::Read:
      return "read";
    case Operation::Write:
      return "write";
    case Operation::Remove:
      return "remove";
    case Operation::Any:
      break;
  }
  return "any";
}

// An unset rule matches nothing; a rule of Any matches read, write and remove alike.
bool covers(const std::optional<Operation>& rule, Operation operation) {
  return rule && (*rule == Operation::Any || *rule == operation);
}

QString orDefault(const QString& error) {
  return error.isEmpty() ? QStringLiteral("The secure store is not available") : error;
}

// The state is shared so an operation still in flight survives the store's destruction.
QCoro::Task<SecureStoreResult> run(std::shared_ptr<MemorySecureStore::State> state,
                                   Operation operation, QString key, QString value) {
  // Logged before the failure check, so failed operations are counted too, e.g. "write:token".
  state->calls.append(QString::fromLatin1(name(operation)) + u':' + key);
  // Decided when the operation starts, so failNext() hits exactly the next call.
  std::optional<QString> failure;
  // When both rules match, the standing one wins and the one-shot rule stays armed for a later
  // call.
  if (covers(state->failAlways, operation)) {
    failure = state->failAlwaysError;
  } else if (covers(state->failOnce, operation)) {
    failure = state->failOnceError;
    state->failOnce.reset();
  }

  // Even at 0 ms this suspends, so the entries never change inside the call that started the
  // operation.
  co_await QCoro::sleepFor(std::chrono::milliseconds(state->latencyMs));

  SecureStoreResult result;
  if (failure) {
    result.error = *failure;
    co_return result;
  }
  result.ok = true;
  switch (operation) {
    case Operation::Read:
      // A missing key still gives ok, with the value left unset.
      if (auto found = state->entries.constFind(key); found != state->entries.cend()) {
        result.value = *found;
      }
      break;
    case Operation::Write:
      // An existing key is overwritten.
      state->entries.insert(key, value);
      break;
    case Operation::Remove:
      // Removing a missing key still reports ok.
      state->entries.remove(key);
      break;
    case Operation::Any:
      break;
  }
  co_return result;
}

}  // namespace

MemorySecureStore::MemorySecureStore() : _state(std::make_shared<State>()) {}
MemorySecureStore::~MemorySecureStore() = default;

QCoro::Task<SecureStoreResult> MemorySecureStore::read(QString key) {
  return run(_state, Operation::Read, std::move(key), {});
}

QCoro::Task<SecureStoreResult> MemorySecureStore::write(QString key, QString value) {
  return run(_state, Operation::Write, std::move(key), std::move(value));
}

QCoro::Task<SecureStoreResult> MemorySecureStore::remove(QString key) {
  return run(_state, Operation::Remove, std::move(key), {});
}

// Replaces any one-shot rule still pending.
void MemorySecureStore::failNext(Operation which, QString error) {
  _state->failOnce = which;
  _state->failOnceError = orDefault(error);
}

void MemorySecureStore::failAll(Operation which, QString error) {
  _state->failAlways = which;
  _state->failAlwaysError = orDefault(error);
}

// Clears both rules only; entries and the call log stay.
void MemorySecureStore::recover() {
  _state->failOnce.reset();
  _state->failAlways.reset();
}

// Negative values clamp to 0, e.g. -5 gives 0 ms.
void MemorySecureStore::setLatency(int ms) { _state->latencyMs = std::max(ms, 0); }

int MemorySecureStore::operations() const { return int(_state->calls.size()); }

QStringList MemorySecureStore::calls() const { return _state->calls; }

// Changes made here before a pending read's wait ends are what that read returns.
QMap<QString, QString>& MemorySecureStore::entries() { return _state->entries; }

const QMap<QString, QString>& MemorySecureStore::entries() const { return _state->entries; }
