/*
 * Edits and saves the chat service's endpoint, model, optional API key and the two prompt
 * templates through a settings holder, either lent by the caller or created here. The constructor
 * lays out the form, renders once and starts load(), which awaits the holder and copies its
 * configuration into the fields. save() reads the fields back, hands the key and the configuration
 * to the holder, then clears the key entry. render() sets every enabled, visible and label state
 * from _loaded, _saving, _removeKey, _error and _savedNotice. holder() is read again after each
 * await, since a lent holder can vanish while a coroutine waits.
 */
#include "review_ai/screens/local_ai_settings_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "review_ai/local_ai_settings.h"
#include "review_ai/screens/review_ai_widgets.h"
#include "ui/style.h"
#include "ui/app_bar.h"
#include "ui/circular_spinner.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/scroll_column.h"
#include "ui/theme_colors.h"
#include "ui/theme.h"

namespace {

// Picks the helper line under the key field from whether the holder reports a stored key. render()
// calls it on each pass, so the line follows a save or a removal.
QString keyHelp(bool hasKey) {
  return hasKey ? QStringLiteral(u"密钥已安全保存；留空保留，输入新密钥替换。")
                : QStringLiteral(u"需要认证的服务请填写；不需要密钥的本机服务可留空。");
}

}  // namespace

LocalAiSettingsPage::LocalAiSettingsPage(LocalAiSettings* settings, QWidget* parent)
    : QWidget(parent), _lent(settings) {
  setObjectName(QStringLiteral("local-ai-settings-page"));
  // With nothing lent, _lent stays null and holder() returns this page's own instance instead.
  if (!settings) _own = std::make_unique<LocalAiSettings>();

  // The frame holds a loading view and a scroll body, and render() shows one or the other by
  // _loaded.
  const LoadingPage frame = buildLoadingPage(this, QStringLiteral(u"本地媒体 AI 设置"), kFormColumnWidth);
  _loading = frame.loading;
  _body = frame.body;
  QWidget* host = frame.body->columnWidget();
  QVBoxLayout* column = frame.body->column();

  column->addWidget(wrappedLabel(
      QStringLiteral(u"配置兼容 Chat Completions 的服务。只在播放学习中点击“发送提问”时发送文字；媒体文件不会上传。"),
      "bodyMedium", host));
  column->addWidget(wrappedLabel(
      QStringLiteral(u"配置供本设备使用，与 Mirevale 账号无关。API 密钥保存在系统安全存储中。"),
      "bodyMedium", host, "muted"));

  _endpoint = new FormField(QStringLiteral(u"完整 API 地址"), host);
  _endpoint->setFieldName(QStringLiteral("local-ai-endpoint"));
  _endpoint->setHelper(QStringLiteral(u"远程服务用 HTTPS，本机 localhost / 127.0.0.1 可用 HTTP。"));
  _endpoint->setHint(QStringLiteral(u"https://服务商/v1/chat/completions"));
  // URL hints stop on-screen keyboards from capitalising or auto-correcting the address.
  _endpoint->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                         Qt::ImhNoPredictiveText);
  column->addWidget(_endpoint);

  _model = new FormField(QStringLiteral(u"模型名称"), host);
  _model->setFieldName(QStringLiteral("local-ai-model"));
  _model->setHelper(QStringLiteral(u"填写此服务支持的模型标识"));
  _model->edit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  column->addWidget(_model);

  _key = new FormField(QStringLiteral(u"API 密钥"), host);
  _key->setFieldName(QStringLiteral("local-ai-key"));
  _key->setTextHidden(true);
  _key->edit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  column->addWidget(_key);

  _removeKeyBox = new QCheckBox(QStringLiteral(u"不使用密钥，并移除当前配置的密钥"), host);
  _removeKeyBox->setObjectName(QStringLiteral("local-ai-remove-key"));
  // The checkbox only records the choice and re-renders; render() then disables the key field
  // while removal is checked.
  connect(_removeKeyBox, &QCheckBox::toggled, this, [this](bool checked) {
    _removeKey = checked;
    render();
  });
  column->addWidget(_removeKeyBox);

  column->addSpacing(8);
  column->addWidget(styledLabel(QStringLiteral(u"学习提示词"), "titleMedium", host));
  column->addWidget(wrappedLabel(
      QStringLiteral(u"沿用旧版词语与句子讲解模板。{word}、{sentence}、{translation} 会替换为当前内容，发送前还可以修改本次提问。"),
      "bodyMedium", host, "muted"));
  _wordPrompt = addTextArea(column, host, QStringLiteral(u"词语模板（保留 {word}）"),
                            QStringLiteral("local-ai-word-prompt"), 4, 8);
  _sentencePrompt = addTextArea(column, host, QStringLiteral(u"句子模板（保留 {sentence}）"),
                                QStringLiteral("local-ai-sentence-prompt"), 5, 9);
  _restore = themedButton(QStringLiteral(u"恢复旧版提示词"), "text", host);
  _restore->setObjectName(QStringLiteral("local-ai-restore-prompts"));
  // Restoring only replaces the text in the two editors, and nothing is stored until the user
  // saves.
  connect(_restore, &QPushButton::clicked, this, [this] { restorePrompts(); });
  column->addWidget(_restore, 0, Qt::AlignLeft);

  _errorLabel = wrappedLabel(QString(), "bodyMedium", host, "error");
  _errorLabel->setObjectName(QStringLiteral("local-ai-settings-error"));
  column->addWidget(_errorLabel);
  _reload = themedButton(QStringLiteral(u"重新读取配置"), "text", host);
  _reload->setObjectName(QStringLiteral("local-ai-reload"));
  // load(true) passes reload on to the holder. The button is visible only while the holder itself
  // reports an error.
  connect(_reload, &QPushButton::clicked, this, [this] { load(true); });
  column->addWidget(_reload, 0, Qt::AlignLeft);
  _savedLabel = wrappedLabel(QString(), "bodyMedium", host, "primary");
  _savedLabel->setObjectName(QStringLiteral("local-ai-settings-saved"));
  column->addWidget(_savedLabel);

  _saveButton = themedButton(QStringLiteral(u"保存设置"), "", host);
  _saveButton->setObjectName(QStringLiteral("local-ai-save"));
  connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });
  // As a child of the button, the spinner is placed in button coordinates. Being transparent to
  // the mouse, it lets clicks fall through to the button.
  _saveSpinner = new CircularSpinner(16, _saveButton);
  _saveSpinner->setStrokeWidth(2);
  _saveSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  _saveSpinner->hide();
  column->addWidget(_saveButton, 0, Qt::AlignLeft);
  column->addStretch(1);

  // Rendering before load() shows the loading view and hides the form while the first read is
  // pending.
  render();
  load();
}

