/*
 * Picks the text for a caught failure: a StateError's own message first, then the file-system
 * text, then the caller's fallback.
 */
#include "session/screens/failure_text.h"

#include "base/errors.h"
#include "base/files.h"
#include "session/api_exception.h"

QString stateErrorText(const std::exception_ptr& error, const QString& fallback) {
  // No failure at all shows the fallback.
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    return state.message();
  } catch (...) {
    return fallback;
  }
}

QString failureText(const std::exception_ptr& error, const QString& fallback) {
  bool fileSystem = false;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& other) {
    fileSystem = isFileSystemFailure(other);
  } catch (...) {
  }
  // The file-system check only chooses which fallback is passed on; stateErrorText still puts a
  // StateError's own message ahead of it.
  return stateErrorText(error, fileSystem ? fileSystemFailureText() : fallback);
}

QString failureText(const std::exception_ptr& error) { return failureText(error, errorMessage(error)); }
