#pragma once

// The lifetime guard of the screens' coroutines: OwnedTask<T> and whileAlive() (see
// base/lifetime.h, where it lives so that records and services with coroutines can use it too).

#include "base/lifetime.h"
