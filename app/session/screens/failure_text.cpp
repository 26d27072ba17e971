#include "session/screens/failure_text.h"

#include "base/errors.h"
#include "base/files.h"
#include "session/api_exception.h"

QString failureText(const std::exception_ptr& error, const QString& fallback) {
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const StateError& state) {
    return state.message();
  } catch (const std::exception& other) {
    if (isFileSystemFailure(other)) return fileSystemFailureText();
    return fallback;
  } catch (...) {
    return fallback;
  }
}

QString failureText(const std::exception_ptr& error) { return failureText(error, errorMessage(error)); }
