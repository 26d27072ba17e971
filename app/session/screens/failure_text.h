#pragma once

// The text a screen shows for a failure caught from a store or a service.

#include <QString>

#include <exception>

// A StateError's own message (it is written for the learner), the file-system text for a failed
// read or write, else `fallback`.
QString failureText(const std::exception_ptr& error, const QString& fallback);
// As above with the service's message (errorMessage()) as the fallback: its refusal text for an
// ApiException, else the generic "cannot reach the service" line.
QString failureText(const std::exception_ptr& error);
// A StateError's own message, else `fallback`: for a screen whose own text covers every other
// failure, the file system's included.
QString stateErrorText(const std::exception_ptr& error, const QString& fallback);
