/*
 * Stands in for the platform file selector for as long as the object lives, recording every call
 * made to it. Each call takes the oldest queued result if there is one; otherwise its future waits
 * in open until answer() completes the oldest waiting call. Results always reach the caller on a
 * later event-loop turn. On destruction the override is removed and every waiting call is
 * completed as cancelled.
 */
#include "support/fake_file_selector.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

#include "base/async.h"
#include "base/platform_services.h"
#include "plugins/plugin_names.h"

namespace {

QCoro::Task<FileSelectorResult> later(SharedFuture<FileSelectorResult> result) {
  // A queued answer is complete already; a real dialog never answers within the call itself.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return co_await result;
}

}  // namespace

struct FakeFileSelector::State {
  QList<Call> calls;
  QList<FileSelectorResult> queued;
  QList<SharedFuture<FileSelectorResult>> open;
};

FakeFileSelector::FakeFileSelector() : _state(std::make_shared<State>()) {
  overridePlatformService<FileSelector>(plugin_names::fileSelector, this);
}

FakeFileSelector::~FakeFileSelector() {
  overridePlatformService<FileSelector>(plugin_names::fileSelector, nullptr);
  // Waiting callers receive a cancelled result instead of staying suspended forever.
  for (SharedFuture<FileSelectorResult>& future : _state->open) future.complete(FileSelectorResult::cancelled());
}

QCoro::Task<FileSelectorResult> FakeFileSelector::openFiles(QList<FileTypeGroup> groups, bool multiple) {
  return call(Call{QStringLiteral("openFiles"), std::move(groups), multiple, {}, {}});
}

QCoro::Task<FileSelectorResult> FakeFileSelector::chooseDirectory(QString confirmLabel) {
  return call(Call{QStringLiteral("chooseDirectory"), {}, false, std::move(confirmLabel), {}});
}

QCoro::Task<FileSelectorResult> FakeFileSelector::saveLocation(QList<FileTypeGroup> groups, QString suggestedName) {
  return call(Call{QStringLiteral("saveLocation"), std::move(groups), false, {}, std::move(suggestedName)});
}

QCoro::Task<FileSelectorResult> FakeFileSelector::call(Call call) {
  std::shared_ptr<State> state = _state;
  state->calls.append(std::move(call));
  SharedFuture<FileSelectorResult> future;
  // Queued results are used first-in, first-out, one per call.
  if (!state->queued.isEmpty())
    future.complete(state->queued.takeFirst());
  else
    state->open.append(future);
  return later(std::move(future));
}

void FakeFileSelector::queue(FileSelectorResult result) { _state->queued.append(std::move(result)); }

bool FakeFileSelector::answer(FileSelectorResult result) {
  // Returns false and discards the result when no call is waiting; use queue() to answer a call
  // that has not been made yet.
  if (_state->open.isEmpty()) return false;
  _state->open.takeFirst().complete(std::move(result));
  return true;
}

// Counts only the calls still waiting for an answer, not every call recorded in calls().
int FakeFileSelector::openCalls() const { return int(_state->open.size()); }

const QList<FakeFileSelector::Call>& FakeFileSelector::calls() const { return _state->calls; }
