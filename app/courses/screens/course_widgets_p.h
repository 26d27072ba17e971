#pragma once

// Small elements shared by the course screens of this folder.

#include <QString>

#include "ui/tap_surface.h"

