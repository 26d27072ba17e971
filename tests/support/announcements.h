#pragma once

// What the program announced to a screen reader, in order: every show of a window's
// notification object, read through its accessible interface as a reader reads it (a show
// event of a notification is what Orca speaks, see the Orca tests).

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "ui/accessibility.h"

class AnnouncementLog : public QObject {
 public:
  AnnouncementLog() { qApp->installEventFilter(this); }
  ~AnnouncementLog() override { qApp->removeEventFilter(this); }

  // The messages since the log began or was last cleared, once those waiting are shown.
  const QStringList& said() const {
    (void)QTest::qWaitFor([] { return !accessibility::announcing(); }, 2000);
    return _said;
  }
  void clear() {
    (void)said();
    _said.clear();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->isWindow() || widget->objectName() != QLatin1String("accessibility-announcer")) return false;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && iface->role() == QAccessible::Notification) _said.append(iface->text(QAccessible::Name));
    return false;
  }

 private:
  QStringList _said;
};
