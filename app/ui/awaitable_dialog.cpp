#include "ui/awaitable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScreen>
#include <QGuiApplication>

#include <algorithm>

#include "base/async.h"
#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "ui/text_limits.h"

namespace {

// The column every dialog of the kit starts with.
QVBoxLayout* dialogColumn(QDialog* dialog) {
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 16);
  layout->setSpacing(16);
  return layout;
}

// A wrapping plain-text line: "dialog-title" or "dialog-text".
QLabel* addLine(QVBoxLayout* column, QDialog* dialog, const QString& name, const QString& text) {
  auto* label = new QLabel(dialog);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  accessibility::setShownText(label, text);
  label->setWordWrap(true);
  column->addWidget(label);
  return label;
}

QLabel* addTitle(QVBoxLayout* column, QDialog* dialog, const QString& title) {
  // A reader speaks the dialog by its title: "🎉 恭喜完成！" reads "恭喜完成！".
  if (const QString spoken = accessibility::spokenText(title); spoken != title) dialog->setAccessibleName(spoken);
  return addLine(column, dialog, QStringLiteral("dialog-title"), title);
}

// The body scrolls once it is taller than most of the screen (an import summary can hold
// hundreds of messages), so the answer buttons stay in reach.
QLabel* addText(QVBoxLayout* column, QDialog* dialog, const QString& text) {
  auto* scroll = new QScrollArea(dialog);
  scroll->setObjectName(QStringLiteral("dialog-text-scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  auto* body = new QWidget(scroll);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  QLabel* label = addLine(bodyColumn, dialog, QStringLiteral("dialog-text"), text);
  label->setParent(body);
  // Read with the dialog when it opens (a screen reader passes over a label inside a scroll area).
  dialog->setAccessibleDescription(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scroll->setWidget(body);
  const QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
  const int available = screen ? screen->availableGeometry().height() : 768;
  scroll->setMaximumHeight(std::max(160, available * 3 / 5));
  column->addWidget(scroll, 1);
  return label;
}

// The answer row: the reject button (none without a label) and the default accept button, whose
// click the caller connects.
QPushButton* addAnswerButtons(QVBoxLayout* column, QDialog* dialog, const QString& acceptLabel,
                              const QString& rejectLabel, bool destructive = false,
                              QPushButton** reject = nullptr) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  if (!rejectLabel.isEmpty()) {
    auto* button = new QPushButton(rejectLabel, dialog);
    button->setObjectName(QStringLiteral("dialog-reject"));
    button->setAutoDefault(false);
    setDialogAction(button, DialogAction::plain);
    QObject::connect(button, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(button);
    if (reject) *reject = button;
  }
  auto* accept = new QPushButton(acceptLabel, dialog);
  accept->setObjectName(QStringLiteral("dialog-accept"));
  accept->setDefault(true);
  setDialogAction(accept, destructive ? DialogAction::destructive : DialogAction::main);
  row->addWidget(accept);
  column->addLayout(row);
  return accept;
}

}  // namespace

void setDialogAction(QPushButton* button, DialogAction action) {
  // The theme's button variants: none is the filled button.
  button->setProperty("variant", action == DialogAction::main ? QVariant() : QVariant(QStringLiteral("text")));
  button->setProperty("tone", action == DialogAction::destructive ? QVariant(QStringLiteral("error")) : QVariant());
  repolish(button);
}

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
  auto* layout = dialogColumn(this);
  if (!texts.title.isEmpty()) addTitle(layout, this, texts.title);
  _text = addText(layout, this, texts.text);

  _accept = addAnswerButtons(layout, this, texts.acceptLabel, texts.rejectLabel, texts.destructive, &_reject);
  connect(_accept, &QPushButton::clicked, this, &QDialog::accept);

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

ChoiceDialog::ChoiceDialog(const ChoiceTexts& texts, ChoiceLayout layout, QWidget* parent) : QDialog(parent) {
  setObjectName(texts.name);
  setWindowTitle(texts.title);
  auto* column = dialogColumn(this);
  addTitle(column, this, texts.title);
  if (!texts.text.isEmpty()) addText(column, this, texts.text);

  QBoxLayout* buttons = column;
  if (layout == ChoiceLayout::buttons) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    column->addLayout(row);
    buttons = row;
    setMinimumWidth(280);
    setMaximumWidth(560);
  }
  for (int i = 0; i < texts.choices.size(); ++i) {
    // Choices can be album names: shown as they are, "&" marks no shortcut.
    auto* button = new QPushButton(literalButtonText(texts.choices[i]), this);
    button->setObjectName(QStringLiteral("dialog-choice-%1").arg(i));
    // Enter takes the filled button of a row; in a column of options, the focused one.
    button->setAutoDefault(layout == ChoiceLayout::options);
    button->setDefault(i == texts.filled);
    if (layout == ChoiceLayout::buttons) {
      setDialogAction(button, i == texts.destructive ? DialogAction::destructive
                              : i == texts.filled    ? DialogAction::main
                                                     : DialogAction::plain);
    } else {
      button->setProperty("variant", QStringLiteral("outlined"));
      button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 14px; }"
                                           "QPushButton:focus { padding: 7px 13px; }"));
    }
    // Codes above Accepted carry the index, so Rejected (Escape, destroyed) stays apart.
    connect(button, &QPushButton::clicked, this, [this, i] { done(QDialog::Accepted + 1 + i); });
    buttons->addWidget(button);
    _choices.append(button);
  }
}

