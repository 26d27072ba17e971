#include "ui/awaitable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/async.h"
#include "ui/navigator.h"

QCoro::Task<int> openDialog(QDialog* dialog) {
  SharedFuture<int> answer;
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [answer](int code) mutable { answer.complete(code); });
  // Runs from ~QObject: it must not touch the dialog.
  QObject::connect(dialog, &QObject::destroyed,
                   [answer]() mutable { answer.complete(int(QDialog::Rejected)); });
  // A dialog is a window: without this it would not take the theme's font and palette.
  dialog->setAttribute(Qt::WA_WindowPropagation);
  if (Navigator* navigator = Navigator::of(dialog)) navigator->trackDialog(dialog);
  QPointer<QDialog> alive(dialog);
  dialog->open();

  const int code = co_await answer;
  if (alive) alive->deleteLater();
  co_return code;
}

MessageDialog::MessageDialog(const DialogTexts& texts, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("message-dialog"));
  setWindowTitle(texts.title);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(16);

  if (!texts.title.isEmpty()) {
    auto* title = new QLabel(texts.title, this);
    title->setObjectName(QStringLiteral("dialog-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
  }
  _text = new QLabel(texts.text, this);
  _text->setObjectName(QStringLiteral("dialog-text"));
  _text->setTextFormat(Qt::PlainText);
  _text->setWordWrap(true);
  _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(_text);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  if (!texts.rejectLabel.isEmpty()) {
    _reject = new QPushButton(texts.rejectLabel, this);
    _reject->setObjectName(QStringLiteral("dialog-reject"));
    _reject->setAutoDefault(false);
    connect(_reject, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(_reject);
  }
  _accept = new QPushButton(texts.acceptLabel, this);
  _accept->setObjectName(QStringLiteral("dialog-accept"));
  _accept->setDefault(true);
  connect(_accept, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(_accept);
  layout->addLayout(buttons);

  setMinimumWidth(280);
  setMaximumWidth(560);
}

QCoro::Task<bool> openConfirmDialog(QWidget* parent, DialogTexts texts) {
  const int code = co_await openDialog(new MessageDialog(texts, parent));
  co_return code == QDialog::Accepted;
}

QCoro::Task<> openMessageDialog(QWidget* parent, DialogTexts texts) {
  co_await openDialog(new MessageDialog(texts, parent));
}
