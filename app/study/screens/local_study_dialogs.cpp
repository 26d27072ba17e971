/*
 * Builds the study screen's modal dialogs: a completion question that Esc cannot dismiss, a
 * whole-subtitle offset editor, a per-sentence note editor and a screenshot viewer. The offset and
 * note dialogs share addCancelAndAccept, whose buttons carry the object names "dialog-reject" and
 * "dialog-accept" that the style sheet and the note dialog's key helper look for. The offset
 * dialog keeps a working value that its step buttons change through the session's clamp, and the
 * caller reads it with value() after the dialog closes. The screenshot dialog opens on a spinner
 * and turns to the picture page only when show() is called.
 */
#include "study/screens/local_study_dialogs_p.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

#include "study/local_media_study_session.h"
#include "study/screens/local_media_learning_page_p.h"
#include "ui/circular_spinner.h"
#include "ui/dialog_text_keys.h"
#include "ui/style.h"
#include "ui/text_limits.h"
#include "ui/theme.h"

using namespace study_page_detail;

namespace {

// The study screen's dialogs in the dark theme: surface, white text, light accents for the text
// buttons (told by their variant: a dialog may rename its buttons), the keyboard's white ring; the
// main action stays the theme's filled button.
QString studyDialogSheet() {
  // One accent serves the text field's focus border and the text-style buttons, so both follow the
  // theme's inversePrimary.
  const QColor accent = TovrinTheme::classicColors().inversePrimary;
  // The button and focus sheets are appended after the base rules, and the text-button rule comes
  // after darkButtonSheet, so for equal selectors it is the later rule that applies.
  return QStringLiteral(
             "QDialog { background: %1; }"
             "QLabel { color: %2; background: transparent; }"
             "QPlainTextEdit { color: %2; background: %3; border: 1px solid %4; border-radius: 8px; padding: 6px; }"
             "QPlainTextEdit:focus { border: 2px solid %5; padding: 5px; }")
             .arg(style::css(style::study::kSurface), style::css(style::kWhite), style::css(style::study::kBandDark),
                  style::css(kFaintWhite), style::css(accent)) +
         darkButtonSheet(QString()) +
         QStringLiteral(
             "QPushButton[variant=\"text\"], QPushButton#dialog-reject { color: %1; background: transparent; }"
             "QPushButton[variant=\"text\"]:hover, QPushButton#dialog-reject:hover { background: %2; }")
             .arg(style::css(accent), style::css(style::withAlpha(style::kWhite, style::kDarkRailHoverAlpha))) +
         darkFocusSheet(QString());
}

// "取消" and the accepting button at the end of a dialog's column.
void addCancelAndAccept(QDialog* dialog, QVBoxLayout* column, const QString& acceptLabel, bool acceptOnEnter) {
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog-reject"));
  // Neither button becomes the default just by taking the focus, so Enter presses only the button
  // chosen by setDefault below.
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* accept = new QPushButton(acceptLabel, dialog);
  accept->setObjectName(QStringLiteral("dialog-accept"));
  accept->setAutoDefault(false);
  // With acceptOnEnter true, Enter anywhere in the dialog accepts; the note dialog passes false so
  // Enter stays a line break in its text field.
  accept->setDefault(acceptOnEnter);
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  actions->addWidget(cancel);
  actions->addWidget(accept);
  column->addLayout(actions);
}

}  // namespace

// With dark false the dialog is left untouched and keeps the application's look.
void styleStudyDialog(QDialog* dialog, bool dark) {
  if (dark) dialog->setStyleSheet(studyDialogSheet());
}

void CompletionDialog::keyPressEvent(QKeyEvent* event) {
  // Esc is swallowed before the base class sees it, so the dialog is never rejected by Esc and
  // answers only through its buttons.
  if (event->key() == Qt::Key_Escape) return;
  MessageDialog::keyPressEvent(event);
}