LocalAiSettingsPage::~LocalAiSettingsPage() {
  // A lent holder stays with its lender; our own goes with us.
  if (_own) _own->dispose();
}

// Returns at once when there is no holder. After the await, holder() is read again because the
// lender may have let go in the meantime.
OwnedTask<> LocalAiSettingsPage::load(bool reload) {
  if (!holder()) co_return;  // the lender went first
  co_await holder()->load(reload);
  LocalAiSettings* settings = holder();
  if (!settings) co_return;
  const LocalAiConfiguration& configuration = settings->configuration();
  // On a reload these lines overwrite any unsaved edits. The key field is left alone, since the
  // stored key is never shown.
  _endpoint->edit()->setText(configuration.endpoint());
  _model->edit()->setText(configuration.model());
  _wordPrompt->setPlainText(configuration.wordPrompt());
  _sentencePrompt->setPlainText(configuration.sentencePrompt());
  _loaded = true;
  _error = settings->error();
  render();
}

OwnedTask<> LocalAiSettingsPage::save() {
  // A second click while a save is still awaiting returns here, so only one save runs at a time.
  if (_saving || !holder()) co_return;
  _saving = true;
  _error.reset();
  _savedNotice.reset();
  render();
  // Endpoint and model are trimmed, while the prompt templates are kept exactly as typed.
  const LocalAiConfiguration configuration(_endpoint->text().trimmed(), _model->text().trimmed(),
                                           _wordPrompt->toPlainText(), _sentencePrompt->toPlainText());
  // Three cases: the checkbox checked gives an empty string, whatever the field holds. A field of
  // "  abc " gives "abc". A blank field with the box unchecked gives no value at all.
  std::optional<QString> key;
  if (_removeKey)
    key = QString();
  else if (!_key->text().trimmed().isEmpty())
    key = _key->text().trimmed();
  try {
    co_await holder()->save(key, configuration);
    // If the holder went away during the await, the widgets are left untouched.
    if (!holder()) co_return;
    _key->edit()->clear();
    // Unchecking fires toggled, which resets _removeKey and renders again.
    _removeKeyBox->setChecked(false);
    _savedNotice = QStringLiteral(u"AI 设置已保存在本设备，重启后继续使用");
  } catch (const LocalAiException& failure) {
    // A LocalAiException shows its own message, and any other failure gets the generic retry text.
    _error = failure.message();
  } catch (...) {
    _error = QStringLiteral(u"保存失败，请重试");
  }
  // Both success and a caught failure reach this point, so the button comes back either way.
  _saving = false;
  render();
  // The outcome appears above the button and pushes it down: both stay in view.
  revealInScrollArea(_error ? _errorLabel : _savedLabel);
  revealInScrollArea(_saveButton);
}

