#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "library/local_media.h"
#include "ui/lifetime.h"

class AppState;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Saves one subtitle line of a local item, and words chosen from it, to the signed-in account's
// current sentence and vocabulary notebooks. Guests see a sign-in invitation. The local study data
// is not changed here: the note typed here goes only into the requests.
class LocalMediaNotebookPage : public QWidget {
  Q_OBJECT
 public:
  LocalMediaNotebookPage(LocalMediaItem item, int index, QWidget* parent = nullptr);

  // "<title> · 第 <index+1> 句 · <start> 秒", the start without the offset in shortest seconds.
  static QString sourceText(const LocalMediaItem& item, int index);
  static JsonObject sentenceBody(const LocalMediaItem& item, int index, const QString& note);
  static JsonObject wordBody(const QString& word, const QString& source, const QString& cueText,
                             const QString& note);

  bool saving() const { return _saving; }
  const std::optional<QString>& message() const { return _message; }
  const QSet<QString>& savedWords() const { return _savedWords; }
  bool sentenceSaved() const { return _sentenceSaved; }
  void chooseWord(const QString& word, bool chosen);
  OwnedTask<> save(bool sentence);

 protected:
  bool event(QEvent* event) override;

 private:
  // What one save sends, copied from the screen when it starts.
  struct SaveJob {
    bool sentence = false;
    JsonValue account;
    JsonObject sentenceBody;
    QStringList words;
    QString source;
    QString cueText;
    QString note;
  };
  // Owned by the session state, not the screen: once the account is confirmed, what the learner
  // asked to save is sent to the end (unless the account changes or signs out); `page` only hears
  // the results while it exists. A screen closed before that confirmation stops the save.
  static OwnedTask<> runSave(AppState* state, SaveJob job, QPointer<LocalMediaNotebookPage> page);
  const LocalSubtitle& cue() const { return _item.subtitles().at(_index); }
  void lookUpState();
  void render();
  QString trimmedNote() const;

  LocalMediaItem _item;
  int _index;
  QPointer<AppState> _state;
  bool _saving = false;
  std::optional<QString> _message;
  QSet<QString> _savedWords;
  QStringList _chosenWords;
  bool _sentenceSaved = false;
  std::optional<JsonValue> _accountId;
  bool _accountSeen = false;

  QWidget* _signedIn = nullptr;
  QWidget* _guest = nullptr;
  QPushButton* _login = nullptr;
  QPlainTextEdit* _note = nullptr;
  QLabel* _counter = nullptr;
  QPushButton* _saveSentence = nullptr;
  QList<QPushButton*> _chips;
  QPushButton* _saveWords = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _messageLabel = nullptr;
};
