#pragma once

// The progress bars of the screens: one thin bar (4 pixels high in the theme), without text.

#include <QString>

class QProgressBar;
class QWidget;

// A thin bar named `name`, read as `spokenName` (what it measures: a bar without a name reads only
// its percentage). With no `steps` it runs (indeterminate) while something loads or saves; with
// `steps` it shows a share from 0 to `steps`.
QProgressBar* thinProgressBar(const QString& name, const QString& spokenName, QWidget* parent, int steps = 0);
