/*
 * Builds a field's styled label tied to the field through accessibility::labelField, and a
 * margin-free box stacking that label 4 pixels above the field, with both placed in the box.
 */
#include "ui/field_label.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/labels.h"

QLabel* fieldLabel(const QString& text, QWidget* field, QWidget* parent) {
  QLabel* label = styledLabel(text, "labelLarge", parent);
  accessibility::labelField(label, field);
  return label;
}

QWidget* labelledField(const QString& label, QWidget* field, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(fieldLabel(label, field, box));
  column->addWidget(field);
  return box;
}
