#pragma once

#include <QString>

// Where the learning service lives.
class AppConfig {
 public:
  // The address fixed at build time, checked and normalised on every read; throws StateError
  // when it is not usable.
  static QString apiBaseUrl();

  // An absolute http(s) address with a host, without its one trailing "/". Plain http only for
  // loopback hosts, so tokens never cross a network in the clear. Throws StateError otherwise.
  static QString normalized(const QString& text);
};
