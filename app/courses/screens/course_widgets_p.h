#pragma once

// Small elements shared by the course screens of this folder.

#include <QString>

#include <exception>

#include "ui/tap_surface.h"

// The learner's text of a local refusal: a state error's own text, and the store's text for a
// failed file operation (a full disk is no network fault); `fallback` for any other failure.
QString storeErrorText(const std::exception_ptr& error, const QString& fallback);
// The same, with the service's text (`errorMessage`) for any other failure.
QString storeOrServiceText(const std::exception_ptr& error);
