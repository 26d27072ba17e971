/*
 * Builds a centred column for a screen with nothing to show: a 56-pixel primary-toned icon, a
 * large title, a muted message and an optional action button. The title and message wrap and are
 * centred. The caller's button is reparented into this widget, so it is deleted along with it.
 */
#include "ui/empty_state.h"

#include <QAbstractButton>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/labels.h"
#include "ui/theme_plumbing.h"

EmptyState::EmptyState(char32_t icon, const QString& title, const QString& message,
                       QAbstractButton* action, QWidget* parent)
    : QWidget(parent), _action(action) {
  setObjectName(QStringLiteral("empty-state"));
  // The Maximum vertical policy keeps the column at its hinted height instead of stretching over a
  // tall page.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);

  _icon = new QLabel(this);
  _icon->setObjectName(QStringLiteral("empty-state-icon"));
  _icon->setProperty("tone", QStringLiteral("primary"));
  setMaterialIcon(_icon, icon, 56);
  column->addWidget(_icon, 0, Qt::AlignHCenter);
  column->addSpacing(4);

  _title = wrappedLabel(title, "titleLarge", this);
  _title->setObjectName(QStringLiteral("empty-state-title"));
  _title->setAlignment(Qt::AlignHCenter);
  column->addWidget(_title);

  _message = wrappedLabel(message, "bodyMedium", this, "muted");
  _message->setObjectName(QStringLiteral("empty-state-message"));
  _message->setAlignment(Qt::AlignHCenter);
  column->addWidget(_message);

  if (_action) {
    _action->setParent(this);
    column->addSpacing(8);
    column->addWidget(_action, 0, Qt::AlignHCenter);
  }
}
