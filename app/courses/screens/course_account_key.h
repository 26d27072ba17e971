#pragma once

// The account the course screens are showing.

#include <QString>

class AppState;

// Who the course screens show: the signed-in user's "id" as text, the display name when the
// profile has none, else "guest". A change makes the screens start over.
QString courseAccountKey(const AppState& state);
