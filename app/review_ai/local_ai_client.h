#pragma once

// One question to the AI chat-completions service the user configured: a single non-streaming
// POST carrying only the model and the question, answered by one text. Every call has its own
// network manager, closed when the call ends, follows no redirect, reads at most 1 MiB of body
// and ends in exactly one way: an answer, a LocalAiException with the user's text, or
// LocalAiCancelled after cancel().

#include <QString>

#include <chrono>
#include <functional>

#include "base/async.h"
#include "review_ai/local_ai_configuration.h"

struct LocalAiAnswer {
  QString text;            // trimmed, never empty
  bool truncated = false;  // the service stopped at its output limit
};

struct LocalAiCall {
  // Completes once, on a later turn of the event loop than start().
  SharedFuture<LocalAiAnswer> future;
  // Ends the call with LocalAiCancelled and aborts its request; nothing once the call has ended.
  std::function<void()> cancel;
};

class LocalAiClient {
 public:
  static constexpr qsizetype maxPromptLength = 24'000;
  static constexpr qint64 maxBodyBytes = 1'048'576;

  explicit LocalAiClient(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Starts at once and never throws: every failure arrives through the call's future. `prompt`
  // is the question as the user left it; it is checked and trimmed here.
  LocalAiCall start(const LocalAiAccess& access, const QString& prompt) const;

  std::chrono::milliseconds timeout() const { return _timeout; }

 private:
  std::chrono::milliseconds _timeout;
};
