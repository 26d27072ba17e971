#pragma once

// The accessibility tree of a window as a screen reader reads it (through the interfaces Qt's
// bridges hand to AT-SPI), and what a learner who cannot see the screen would miss in it.

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/accessibility.h"
#include "ui/navigation.h"
#include "ui/tap_surface.h"

namespace accessible_tree {

inline QWidget* widgetOf(QAccessibleInterface* iface) {
  return iface && iface->object() ? qobject_cast<QWidget*>(iface->object()) : nullptr;
}

// Every interface under `root` (itself included) that is not hidden.
inline void visit(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*, int depth)>& f,
                  int depth = 0) {
  if (!root || !root->isValid() || root->state().invisible) return;
  if (QWidget* w = widgetOf(root); w && !w->isVisible()) return;
  f(root, depth);
  const int count = root->childCount();
  for (int i = 0; i < count; ++i) visit(root->child(i), f, depth + 1);
}

inline QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

inline QString roleName(QAccessible::Role role) {
  return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

inline QString nameOf(QAccessibleInterface* iface) { return iface->text(QAccessible::Name); }

// A text that is an object key ("local-subtitle-0", "library-search") rather than words.
inline bool looksLikeKey(const QString& text) {
  static const QRegularExpression key(QStringLiteral("^[a-z][a-z0-9]*(-[a-z0-9]+)+$"));
  return key.match(text).hasMatch();
}

// A learner acts on it: it takes the focus or offers an action beyond taking it.
inline bool isActionable(QAccessibleInterface* iface) {
  const QAccessible::State s = iface->state();
  if (s.disabled || s.invisible) return false;
  if (QWidget* w = widgetOf(iface); w && !w->isEnabled()) return false;
  if (s.focusable) return true;
  if (auto* actions = iface->actionInterface())
    for (const QString& name : actions->actionNames())
      if (name != QAccessibleActionInterface::setFocusAction()) return true;
  return false;
}

// One of several options of which one is chosen: a destination, a layout card, a filter, album,
// notebook or mode chip (the other checkable chips are switches of their own).
inline bool isChoice(QAbstractButton* button) {
  if (qobject_cast<NavigationItem*>(button) || qobject_cast<TapSurface*>(button)) return true;
  static const QRegularExpression choices(
      QStringLiteral("^(filter-.*|chip-.*|practice-mode-.*|local-ai-mode-.*|(vocabulary|sentences)-notebook-\\d+)$"));
  return button->property("chip").toBool() && choices.match(button->objectName()).hasMatch();
}

// What a screen reader would miss: an actionable control without words for a name, a checkable
// chip or destination read as an independent check box, a container read as a window.
inline QStringList problems(QAccessibleInterface* root) {
  QStringList found;
  visit(root, [&](QAccessibleInterface* iface, int) {
    const QString name = nameOf(iface);
    const QString where = roleName(iface->role()) + u' ' +
                          (widgetOf(iface) ? widgetOf(iface)->objectName() : QStringLiteral("(item)")) +
                          QStringLiteral(" '") + name + u'\'';
    if (iface->role() == QAccessible::ScrollBar || iface->role() == QAccessible::Window) return;
    if (isActionable(iface) && (name.trimmed().isEmpty() || accessibility::isGlyphText(name) || looksLikeKey(name)))
      found << QStringLiteral("unnamed: ") + where;
    else if (!name.isEmpty() && (accessibility::isGlyphText(name) || looksLikeKey(name)))
      found << QStringLiteral("reads a glyph or key: ") + where;
    // AT-SPI reads both as a frame, the window a reader speaks from: inside the window, a reader
    // takes such a container for an inactive window and drops the focus in it.
    if ((iface->role() == QAccessible::Border || iface->role() == QAccessible::Window) && widgetOf(iface) &&
        !widgetOf(iface)->isWindow())
      found << QStringLiteral("reads as a window: ") + where;
    auto* button = qobject_cast<QAbstractButton*>(widgetOf(iface));
    if (button && button->isCheckable() && isActionable(iface) && isChoice(button) &&
        iface->role() != QAccessible::RadioButton && iface->role() != QAccessible::PageTab)
      found << QStringLiteral("choice not exclusive: ") + where;
  });
  return found;
}

// Two controls a learner can reach with the same role and name: a reader cannot tell them apart.
inline QStringList sameNamedControls(QAccessibleInterface* root) {
  QMap<QString, int> seen;
  visit(root, [&](QAccessibleInterface* iface, int) {
    const QAccessible::Role role = iface->role();
    if (role != QAccessible::Button && role != QAccessible::PushButton && role != QAccessible::PageTab) return;
    if (!isActionable(iface) || !iface->state().focusable) return;
    ++seen[roleName(role) + QStringLiteral(" '") + nameOf(iface) + u'\''];
  });
  QStringList found;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    if (it.value() > 1) found << QStringLiteral("%1 times: ").arg(it.value()) + it.key();
  return found;
}

// Names that read a separator as "middle dot" (a reader's default punctuation).
inline QStringList middleDots(QAccessibleInterface* root) {
  QStringList found;
  visit(root, [&](QAccessibleInterface* iface, int) {
    if (nameOf(iface).contains(u'·'))
      found << roleName(iface->role()) + QStringLiteral(" '") + nameOf(iface) + u'\'';
  });
  return found;
}

// One line an interface: role, name, description, state, indented by depth.
inline QString dump(QAccessibleInterface* root) {
  QString out;
  visit(root, [&](QAccessibleInterface* iface, int depth) {
    const QAccessible::State s = iface->state();
    out += QString(depth * 2, u' ') + roleName(iface->role()) + QStringLiteral(" '") + nameOf(iface) + u'\'';
    if (const QString d = iface->text(QAccessible::Description); !d.isEmpty()) out += QStringLiteral(" — ") + d;
    if (s.checked) out += QStringLiteral(" [checked]");
    if (s.focused) out += QStringLiteral(" [focused]");
    if (s.disabled) out += QStringLiteral(" [disabled]");
    out += u'\n';
  });
  return out;
}

// Writes the dump to MIREVALE_TREE_DIR/<name>.txt when that folder is asked for.
inline void keep(QAccessibleInterface* root, const QString& name) {
  const QString dir = qEnvironmentVariable("MIREVALE_TREE_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QFile file(dir + u'/' + name + QStringLiteral(".txt"));
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(dump(root).toUtf8());
}

}  // namespace accessible_tree