std::optional<int> ChoiceDialog::choiceOf(int code) {
  if (code <= QDialog::Accepted) return std::nullopt;
  return code - QDialog::Accepted - 1;
}

QCoro::Task<std::optional<int>> openChoiceDialog(QWidget* parent, ChoiceTexts texts, ChoiceLayout layout) {
  co_return ChoiceDialog::choiceOf(co_await openDialog(new ChoiceDialog(texts, layout, parent)));
}

TextInputDialog::TextInputDialog(const TextInputTexts& texts, QWidget* parent) : QDialog(parent) {
  setObjectName(texts.name);
  setWindowTitle(texts.title);
  auto* column = dialogColumn(this);
  addTitle(column, this, texts.title);
  auto* label = new QLabel(texts.label, this);
  label->setTextFormat(Qt::PlainText);
  column->addWidget(label);
  _field = new QLineEdit(texts.initial, this);
  _field->setObjectName(QStringLiteral("ask-text-field"));
  accessibility::labelField(label, _field);
  limitTyping(_field, texts.maxLength);
  column->addWidget(_field);
  auto* counter = new QLabel(this);
  counter->setObjectName(QStringLiteral("ask-text-counter"));
  counter->setAlignment(Qt::AlignRight);
  auto count = [this, counter, max = texts.maxLength] {
    counter->setText(QStringLiteral("%1/%2").arg(_field->text().size()).arg(max));
  };
  count();
  connect(_field, &QLineEdit::textChanged, counter, count);
  column->addWidget(counter);
  _error = new QLabel(texts.emptyError, this);
  _error->setObjectName(QStringLiteral("ask-text-error"));
  _error->setTextFormat(Qt::PlainText);
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(style::css(style::kErrorRed)));
  _error->hide();
  column->addWidget(_error);

  QPushButton* accept = addAnswerButtons(column, this, texts.acceptLabel, texts.rejectLabel);
  connect(accept, &QPushButton::clicked, this, &TextInputDialog::submit);
  connect(_field, &QLineEdit::returnPressed, this, &TextInputDialog::submit);
  _field->setFocus();
}

QString TextInputDialog::text() const { return _field->text().trimmed(); }

void TextInputDialog::submit() {
  if (text().isEmpty()) {
    _error->show();
    accessibility::setFieldError(_field, _error->text());
    return;
  }
  accept();
}

QCoro::Task<std::optional<QString>> openTextDialog(QWidget* parent, TextInputTexts texts) {
  auto* dialog = new TextInputDialog(texts, parent);
  SharedFuture<void> gone;
  // Runs from ~QObject: it must not touch the dialog.
  QObject::connect(dialog, &QObject::destroyed, [gone]() mutable { gone.complete(); });
  QPointer<TextInputDialog> alive(dialog);
  const int code = co_await openDialog(dialog);
  std::optional<QString> text;
  if (code == QDialog::Accepted && alive) text = alive->text();
  // openDialog() deletes the answered dialog later; the field goes with it.
  co_await gone;
  co_return text;
}
