#pragma once

#include <QString>

class QLabel;
class QWidget;

// A field's label ("labelLarge") naming `field` (a line edit, combo box, slider …) for a screen
// reader: the label is its buddy. A field without a visible label takes
// accessibility::nameField instead.
QLabel* fieldLabel(const QString& text, QWidget* field, QWidget* parent);
// The label above `field` in a box of their own.
QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent);
