#pragma once

#include <QString>

#include "base/errors.h"

// A refusal by the learning service (or one the client decided itself): HTTP status + code.
class ApiException : public MirevaleError {
 public:
  ApiException(int statusCode, QString code);

  int statusCode() const noexcept { return _statusCode; }
  const QString& code() const noexcept { return _code; }
  // The user's text for the code; the status never matters.
  QString userMessage() const;
  const char* typeName() const noexcept override { return "ApiException"; }

  static ApiException unauthenticated() { return {401, QStringLiteral("UNAUTHENTICATED")}; }
  static ApiException sessionChanged() { return {409, QStringLiteral("SESSION_CHANGED")}; }
  static ApiException invalidTokenResponse() {
    return {500, QStringLiteral("INVALID_TOKEN_RESPONSE")};
  }

 private:
  int _statusCode;
  QString _code;
};

// The text a screen shows for a failed service call: the service error's message, or the one
// network text for anything else.
QString errorMessage(const std::exception_ptr& error);
QString errorMessage(const std::exception& error);

// A random version-4 UUID in lower case, the idempotency key of writes the service may see twice.
QString newRequestId();