void LocalAiSettingsPage::restorePrompts() {
  _wordPrompt->setPlainText(LocalAiConfiguration::defaultWordPrompt());
  _sentencePrompt->setPlainText(LocalAiConfiguration::defaultSentencePrompt());
}

// Without a holder, nothing is changed.
void LocalAiSettingsPage::render() {
  LocalAiSettings* settings = holder();
  if (!settings) return;
  _loading->setVisible(!_loaded);
  _body->setVisible(_loaded);
  const bool idle = !_saving;
  // Every input and button is disabled while saving, so the form can't change under a pending
  // save.
  for (QWidget* field : {static_cast<QWidget*>(_endpoint->edit()), static_cast<QWidget*>(_model->edit()),
                         static_cast<QWidget*>(_wordPrompt), static_cast<QWidget*>(_sentencePrompt),
                         static_cast<QWidget*>(_removeKeyBox), static_cast<QWidget*>(_restore),
                         static_cast<QWidget*>(_reload), static_cast<QWidget*>(_saveButton)})
    field->setEnabled(idle);
  _key->edit()->setEnabled(idle && !_removeKey);
  _key->setHelper(keyHelp(settings->hasApiKey()));

  _errorLabel->setText(_error.value_or(QString()));
  _errorLabel->setVisible(_error.has_value());
  // Visibility follows the holder's error, not _error, so a failed save alone does not offer a
  // reload.
  _reload->setVisible(settings->error().has_value());
  _savedLabel->setText(_savedNotice.value_or(QString()));
  _savedLabel->setVisible(_savedNotice.has_value());

  _saveButton->setText(_saving ? QStringLiteral(u"保存中…") : QStringLiteral(u"保存设置"));
  if (_saving) {
    // The ring takes the icon's place: a blank icon keeps the label where it was.
    QPixmap blank(_saveButton->iconSize());
    blank.fill(Qt::transparent);
    _saveButton->setIcon(QIcon(blank));
    _saveSpinner->setColor(schemeOf(this).onSurfaceVariant);
    const QSize icon = _saveButton->iconSize();
    // For example: a 16×16 icon, a label 60 wide and a button 140 wide give content = 16 + 4 + 60
    // = 80. x is then max(8, 30) + (16 − 16) / 2 = 30. The 8 keeps the ring off the left edge when
    // the content is wider than the button.
    const int content = icon.width() + 4 + _saveButton->fontMetrics().horizontalAdvance(_saveButton->text());
    _saveSpinner->move(qMax(8, (_saveButton->width() - content) / 2) + (icon.width() - _saveSpinner->width()) / 2,
                       (_saveButton->height() - _saveSpinner->height()) / 2);
  } else {
    // A filled button: the icon takes the colour on the primary, of the layout shown now.
    _saveButton->setIcon(glyphIcon(style::glyph::kSave, schemeOf(this).onPrimary));
  }
  // The spinner shows only while saving, matching the blank icon set above.
  _saveSpinner->setVisible(_saving);
}