// The starting value is kept as given; it first goes through clampOffset when a step button is
// pressed.
OffsetDialog::OffsetDialog(qint64 value, QWidget* parent) : QDialog(parent), _value(value) {
  setObjectName(QStringLiteral("local-offset-dialog"));
  setWindowTitle(QStringLiteral("调整字幕时间"));
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("调整字幕时间"), this);
  title->setObjectName(QStringLiteral("dialog-title"));
  column->addWidget(title);
  auto* hint = new QLabel(QStringLiteral("正值让字幕对应的播放时间延后，负值让播放时间提前。"), this);
  hint->setWordWrap(true);
  column->addWidget(hint);
  _shown = new QLabel(this);
  _shown->setObjectName(QStringLiteral("local-offset-value"));
  _shown->setAlignment(Qt::AlignCenter);
  QFont font = _shown->font();
  font.setPixelSize(22);
  font.setBold(true);
  _shown->setFont(font);
  column->addWidget(_shown);
  auto* steps = new QHBoxLayout;
  // The lambda captures locals by reference but runs only inside this constructor; the click slot
  // below captures only this and its own copy of next.
  auto step = [&](const QString& key, const QString& label, std::function<qint64(qint64)> next) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(key);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, next] {
      // Each click maps the current value through its rule, then clamps it: a step s turns v into
      // clampOffset(v - s) or clampOffset(v + s), and reset gives clampOffset(0).
      _value = LocalMediaStudySession::clampOffset(next(_value));
      render();
    });
    steps->addWidget(button);
  };
  step(QStringLiteral("local-offset-earlier"), QStringLiteral("提前 0.1 秒"),
       [](qint64 v) { return v - LocalMediaStudySession::offsetStepMs; });
  step(QStringLiteral("local-offset-later"), QStringLiteral("延后 0.1 秒"),
       [](qint64 v) { return v + LocalMediaStudySession::offsetStepMs; });
  step(QStringLiteral("local-offset-reset"), QStringLiteral("重置"), [](qint64) { return qint64(0); });
  column->addLayout(steps);
  addCancelAndAccept(this, column, QStringLiteral("应用"), true);
  // Shows the starting value before any button is pressed.
  render();
}

// Zero and positive values get a "+"; negatives keep the minus from QString::number. 1500 shows as
// "+1.5 秒" and -300 as "-0.3 秒".
QString OffsetDialog::text(qint64 value) {
  return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value / 1000.0, 'f', 1) +
         QStringLiteral(" 秒");
}

void OffsetDialog::render() { _shown->setText(text(_value)); }

NoteDialog::NoteDialog(int index, const QString& note, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("local-note-dialog"));
  const QString title = QStringLiteral("第 %1 句笔记").arg(index + 1);
  setWindowTitle(title);
  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("dialog-title"));
  column->addWidget(heading);
  _field = new QPlainTextEdit(this);
  _field->setObjectName(QStringLiteral("local-note-field"));
  _field->setPlaceholderText(QStringLiteral("写下生词、理解或跟读提醒"));
  _field->setPlainText(note);
  // The stored note is put in before the typing limit is installed, so a stored note longer than
  // the limit is loaded whole.
  limitTyping(_field, LocalMediaStudySession::noteMaxLength);
  const int line = _field->fontMetrics().lineSpacing();
  // The field's height ranges from three to six text lines, plus 12 px.
  _field->setMinimumHeight(3 * line + 12);
  _field->setMaximumHeight(6 * line + 12);
  _field->setMinimumWidth(420);
  column->addWidget(_field);
  // Enter types a line break in the note; Ctrl+Enter saves.
  addCancelAndAccept(this, column, QStringLiteral("保存"), false);
  // Finds the accept button by the object name addCancelAndAccept gave it, so that call must come
  // first or findChild returns null.
  keyboard::useDialogTextKeys(this, findChild<QPushButton*>(QStringLiteral("dialog-accept")));
  _field->setFocus();
}

// Trimmed, so a note of only spaces or line breaks comes back empty.
QString NoteDialog::text() const { return _field->toPlainText().trimmed(); }

ScreenshotDialog::ScreenshotDialog(int index, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("local-screenshot-dialog"));
  const QString title = QStringLiteral("第 %1 句截图").arg(index + 1);
  setWindowTitle(title);
  auto* column = new QVBoxLayout(this);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("dialog-title"));
  column->addWidget(heading);
  _box = new QStackedWidget(this);
  // The spinner page is added first, so it is the page shown until show() switches pages.
  _box->setFixedSize(800, 400);
  _spinner = new CircularSpinner(36, _box);
  _box->addWidget(_spinner);
  _picture = new QLabel(_box);
  _picture->setObjectName(QStringLiteral("local-screenshot-image"));
  _picture->setAlignment(Qt::AlignCenter);
  _box->addWidget(_picture);
  column->addWidget(_box);
  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("dialog-accept"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  column->addWidget(close, 0, Qt::AlignRight);
}

// A missing, empty or undecodable image shows the message instead; a readable one is scaled to fit
// the 800 x 400 box, keeping its aspect ratio.
void ScreenshotDialog::show(const std::optional<QByteArray>& bytes) {
  QPixmap pixmap;
  if (bytes && !bytes->isEmpty() && pixmap.loadFromData(*bytes)) {
    _picture->setPixmap(pixmap.scaled(_box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    _picture->setText(QStringLiteral("截图无法读取"));
  }
  // Both outcomes leave the spinner page, so the spinner never stays up once show() has run.
  _box->setCurrentWidget(_picture);
}
