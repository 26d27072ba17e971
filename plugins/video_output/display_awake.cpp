/*
 * Keeps the display awake while wanted. On Windows it sets or clears the thread's execution state;
 * elsewhere it calls Inhibit on the D-Bus screen-saver service, keeps the returned cookie and
 * later passes it to UnInhibit. Only one Inhibit call is in flight at a time. When its answer
 * comes, apply runs again, so a setActive(false) made meanwhile still releases the new cookie.
 */
#include "display_awake.h"

#include <QCoreApplication>

#ifdef _WIN32
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {
#ifndef _WIN32
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
#endif
}  // namespace

DisplayAwake::DisplayAwake(QString service, QObject* parent)
    : QObject(parent), _service(std::move(service)) {}

DisplayAwake::~DisplayAwake() {
  // With nothing wanted, apply below releases any cookie held.
  _wanted = false;
#ifndef _WIN32
  if (_call) {
    // The answer still comes: release that inhibit as soon as it is known.
    auto* watcher = static_cast<QDBusPendingCallWatcher*>(_call.data());
    // The finished handler captured `this`, so it is cut off, and the watcher is reparented so
    // that deleting this object does not delete the pending call.
    watcher->disconnect(this);
    watcher->setParent(QCoreApplication::instance());
    // Copied, as the handler runs after this object is gone.
    const QString service = _service;
    connect(watcher, &QDBusPendingCallWatcher::finished, QCoreApplication::instance(),
            [service](QDBusPendingCallWatcher* w) {
              w->deleteLater();
              const QDBusPendingReply<unsigned> reply = *w;
              if (reply.isError()) return;
              QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, kInterface,
                                                                 QStringLiteral("UnInhibit"));
              call << reply.value();
              QDBusConnection::sessionBus().asyncCall(call);
            });
    return;
  }
#endif
  apply();
}

void DisplayAwake::setActive(bool active) {
  // Repeated calls with the same value do nothing.
  if (active == _wanted) return;
  _wanted = active;
  apply();
}

#ifdef _WIN32

void DisplayAwake::apply() {
  SetThreadExecutionState(_wanted ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED)
                                  : ES_CONTINUOUS);
}

#else

void DisplayAwake::apply() {
  // One call at a time; the answer to an inhibit decides what comes next.
  if (_inFlight) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!_wanted && _cookie) {
    QDBusMessage call = QDBusMessage::createMethodCall(_service, kPath, kInterface,
                                                       QStringLiteral("UnInhibit"));
    call << *_cookie;
    bus.asyncCall(call);
    _cookie.reset();
    return;
  }
  // Either nothing is wanted and nothing is held, or an inhibit is already held.
  if (!_wanted || _cookie) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(_service, kPath, kInterface, QStringLiteral("Inhibit"));
  call << QCoreApplication::applicationName() << QStringLiteral("Playing video");
  _inFlight = true;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  // The QPointer clears itself when the watcher is deleted, so the destructor only sees a call
  // still pending.
  _call = watcher;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    _inFlight = false;
    const QDBusPendingReply<unsigned> reply = *w;
    // No screen saver on this bus: nothing to keep awake.
    if (reply.isError()) return;
    _cookie = reply.value();
    // Releases the cookie just received if setActive(false) came while the call was in flight.
    apply();
  });
}

#endif
