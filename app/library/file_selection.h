#pragma once

// The file selection plug-in as the screens that open and save files reach it.

#include <QString>

class FileSelector;

// Shown when the plug-in is missing (a broken installation): the dialogs cannot open at all.
extern const QString kFileSelectionUnavailable;

// The published file selector; throws StateError(kFileSelectionUnavailable) when there is none.
FileSelector& fileSelection();
