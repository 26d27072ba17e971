#pragma once

// Small pieces the course screens share.

#include <QString>

class AppState;
class QProgressBar;
class QWidget;

// Who the course screens show: the signed-in user's "id" as text, the display name when the
// profile has none, else "guest". A change makes the screens start over.
QString courseAccountKey(const AppState& state);

// The 4-pixel indeterminate bar shown while a load or a save runs.
QProgressBar* thinProgressBar(const QString& name, QWidget* parent);
