#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "review_ai/local_ai_settings.h"
#include "ui/lifetime.h"

class CircularSpinner;
class FormField;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// The AI settings screen "本地媒体 AI 设置": endpoint, model, API key and the two prompt
// templates. Without lent settings it keeps a holder of its own while it is open; a lent holder
// stays its lender's. The stored key is never put into a field: the key field only holds a new
// key the user types.
class LocalAiSettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalAiSettingsPage(LocalAiSettings* settings = nullptr, QWidget* parent = nullptr);
  ~LocalAiSettingsPage() override;
  // The holder lent to the constructor, if any.
  LocalAiSettings* settings() const { return _lent; }

  bool loaded() const { return _loaded; }
  bool saving() const { return _saving; }

 private:
  OwnedTask<> load(bool reload = false);
  OwnedTask<> save();
  void render();
  void restorePrompts();

  // Our own holder, else the lent one while its lender keeps it; none once the lender let it go.
  LocalAiSettings* holder() const { return _own ? _own.get() : _lent.data(); }

  QPointer<LocalAiSettings> _lent;
  std::unique_ptr<LocalAiSettings> _own;

  bool _loaded = false;
  bool _saving = false;
  bool _removeKey = false;
  std::optional<QString> _error;
  std::optional<QString> _savedNotice;

  QWidget* _loading;
  QScrollArea* _body;
  FormField* _endpoint;
  FormField* _model;
  FormField* _key;
  QCheckBox* _removeKeyBox;
  QPlainTextEdit* _wordPrompt;
  QPlainTextEdit* _sentencePrompt;
  QPushButton* _restore;
  QLabel* _errorLabel;
  QPushButton* _reload;
  QLabel* _savedLabel;
  QPushButton* _saveButton;
  CircularSpinner* _saveSpinner;
};
