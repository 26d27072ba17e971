#pragma once

// Small pieces shared by the fake service's route files.

#include <QByteArray>

#include "base/json.h"
#include "support/fake_service.h"

namespace fake_routes {

inline FakeAnswer json(int status, const JsonValue& body) { return FakeAnswer(status, toJson(body)); }

// The service's refusal: {"code": code}.
inline FakeAnswer error(int status, const char* code) {
  return json(status, JsonObject{{QStringLiteral("code"), QString::fromLatin1(code)}});
}

inline bool hasBearer(const FakeRequest& request) {
  return request.header("Authorization").startsWith("Bearer ") &&
         request.header("Authorization").size() > 7;
}

// The request's body as an object; null when it is none.
inline JsonObject bodyObject(const FakeRequest& request) {
  try {
    return parseJson(request.body).toObject();
  } catch (...) {
    return {};
  }
}

}  // namespace fake_routes
