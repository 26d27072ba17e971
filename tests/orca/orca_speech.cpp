/*
 * Follows Orca's debug log as it grows and drives the program with real key presses, returning
 * what Orca spoke for each action. OrcaSpeech reads new bytes, keeps any unfinished tail for the
 * next read, pulls the quoted text out of speech records and counts Orca's event-queue markers to
 * judge whether it is idle. OrcaReader needs an empty result from start first, since only then are
 * its keyboard and speech reader made. Each action then skips earlier speech, acts, and settles to
 * collect what followed.
 */
#include "orca_speech.h"

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <map>
#include <utility>

// Skipping right after opening means only what Orca logs after construction is returned; if the
// open fails, take returns nothing and isOpen reports false.
OrcaSpeech::OrcaSpeech(const QString& logPath) : _log(logPath) {
  if (_log.open(QIODevice::ReadOnly)) skip();
}

// Discards through take, so the queue counters still count the skipped records and idle stays
// balanced.
void OrcaSpeech::skip() { take(); }

// The lazy capture ends at the first quote that is followed only by voice descriptions and the
// line end, so a quote inside the text stays: "SPEECH OUTPUT: 'it's' voice=x" gives it's.
QString OrcaSpeech::utterance(const QByteArray& line) {
  // "12:00:00.000000 - SPEECH OUTPUT: 'text'" and the voice after it: "{…}", "[{…}]" or " voice=…".
  static const QRegularExpression spoken(
      QStringLiteral(R"(SPEECH OUTPUT: '(.*?)'(?:\s*\[?\{[^{}]*\}\]?|\s*voice=\S+)*\s*$)"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = spoken.match(QString::fromUtf8(line));
  return m.hasMatch() ? m.captured(1) : QString();
}

QStringList OrcaSpeech::take() {
  QStringList out;
  if (!_log.isOpen()) return out;
  _partial += _log.readAll();
  // Orca writes each record with a newline; a record that spans lines goes on with indented
  // continuation lines, so a record ends where the next one starts with its time stamp.
  static const QRegularExpression record(QStringLiteral(R"(\n(?=\S))"));
  // Only the bytes up to the last newline are parsed; the rest waits in _partial for the next
  // read, so a record that is still being written is not cut in two.
  const qsizetype end = _partial.lastIndexOf('\n');
  if (end < 0) return out;
  const QString complete = QString::fromUtf8(_partial.left(end));
  _partial.remove(0, end + 1);
  static const QRegularExpression pruned(QStringLiteral(R"(EVENT MANAGER: (\d+) events pruned)"));
  // Each record is checked for speech and for at most one queue marker, the first in the else-if
  // chain that matches; a pruned line adds its count to _dequeued, so pruned events balance their
  // queueing in idle.
  for (const QString& entry : complete.split(record)) {
    if (const QString text = utterance(entry.toUtf8()); !text.isNull()) out << text;
    // Orca's own account of its queue: an event queued, taken (or pruned as obsolete), and its
    // processing begun and done.
    if (entry.contains(QLatin1String("EVENT MANAGER: Queueing "))) ++_queued;
    else if (entry.contains(QLatin1String("EVENT MANAGER: Dequeued "))) ++_dequeued;
    else if (const QRegularExpressionMatch m = pruned.match(entry); m.hasMatch()) _dequeued += m.captured(1).toLongLong();
    else if (entry.startsWith(QLatin1String("vvvvv PROCESS"))) ++_begun;
    else if (entry.startsWith(QLatin1String("^^^^^ PROCESS"))) ++_done;
  }
  return out;
}

// Orca says nothing this long only when it has nothing left to do.
constexpr int kStillMs = 2000;

// Polls every 40 ms, draining new speech each time and restarting the quiet timer whenever the
// log's size changes. It stops on a poll with no growth after minMs, either quiet for quietMs with
// idle counters or quiet for kStillMs regardless. With the defaults and a last write at 300 ms, an
// idle Orca returns near 700 ms and a busy one near 2300 ms.
QStringList OrcaSpeech::settle(int minMs, int quietMs, int maxMs) {
  QStringList out;
  QElapsedTimer elapsed, sinceGrowth;
  elapsed.start();
  sinceGrowth.start();
  qint64 size = _log.size();
  while (elapsed.elapsed() < maxMs) {
    QTest::qWait(40);
    out << take();
    if (const qint64 now = _log.size(); now != size) {
      size = now;
      sinceGrowth.restart();
    } else if (elapsed.elapsed() >= minMs &&
               ((sinceGrowth.elapsed() >= quietMs && idle()) || sinceGrowth.elapsed() >= kStillMs)) {
      break;  // caught up, or silent so long that an event was dropped unlogged
    }
  }
  return out;
}

// Checks in order the X platform, the log path, an X keyboard with XTest and a readable log, and
// returns the first reason that fails.
QString OrcaReader::start() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return QStringLiteral("no X display");
  const QString log = qEnvironmentVariable("MIREVALE_ORCA_LOG");
  if (log.isEmpty()) return QStringLiteral("no Orca beside the run (scripts/with-orca.sh)");
  _keyboard = XKeyboard::open();
  if (!_keyboard || !_keyboard->hasXTest()) return QStringLiteral("the X server has no XTest");
  _speech = std::make_unique<OrcaSpeech>(log);
  if (!_speech->isOpen()) return QStringLiteral("Orca's log cannot be read: ") + log;
  return {};
}

// Skips first, so the result holds only what follows the window showing; after Qt agrees on the
// focus, a longer settle lets Orca finish announcing the window.
QStringList OrcaReader::present(QWidget* window) {
  if (!QAccessible::isActive()) ADD_FAILURE() << "the accessibility bridge is off";
  _speech->skip();
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  _keyboard->focus(window->winId());
  EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
  return _speech->settle(500, 800, 30000);
}

QStringList OrcaReader::key(const char* keysym, const char* modifier, int minMs) {
  _speech->skip();
  if (modifier) EXPECT_TRUE(_keyboard->press(modifier)) << modifier;
  EXPECT_TRUE(_keyboard->press(keysym)) << keysym;
  QTest::qWait(20);
  EXPECT_TRUE(_keyboard->release(keysym));
  if (modifier) EXPECT_TRUE(_keyboard->release(modifier));
  return _speech->settle(minMs);
}

QStringList OrcaReader::tabTo(const QString& name, int most) {
  for (int i = 0; i < most; ++i) {
    const QStringList spoken = key("Tab");
    if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name) return spoken;
  }
  ADD_FAILURE() << "Tab never reaches " << name.toStdString();
  return {};
}

