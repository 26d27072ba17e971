#pragma once

#include <QWidget>

#include <optional>

#include "base/json.h"
#include "ui/lifetime.h"

class BusyButton;
class FormField;
class QComboBox;
class QLabel;
class QPushButton;
class QGridLayout;
class QVBoxLayout;
class Card;

// The dictionary, a home destination for guests too: the service's languages, one look-up at a
// time (a newer one makes the answer of an older one count for nothing), the entry with at most
// five examples, and "学这个词" to the account's current vocabulary notebook. Nothing is cached.
class DictionaryPage : public QWidget {
  Q_OBJECT
 public:
  explicit DictionaryPage(QWidget* parent = nullptr);

  const QString& sourceCode() const { return _sourceCode; }
  const QString& targetCode() const { return _targetCode; }
  const std::optional<JsonObject>& entry() const { return _entry; }
  const std::optional<QString>& error() const { return _error; }
  bool lookingUp() const { return _lookingUp; }
  bool languagesLoading() const { return _languagesLoading; }
  bool saving() const { return _saving; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OwnedTask<> loadLanguages();
  OwnedTask<> lookUpWord();
  OwnedTask<> saveWord();
  void invalidateLookup();
  void chooseTarget();
  JsonArray targetLanguages() const;
  bool hasLanguagePair() const;
  void sourceChosen(int index);
  void targetChosen(int index);
  void render();
  void fillLanguageLists();
  void showEntry();
  void placeForm();

  JsonArray _languages;
  QString _sourceCode = QStringLiteral("en");
  QString _targetCode = QStringLiteral("zh");
  std::optional<JsonObject> _entry;
  std::optional<QString> _error;
  bool _lookingUp = false;
  bool _languagesRequested = false;
  bool _languagesLoading = false;
  bool _saving = false;
  int _lookupCounter = 0;

  QGridLayout* _form;
  QWidget* _formHost;
  QList<QWidget*> _formParts;
  int _formColumns = 0;
  QComboBox* _source;
  QComboBox* _target;
  FormField* _word;
  QPushButton* _search;
  QWidget* _languagesSpinner;
  QPushButton* _retryLanguages;
  QWidget* _lookupSpinner;
  QLabel* _errorLine;
  Card* _entryCard;
  QVBoxLayout* _entryBody;
  QPushButton* _save;
};
