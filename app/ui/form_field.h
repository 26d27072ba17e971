#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>

class QAction;
class QLabel;
class QLineEdit;

// A labelled text field: the label above, the hint inside, a helper line below, and an error
// text that takes the helper's place and outlines the field in the error colour. Fields are
// checked only when validate() is called (a form checks on submit, not while typing).
class FormField : public QWidget {
  Q_OBJECT
 public:
  // Gives the error text for `text`, or an empty text when it is valid.
  using Validator = std::function<QString(const QString& text)>;

  explicit FormField(const QString& label, QWidget* parent = nullptr);

  QLineEdit* edit() const { return _edit; }
  QString text() const;
  QLabel* label() const { return _label; }
  QLabel* helperLabel() const { return _helper; }
  QLabel* errorLabel() const { return _errorLabel; }

  void setHint(const QString& hint);
  // Wraps up to two lines.
  void setHelper(const QString& helper);
  // A Material icon in front of the text.
  void setLeadingIcon(char32_t codepoint);
  // Hides the text, with a button at the field's end that shows or hides it (an eye while
  // hidden, a struck-out eye while shown). The action is named "<field name>-toggle".
  QAction* addVisibilityToggle();
  bool textHidden() const;
  void setTextHidden(bool hidden);

  void setValidator(Validator validator);
  // Runs the validator and shows its text; true when the text is valid.
  bool validate();
  void setError(const QString& error);
  const QString& error() const { return _error; }

  // Names the field and its parts: "<name>" for the line edit, "<name>-error" for the error.
  void setFieldName(const QString& name);

 private:
  void showState();

  QLabel* _label;
  QLineEdit* _edit;
  QLabel* _helper;
  QLabel* _errorLabel;
  QAction* _toggle = nullptr;
  Validator _validator;
  QString _error;
  QString _name;
};

// Validates every field (so each shows its text) and tells whether all are valid; the first field
// in error takes the focus.
bool validateAll(std::initializer_list<FormField*> fields);