namespace {

// The key that types `c` on a US keyboard, and whether it takes Shift.
std::pair<QByteArray, bool> keyOf(QChar c) {
  // Marks map to their X keysym names; any other character uses its lower-case form as the keysym,
  // with Shift for upper case, so 'A' gives "a" shifted and '7' gives "7".
  static const std::map<char16_t, std::pair<const char*, bool>> marks = {
      {u' ', {"space", false}},     {u'/', {"slash", false}},       {u'.', {"period", false}},
      {u'-', {"minus", false}},     {u'_', {"underscore", true}},   {u'"', {"quotedbl", true}},
      {u'\'', {"apostrophe", false}}};
  if (const auto mark = marks.find(c.unicode()); mark != marks.end())
    return {QByteArray(mark->second.first), mark->second.second};
  return {QString(c.toLower()).toLatin1(), c.isUpper()};
}

}  // namespace

QStringList OrcaReader::type(const QString& text) {
  _speech->skip();
  QStringList out;
  for (const QChar c : text) {
    const auto [sym, shifted] = keyOf(c);
    if (shifted) EXPECT_TRUE(_keyboard->press("Shift_L"));
    EXPECT_TRUE(_keyboard->press(sym.constData())) << sym.constData();
    QTest::qWait(10);
    EXPECT_TRUE(_keyboard->release(sym.constData()));
    if (shifted) EXPECT_TRUE(_keyboard->release("Shift_L"));
    out << _speech->settle(100, 150);
  }
  out << _speech->settle();
  return out;
}

// Stops when no widget has the focus or the focus returns to one already seen, which closes a full
// cycle. A control counts as spoken when its simplified accessible name is in an utterance of its
// own Tab, so a control with no name is always listed as unspoken.
TabRound OrcaReader::tabRound(int maxStops) {
  TabRound round;
  QSet<QWidget*> seen;
  for (int i = 0; i < maxStops; ++i) {
    const QStringList spoken = key("Tab");
    round.spoken << spoken;
    QWidget* now = QApplication::focusWidget();
    if (!now || seen.contains(now)) break;
    seen.insert(now);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(now);
    const QString name = iface ? iface->text(QAccessible::Name).simplified() : QString();
    if (!name.isEmpty() && said(spoken, name)) continue;
    round.unspoken << now->metaObject()->className() + QStringLiteral(" ") + now->objectName() + QStringLiteral(" '") +
                          name + QStringLiteral("' heard: ") + spoken.join(QStringLiteral(" | "));
  }
  round.visited = int(seen.size());
  return round;
}

bool OrcaReader::said(const QStringList& spoken, const QString& text) {
  for (const QString& line : spoken)
    if (line.contains(text)) return true;
  return false;
}

int OrcaReader::times(const QStringList& spoken, const QString& text) {
  return int(std::count_if(spoken.begin(), spoken.end(), [&](const QString& line) { return line.contains(text); }));
}

std::string spokenText(const QStringList& spoken) {
  return ("spoken:\n  " + spoken.join(QStringLiteral("\n  "))).toStdString();
}
