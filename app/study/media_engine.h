#pragma once

// Checks once per process that libmpv can be used; throws StateError when it cannot.
void initializeMediaEngine();
