#pragma once

// The program under the real screen reader Orca (scripts/with-orca.sh starts it beside the tests
// and names its debug log in MIREVALE_ORCA_LOG): keys go through the X server's XTest as a
// keyboard sends them, so Qt forwards them to the accessibility bus as it does for a learner, and
// what Orca speaks is read from its log's "SPEECH OUTPUT:" lines.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

#include "study_xcb/x_keyboard.h"

// Orca's speech, as its log grows.
class OrcaSpeech {
 public:
  explicit OrcaSpeech(const QString& logPath);

  bool isOpen() const { return _log.isOpen(); }
  // Forgets what was spoken until now.
  void skip();
  // What was spoken since the last skip or take, one utterance a line.
  QStringList take();
  // Waits at least `minMs`, then until Orca has caught up with the program's events (its log has
  // not grown for `quietMs`; a busy machine leaves it seconds behind), at most `maxMs`; the
  // utterances meanwhile. The event loop runs all along: Orca asks the program while it works.
  QStringList settle(int minMs = 250, int quietMs = 400, int maxMs = 20000);

  // The text of one log line when it is an utterance, else a null string.
  static QString utterance(const QByteArray& line);

 private:
  // Orca has no event queued or in hand (it logs nothing while it asks the program).
  bool idle() const { return _queued <= _dequeued && _begun <= _done; }

  QFile _log;
  QByteArray _partial;
  qint64 _queued = 0, _dequeued = 0, _begun = 0, _done = 0;
};

// What one round of Tab over a window heard: every utterance, the controls whose name Orca did
// not speak on arriving (class, key, name and what was heard), and how many controls it visited.
struct TabRound {
  QStringList spoken;
  QStringList unspoken;
  int visited = 0;
};

// The learner's side under Orca: a window presented to it, keys pressed through XTest, and what
// Orca spoke for each. A test starts it first and skips when it is unavailable.
class OrcaReader {
 public:
  // Why Orca cannot be used here (no X display, no Orca beside the run), or an empty text.
  QString start();

  // Gives the X server's keyboard focus to `window` and waits until it is active and Orca has
  // spoken (the window's name, its focus); what Orca said.
  QStringList present(QWidget* window);
  // Presses and releases `keysym` (an X name: "Tab", "Escape", "Down", "a"), holding the
  // modifier given ("Shift_L"); what Orca spoke for it.
  QStringList key(const char* keysym, const char* modifier = nullptr, int minMs = 250);
  // Types `text` (letters, digits, space and the marks of a path: / . - _ " ') key by key; what
  // Orca spoke meanwhile.
  QStringList type(const QString& text);
  // Tab round the window once (at most `maxStops`).
  TabRound tabRound(int maxStops = 150);
  // Presses Tab until the widget named `name` has the focus; what Orca spoke on arriving (a
  // failure when Tab never reaches it).
  QStringList tabTo(const QString& name, int most = 20);
  OrcaSpeech& speech() { return *_speech; }

  // True when one utterance of `spoken` contains `text`.
  static bool said(const QStringList& spoken, const QString& text);
  // How many utterances of `spoken` contain `text`.
  static int times(const QStringList& spoken, const QString& text);

 private:
  std::unique_ptr<XKeyboard> _keyboard;
  std::unique_ptr<OrcaSpeech> _speech;
};

// Skips the test when Orca is not beside the run; in CI, which installs it, that is a failure.
#define START_ORCA_OR_SKIP(reader)                                        \
  do {                                                                    \
    if (const QString why = (reader).start(); !why.isEmpty()) {           \
      if (qEnvironmentVariableIsSet("CI")) FAIL() << why.toStdString();   \
      GTEST_SKIP() << why.toStdString();                                  \
    }                                                                     \
  } while (false)

// A fixture `Base` with Orca beside it: set up only when Orca is.
template <class Base>
class WithOrca : public Base {
 protected:
  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    Base::SetUp();
    _baseSetUp = true;
  }
  void TearDown() override {
    if (_baseSetUp) Base::TearDown();
  }

  OrcaReader orca;

 private:
  bool _baseSetUp = false;
};

// For messages: the utterances, one a line.
std::string spokenText(const QStringList& spoken);
