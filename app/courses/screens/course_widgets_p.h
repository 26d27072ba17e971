#pragma once

// Small elements shared by the course screens of this folder.

#include <QString>

#include <exception>

#include "ui/tap_surface.h"

// The learner's text of a state error; `fallback` for any other failure.
QString stateErrorText(const std::exception_ptr& error, const QString& fallback);
