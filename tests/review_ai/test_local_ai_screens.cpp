// The AI settings and explanation screens on the real root, over a temporary folder, the
// in-memory secure store and a fake chat-completions service on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include <chrono>

#include "local_ai_holder.h"
#include "review_ai/local_ai_settings.h"
#include "review_ai/screens/local_ai_settings_page.h"
#include "review_ai/screens/local_media_ai_page.h"
#include "review_ai_screen_support.h"
#include "support/fake_chat_server.h"
#include "ui/form_field.h"
#include "ui/style.h"

using namespace std::chrono_literals;

namespace {

const QString kSentence = QStringLiteral("I could use a break.");
const QString kTranslation = QStringLiteral(u"我需要休息一下。");
const QString kSecret = QStringLiteral("sk-live-0123456789abcdef");

class AiScreensTest : public ::testing::Test {
 protected:
  ScreenHarness screen;
  TempSupportDir aiDir;
  FakeChatServer server;

  std::unique_ptr<LocalAiSettings> holder() {
    return localAiHolder(aiDir, [this] { return static_cast<SecureStore*>(&screen.app.secrets); });
  }

  LocalAiConfiguration configuration(const QString& endpoint) const {
    return LocalAiConfiguration(endpoint, QStringLiteral("gpt-4o-mini"), LocalAiConfiguration::defaultWordPrompt(),
                                LocalAiConfiguration::defaultSentencePrompt());
  }

  // An explanation page whose holder has saved the fake server's endpoint (when `configured`).
  LocalMediaAiPage* openExplanation(std::optional<QString> word, bool configured = true,
                                    std::chrono::milliseconds timeout = 10s, QSize size = {1000, 720}) {
    screen.app.startSignedOut(size);
    auto settings = holder();
    if (configured) awaitTask(settings->save(kSecret, configuration(server.url())));
    auto* page = new LocalMediaAiPage(kSentence, kTranslation, std::move(word), std::move(settings),
                                      LocalAiClient(timeout));
    screen.push(page);
    EXPECT_TRUE(waitUntil([&] { return page->loaded(); }));
    return page;
  }

  QString file() const {
    return aiDir.exists(QStringLiteral("local_ai_settings.json"))
               ? QString::fromUtf8(aiDir.readFile(QStringLiteral("local_ai_settings.json")))
               : QString();
  }
};

template <class T>
T* named(QWidget* page, const QString& name) {
  return page->findChild<T*>(name);
}

QString shownText(QWidget* page, const QString& name) {
  auto* label = named<QLabel>(page, name);
  return label && label->isVisibleTo(page) ? label->text() : QString();
}

// The answer as the learner reads it: the label's rich text, as text.
QString shownAnswer(QWidget* page) {
  QTextDocument document;
  document.setHtml(shownText(page, "local-ai-answer"));
  return document.toPlainText();
}

QWidget* focused() { return QApplication::focusWidget(); }

// Links the answer opens, caught instead of a browser.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  OpenedLinks() {
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
  }
  ~OpenedLinks() override {
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  }
  QList<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

// Wholly inside the scrolling body's visible part.
bool inViewOf(QWidget* page, QWidget* widget) {
  auto* body = page->findChild<QScrollArea*>();
  const QRect at(widget->mapTo(body->viewport(), QPoint()), widget->size());
  return widget->isVisible() && body->viewport()->rect().contains(at);
}

}  // namespace

// --- AI settings screen -------------------------------------------------------------------------

TEST_F(AiScreensTest, SettingsFirstUseSaveKeepAndRemoveTheKey) {
  screen.app.startSignedOut();
  auto settings = holder();
  auto* page = new LocalAiSettingsPage(settings.get());
  screen.push(page);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  auto* endpoint = named<QLineEdit>(page, "local-ai-endpoint");
  auto* model = named<QLineEdit>(page, "local-ai-model");
  auto* key = named<QLineEdit>(page, "local-ai-key");
  auto* removeKey = named<QCheckBox>(page, "local-ai-remove-key");
  EXPECT_EQ(endpoint->text(), QString());
  EXPECT_EQ(endpoint->placeholderText(), QStringLiteral(u"https://服务商/v1/chat/completions"));
  EXPECT_EQ(named<QPlainTextEdit>(page, "local-ai-word-prompt")->toPlainText(), LocalAiConfiguration::defaultWordPrompt());
  EXPECT_EQ(named<QPlainTextEdit>(page, "local-ai-sentence-prompt")->toPlainText(),
            LocalAiConfiguration::defaultSentencePrompt());
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral(u"需要认证的服务请填写；不需要密钥的本机服务可留空。")));
  EXPECT_EQ(shownText(page, "local-ai-settings-error"), QString());
  EXPECT_FALSE(named<QWidget>(page, "local-ai-reload")->isVisibleTo(page));

  typeInto(endpoint, server.url());
  typeInto(model, QStringLiteral(" gpt-4o-mini "));
  typeInto(key, QStringLiteral("  ") + kSecret + QStringLiteral(" "));
  click(named<QAbstractButton>(page, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-settings-saved").isEmpty(); }));
  EXPECT_EQ(shownText(page, "local-ai-settings-saved"), QStringLiteral(u"AI 设置已保存在本设备，重启后继续使用"));
  EXPECT_EQ(key->text(), QString());
  EXPECT_EQ(settings->apiKey(), kSecret);
  EXPECT_EQ(settings->configuration().model(), QStringLiteral("gpt-4o-mini"));
  EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral(u"密钥已安全保存；留空保留，输入新密钥替换。")));
  // The key is in the secure store only.
  EXPECT_EQ(screen.app.secrets.entries().value(*settings->configuration().secretId()), kSecret);
  EXPECT_FALSE(file().contains(kSecret));
  for (const QString& text : visibleTexts(screen.app.view.get())) EXPECT_FALSE(text.contains(kSecret));

  // Keeping the key across a move to another host is refused, what was typed stays.
  typeInto(endpoint, QStringLiteral("http://localhost:%1/v1/chat/completions").arg(server.port()));
  click(named<QAbstractButton>(page, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-settings-error").isEmpty(); }));
  EXPECT_EQ(shownText(page, "local-ai-settings-error"),
            QStringLiteral(u"服务地址已更换，请重新输入该服务的密钥，或选择不使用密钥"));
  EXPECT_EQ(endpoint->text(), QStringLiteral("http://localhost:%1/v1/chat/completions").arg(server.port()));
  EXPECT_EQ(shownText(page, "local-ai-settings-saved"), QString());

  // Ticking the box disables the key field and removes the key on save.
  typeInto(key, QStringLiteral("typed-but-unused"));
  removeKey->setChecked(true);
  EXPECT_FALSE(key->isEnabled());
  click(named<QAbstractButton>(page, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-settings-saved").isEmpty(); }));
  EXPECT_FALSE(removeKey->isChecked());
  EXPECT_TRUE(key->isEnabled());
  EXPECT_FALSE(settings->hasApiKey());
  EXPECT_TRUE(screen.app.secrets.entries().isEmpty());
  EXPECT_TRUE(visibleTexts(page).contains(QStringLiteral(u"需要认证的服务请填写；不需要密钥的本机服务可留空。")));
}

TEST_F(AiScreensTest, SettingsValidationAndRestoringPromptsSaveNothing) {
  screen.app.startSignedOut();
  auto settings = holder();
  auto* page = new LocalAiSettingsPage(settings.get());
  screen.push(page);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  auto* word = named<QPlainTextEdit>(page, "local-ai-word-prompt");
  struct Case {
    QString endpoint, model, wordPrompt, error;
  };
  const QList<Case> cases = {
      {QStringLiteral("http://example.com/chat/completions"), QStringLiteral("m"), QStringLiteral("{word}"),
       QStringLiteral(u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。")},
      {server.url(), QString(), QStringLiteral("{word}"), QStringLiteral(u"请填写服务商提供的模型名称（1–200 个字符）")},
      {server.url(), QStringLiteral("m"), QStringLiteral("no placeholder"),
       QStringLiteral(u"提示词需为 1–12000 个字符；词语模板保留 {word}，句子模板保留 {sentence}")},
  };
  for (const Case& c : cases) {
    typeInto(named<QLineEdit>(page, "local-ai-endpoint"), c.endpoint);
    typeInto(named<QLineEdit>(page, "local-ai-model"), c.model);
    word->setPlainText(c.wordPrompt);
    click(named<QAbstractButton>(page, "local-ai-save"));
    EXPECT_TRUE(waitUntil([&] { return shownText(page, "local-ai-settings-error") == c.error; }))
        << c.error.toStdString();
  }
  click(named<QAbstractButton>(page, "local-ai-restore-prompts"));
  EXPECT_EQ(word->toPlainText(), LocalAiConfiguration::defaultWordPrompt());
  EXPECT_EQ(file(), QString());
}

TEST_F(AiScreensTest, SettingsAfterAFailedLoadRefuseToSaveUntilReloaded) {
  aiDir.writeFile(QStringLiteral("local_ai_settings.json"), R"({"version":2})");
  screen.app.startSignedOut();
  auto settings = holder();
  auto* page = new LocalAiSettingsPage(settings.get());
  screen.push(page);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  EXPECT_EQ(shownText(page, "local-ai-settings-error"), QStringLiteral(u"本机 AI 配置格式无效"));
  EXPECT_TRUE(named<QWidget>(page, "local-ai-reload")->isVisibleTo(page));
  typeInto(named<QLineEdit>(page, "local-ai-endpoint"), server.url());
  typeInto(named<QLineEdit>(page, "local-ai-model"), QStringLiteral("m"));
  click(named<QAbstractButton>(page, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] {
    return shownText(page, "local-ai-settings-error") == QStringLiteral(u"请先重新读取本机 AI 配置，再进行修改");
  }));
  aiDir.writeFile(QStringLiteral("local_ai_settings.json"),
                  QByteArray(R"({"version":1,"endpoint":")") + server.url().toUtf8() +
                      R"(","model":"from-file","wordPrompt":"{word}","sentencePrompt":"{sentence}"})");
  click(named<QAbstractButton>(page, "local-ai-reload"));
  ASSERT_TRUE(waitUntil([&] { return named<QLineEdit>(page, "local-ai-model")->text() == QStringLiteral("from-file"); }));
  EXPECT_EQ(shownText(page, "local-ai-settings-error"), QString());
  EXPECT_FALSE(named<QWidget>(page, "local-ai-reload")->isVisibleTo(page));
}

// --- AI explanation screen ----------------------------------------------------------------------

TEST_F(AiScreensTest, ExplanationWithAWordAsksTheWordTemplate) {
  LocalMediaAiPage* page = openExplanation(QStringLiteral("break"));
  EXPECT_EQ(page->mode(), LocalMediaAiPage::Mode::word);
  EXPECT_EQ(named<QLineEdit>(page, "local-ai-word")->text(), QStringLiteral("break"));
  auto* prompt = named<QPlainTextEdit>(page, "local-ai-prompt");
  EXPECT_EQ(prompt->toPlainText(),
            renderLocalAiPrompt(LocalAiConfiguration::defaultWordPrompt(), kSentence, kTranslation, QStringLiteral("break")));
  EXPECT_EQ(shownText(page, "local-ai-target"),
            QStringLiteral(u"发送目标：127.0.0.1:%1 · gpt-4o-mini\n仅发送上方提问文字，不发送媒体文件。").arg(server.port()));
  EXPECT_EQ(shownText(page, "local-ai-translation"), kTranslation);

  server.answer(FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral("<b>break</b> 休息"), QStringLiteral("length"))));
  click(named<QAbstractButton>(page, "local-ai-send"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-answer").isEmpty(); }));
  // HTML in the answer is shown as text, not obeyed.
  EXPECT_EQ(shownAnswer(page), QStringLiteral("<b>break</b> 休息"));
  EXPECT_TRUE(named<QWidget>(page, "local-ai-truncated")->isVisibleTo(page));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer " + kSecret.toUtf8());
  for (const QString& text : visibleTexts(screen.app.view.get())) EXPECT_FALSE(text.contains(kSecret));

  // The first keystroke in the question drops the answer.
  prompt->setFocus();
  QTest::keyClicks(prompt, QStringLiteral("x"));
  EXPECT_FALSE(named<QWidget>(page, "local-ai-answer-card")->isVisibleTo(page));
  // Typing in the word field renders the question again, replacing the edit.
  QTest::keyClicks(named<QLineEdit>(page, "local-ai-word"), QStringLiteral("s"));
  EXPECT_EQ(prompt->toPlainText(),
            renderLocalAiPrompt(LocalAiConfiguration::defaultWordPrompt(), kSentence, kTranslation, QStringLiteral("breaks")));
}

// Chat services answer in Markdown: it is shown rendered, selectable and scrolled to, with its
// HTML as text, no image and links that only a click opens.
TEST_F(AiScreensTest, AMarkdownAnswerIsRenderedAndScrolledIntoView) {
  LocalMediaAiPage* page = openExplanation(std::nullopt, true, 10s, {800, 600});
  const QString markdown = QStringLiteral(
      "**Explanation**\n\n*good morning* is a greeting, see [the note](https://example.com/a).\n\n"
      "- first\n- second\n\n![picture](file:///etc/hostname) <img src=\"file:///etc/hostname\">\n\n") +
      QStringLiteral("More about it.\n\n").repeated(12);
  server.answer(FakeChatServer::json(200, FakeChatServer::completion(markdown)));
  click(named<QAbstractButton>(page, "local-ai-send"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-answer").isEmpty(); }));
  auto* answer = named<QLabel>(page, "local-ai-answer");
  const QString html = answer->text();
  const QString shown = shownAnswer(page);
  EXPECT_FALSE(shown.contains(u'*')) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Explanation\ngood morning is a greeting, see the note."))) << shown.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("font-weight:700")));
  EXPECT_TRUE(html.contains(QStringLiteral("font-style:italic")));
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://example.com/a\"")));
  // The image is its address, and the raw tag is text.
  EXPECT_FALSE(html.contains(QStringLiteral("<img")));
  EXPECT_TRUE(shown.contains(QStringLiteral("file:///etc/hostname <img src=")));
  EXPECT_FALSE(answer->openExternalLinks());
  EXPECT_TRUE(answer->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(answer->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));

  // Longer than what is left below the question at 800x600: it is scrolled to, top first.
  auto* body = page->findChild<QScrollArea*>();
  auto* card = named<QWidget>(page, "local-ai-answer-card");
  const auto topInView = [&] {
    const int top = card->mapTo(body->viewport(), QPoint()).y();
    return top >= 0 && top < body->viewport()->height() - 40;
  };
  EXPECT_TRUE(waitUntil([&] { return body->verticalScrollBar()->value() > 0 && topInView(); }))
      << body->verticalScrollBar()->value() << " of " << body->verticalScrollBar()->maximum();
}

// The configuration notice asks to send again: it is not shown when nothing was sent yet.
TEST_F(AiScreensTest, ASaveBeforeAnyQuestionShowsNoResendNotice) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  click(named<QAbstractButton>(page, "local-ai-open-settings"));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LocalAiSettingsPage*>(screen.app.top()) != nullptr; }));
  auto* settingsPage = qobject_cast<LocalAiSettingsPage*>(screen.app.top());
  ASSERT_TRUE(waitUntil([&] { return settingsPage->loaded(); }));
  named<QPlainTextEdit>(settingsPage, "local-ai-sentence-prompt")->setPlainText(QStringLiteral("Explain: {sentence}"));
  click(named<QAbstractButton>(settingsPage, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(settingsPage, "local-ai-settings-saved").isEmpty(); }));
  screen.app.navigator().pop(settingsPage);
  ASSERT_TRUE(waitUntil([&] { return screen.app.top() == page; }));
  EXPECT_EQ(named<QPlainTextEdit>(page, "local-ai-prompt")->toPlainText(), QStringLiteral("Explain: ") + kSentence);
  EXPECT_EQ(shownText(page, "local-ai-notice"), QString());
}

TEST_F(AiScreensTest, ExplanationWithoutAWordAndWithoutConfiguration) {
  LocalMediaAiPage* page = openExplanation(std::nullopt, false);
  EXPECT_EQ(page->mode(), LocalMediaAiPage::Mode::sentence);
  EXPECT_EQ(shownText(page, "local-ai-setup-text"), QStringLiteral(u"先设置 AI 服务地址和模型，即可使用旧版词语与句子讲解。"));
  EXPECT_FALSE(named<QWidget>(page, "local-ai-send")->isEnabled());
  EXPECT_EQ(shownText(page, "local-ai-target"), QString());
  EXPECT_FALSE(named<QWidget>(page, "local-ai-word")->isVisibleTo(page));
  EXPECT_EQ(named<QPlainTextEdit>(page, "local-ai-prompt")->toPlainText(),
            renderLocalAiPrompt(LocalAiConfiguration::defaultSentencePrompt(), kSentence, kTranslation, QString()));
}

TEST_F(AiScreensTest, ExplanationWordModeNeedsAWord) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  click(named<QAbstractButton>(page, "local-ai-mode-word"));
  EXPECT_EQ(page->mode(), LocalMediaAiPage::Mode::word);
  EXPECT_TRUE(named<QWidget>(page, "local-ai-word")->isVisibleTo(page));
  EXPECT_EQ(named<QLineEdit>(page, "local-ai-word")->text(), QString());
  EXPECT_TRUE(named<QPlainTextEdit>(page, "local-ai-prompt")->toPlainText().contains(QStringLiteral(u"我正在学习单词 \"\"")));
  click(named<QAbstractButton>(page, "local-ai-send"));
  EXPECT_TRUE(waitUntil([&] { return shownText(page, "local-ai-error") == QStringLiteral(u"请先填写要学习的词语"); }));
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AiScreensTest, ExplanationShowsTheClientsFailure) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  server.answer(FakeChatServer::json(429, "{}"));
  click(named<QAbstractButton>(page, "local-ai-send"));
  EXPECT_TRUE(waitUntil([&] {
    return shownText(page, "local-ai-error") == QStringLiteral(u"调用频率或额度已达服务商限制，请稍后重试或检查额度（HTTP 429）");
  }));
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(named<QWidget>(page, "local-ai-send")->isEnabled());
}

TEST_F(AiScreensTest, CancelEndsTheWaitAndALateAnswerIsDropped) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  server.answer(FakeChatServer::hold());
  click(named<QAbstractButton>(page, "local-ai-send"));
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_TRUE(page->busy());
  EXPECT_EQ(named<QAbstractButton>(page, "local-ai-send")->text(), QStringLiteral(u"正在请求…"));
  EXPECT_FALSE(named<QWidget>(page, "local-ai-prompt")->isEnabled());
  click(named<QAbstractButton>(page, "local-ai-cancel"));
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(shownText(page, "local-ai-notice"), QStringLiteral(u"已取消本次等待"));
  // The service answers after all, as the cancel reaches it.
  EXPECT_EQ(server.releaseHeld(FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral("late answer")))), 1);
  EXPECT_TRUE(server.waitForClientDisconnects(1));
  QTest::qWait(200);
  EXPECT_FALSE(named<QWidget>(page, "local-ai-answer-card")->isVisibleTo(page));
  EXPECT_EQ(shownAnswer(page), QString());
  EXPECT_EQ(shownText(page, "local-ai-error"), QString());
  EXPECT_EQ(shownText(page, "local-ai-notice"), QStringLiteral(u"已取消本次等待"));
  EXPECT_FALSE(page->busy());
}

TEST_F(AiScreensTest, OpeningTheSettingsCancelsAndASaveThereRendersAgain) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  server.answer(FakeChatServer::hold());
  click(named<QAbstractButton>(page, "local-ai-send"));
  ASSERT_TRUE(server.waitForRequests(1));
  click(named<QAbstractButton>(page, "local-ai-open-settings"));
  EXPECT_FALSE(page->busy());
  EXPECT_TRUE(server.waitForClientDisconnects(1));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<LocalAiSettingsPage*>(screen.app.top()) != nullptr; }));
  auto* settingsPage = qobject_cast<LocalAiSettingsPage*>(screen.app.top());
  EXPECT_EQ(settingsPage->settings(), &page->settings());
  // The lent holder has loaded: the fields show it at once.
  ASSERT_TRUE(waitUntil([&] { return settingsPage->loaded(); }));
  EXPECT_EQ(named<QLineEdit>(settingsPage, "local-ai-endpoint")->text(), server.url());
  auto* sentenceTemplate = named<QPlainTextEdit>(settingsPage, "local-ai-sentence-prompt");
  sentenceTemplate->setPlainText(QStringLiteral("Explain: {sentence}"));
  click(named<QAbstractButton>(settingsPage, "local-ai-save"));
  ASSERT_TRUE(waitUntil([&] { return !shownText(settingsPage, "local-ai-settings-saved").isEmpty(); }));
  screen.app.navigator().pop(settingsPage);
  ASSERT_TRUE(waitUntil([&] { return screen.app.top() == page; }));
  EXPECT_EQ(named<QPlainTextEdit>(page, "local-ai-prompt")->toPlainText(), QStringLiteral("Explain: ") + kSentence);
  EXPECT_EQ(shownText(page, "local-ai-notice"), QStringLiteral(u"AI 配置已更新，请重新发送提问"));
  // The lender keeps its holder.
  EXPECT_FALSE(page->settings().configuration().sentencePrompt().isEmpty());
  EXPECT_TRUE(page->settings().hasApiKey());
}

// The lender lets its holder go while the settings screen stays open: reloading and saving
// there touch nothing of it (AddressSanitizer would see the freed holder otherwise).
TEST_F(AiScreensTest, SettingsOutliveTheirLender) {
  screen.app.startSignedOut({1000, 720});
  for (const bool loadedFirst : {true, false}) {
    SCOPED_TRACE(loadedFirst ? "after the first load" : "during the first load");
    auto lent = holder();
    auto* page = new LocalAiSettingsPage(lent.get());
    screen.push(page);
    if (loadedFirst) ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
    named<QLineEdit>(page, "local-ai-endpoint")->setText(QStringLiteral("https://typed.example/v1/chat/completions"));
    lent.reset();
    EXPECT_EQ(page->settings(), nullptr);
    click(named<QAbstractButton>(page, "local-ai-reload"));
    click(named<QAbstractButton>(page, "local-ai-save"));
    QTest::qWait(50);
    EXPECT_FALSE(page->saving());
    EXPECT_EQ(named<QLineEdit>(page, "local-ai-endpoint")->text(),
              QStringLiteral("https://typed.example/v1/chat/completions"));
    EXPECT_TRUE(file().isEmpty());  // nothing was written for the gone holder
    screen.app.navigator().pop(page);
    ASSERT_TRUE(waitUntil([&] { return screen.app.top() != page; }));
  }
}

TEST_F(AiScreensTest, ClosingTheScreenCancelsTheQuestion) {
  LocalMediaAiPage* page = openExplanation(std::nullopt);
  server.answer(FakeChatServer::hold());
  click(named<QAbstractButton>(page, "local-ai-send"));
  ASSERT_TRUE(server.waitForRequests(1));
  QPointer<LocalMediaAiPage> guard(page);
  screen.app.navigator().pop(page);
  EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
  EXPECT_TRUE(server.waitForClientDisconnects(1));
}

TEST_F(AiScreensTest, NewArgumentsStartOver) {
  LocalMediaAiPage* page = openExplanation(QStringLiteral("break"));
  page->setArguments(QStringLiteral("Take a seat."), QString(), std::nullopt);
  EXPECT_EQ(page->mode(), LocalMediaAiPage::Mode::sentence);
  EXPECT_EQ(named<QLineEdit>(page, "local-ai-word")->text(), QString());
  EXPECT_EQ(shownText(page, "local-ai-translation"), QString());
  EXPECT_TRUE(named<QPlainTextEdit>(page, "local-ai-prompt")->toPlainText().contains(QStringLiteral("Take a seat.")));
}

TEST_F(AiScreensTest, Screenshots) {
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const QString name = layout == LocalMediaLayout::classic ? QStringLiteral("classic") : QStringLiteral("cards");
    ScreenHarness shots(layout);
    TempSupportDir dir;
    shots.app.startSignedOut();
    auto settings = localAiHolder(dir, [&] { return static_cast<SecureStore*>(&shots.app.secrets); });
    awaitTask(settings->save(kSecret, configuration(server.url())));
    server.answer(FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral(
        "**讲解**\n\n1. \"*break*\" 在这里是名词，意思是“休息”。\n2. **could use** = 想要、需要。\n3. 改写：`I need a break.`"))));
    auto* page = new LocalMediaAiPage(kSentence, kTranslation, QStringLiteral("break"), std::move(settings),
                                      LocalAiClient(10s));
    shots.push(page);
    ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
    click(named<QAbstractButton>(page, "local-ai-send"));
    ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-answer").isEmpty(); }));
    // The send icon draws something (a glyph missing from the icon font would leave a blank).
    const QImage icon = named<QAbstractButton>(page, "local-ai-send")->icon().pixmap(QSize(18, 18)).toImage();
    bool inked = false;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) inked = inked || qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_TRUE(inked) << name.toStdString();
    // Sent by a click on the button: the answer has the focus, ringed in the layout's colour.
    auto* answer = named<QLabel>(page, "local-ai-answer");
    ASSERT_TRUE(waitUntil([&] { return focused() == answer; }));
    EXPECT_EQ(answer->grab().toImage().pixelColor(0, answer->height() / 2),
              layout == LocalMediaLayout::classic ? style::kClassicFocusRing : style::kCardsFocusRing);
    shots.shootSizes("ai-explain-" + name);
    click(named<QAbstractButton>(page, "local-ai-open-settings"));
    ASSERT_TRUE(waitUntil([&] {
      auto* top = qobject_cast<LocalAiSettingsPage*>(shots.app.top());
      return top && top->loaded();
    }));
    shots.shootSizes("ai-settings-" + name);
  }
}

// A refused address shows its message above "保存设置", pressed by keys at 1280x720: the
// button stays wholly in view, with the focus.
TEST_F(AiScreensTest, ARefusedAddressKeepsTheSaveButtonInView) {
  screen.app.startSignedOut({1280, 720});
  auto settings = holder();
  auto* page = new LocalAiSettingsPage(settings.get());
  screen.push(page);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  auto* endpoint = named<QLineEdit>(page, "local-ai-endpoint");
  endpoint->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(endpoint, QStringLiteral("http://example.com/chat/completions"));
  QTest::keyClick(endpoint, Qt::Key_Tab);
  QTest::keyClicks(focused(), QStringLiteral("gpt-4o-mini"));
  auto* save = named<QAbstractButton>(page, "local-ai-save");
  // Tab on to the button, as the learner does.
  for (int i = 0; i < 12 && focused() != save; ++i) QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_EQ(focused(), save);
  ASSERT_TRUE(waitUntil([&] { return inViewOf(page, save); }));
  QTest::keyClick(save, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-settings-error").isEmpty(); }));
  EXPECT_TRUE(waitUntil([&] { return inViewOf(page, save); })) << "the save button is cut by the window's edge";
  EXPECT_TRUE(inViewOf(page, named<QWidget>(page, "local-ai-settings-error")));
  EXPECT_EQ(focused(), save);
  screen.shootSizes("ai-settings-refused");
}

// Sending by keys hands the focus to "取消" while the question is out, and back to "发送提问"
// when it is cancelled.
TEST_F(AiScreensTest, TheFocusFollowsAQuestionToCancelAndBack) {
  LocalMediaAiPage* page = openExplanation(std::nullopt, true, 10s, {1280, 720});
  auto* send = named<QAbstractButton>(page, "local-ai-send");
  auto* cancel = named<QAbstractButton>(page, "local-ai-cancel");
  server.answer(FakeChatServer::hold());
  send->setFocus(Qt::TabFocusReason);
  QTest::keyClick(send, Qt::Key_Return);
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(focused(), cancel);
  EXPECT_TRUE(waitUntil([&] { return inViewOf(page, cancel); }));
  QTest::keyClick(cancel, Qt::Key_Return);
  EXPECT_FALSE(page->busy());
  EXPECT_EQ(shownText(page, "local-ai-notice"), QStringLiteral(u"已取消本次等待"));
  EXPECT_EQ(focused(), send);
  EXPECT_TRUE(waitUntil([&] { return inViewOf(page, send); }));

  // A failure also gives it back to the send button.
  server.answer(FakeChatServer::json(429, "{}"));
  QTest::keyClick(send, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-error").isEmpty(); }));
  EXPECT_EQ(focused(), send);
}

// The answer arrives with the focus: selectable and copied by keys, Tab walks its links (Enter
// opens one), and a Markdown table is read as a table, with its HTML still shown as text.
TEST_F(AiScreensTest, TheAnswerTakesTheFocusAsSelectableTextWithItsLinksAndTables) {
  OpenedLinks opened;
  LocalMediaAiPage* page = openExplanation(std::nullopt, true, 10s, {1280, 720});
  const QString markdown = QStringLiteral(
      "See [one](https://example.com/one) and [two](https://example.com/two).\n\n"
      "| 词 | 意思 |\n|---|---|\n| break | 休息 |\n| <b>use</b> | 需要 |\n");
  server.answer(FakeChatServer::hold());
  auto* send = named<QAbstractButton>(page, "local-ai-send");
  send->setFocus(Qt::TabFocusReason);
  QTest::keyClick(send, Qt::Key_Return);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_EQ(server.releaseHeld(FakeChatServer::json(200, FakeChatServer::completion(markdown))), 1);
  ASSERT_TRUE(waitUntil([&] { return !shownText(page, "local-ai-answer").isEmpty(); }));
  auto* answer = named<QLabel>(page, "local-ai-answer");
  EXPECT_TRUE(waitUntil([&] { return focused() == answer; })) << (focused() ? focused()->objectName().toStdString() : "none");
  EXPECT_TRUE(waitUntil([&] { return inViewOf(page, answer); }));

  // The table.
  const QString html = answer->text();
  EXPECT_TRUE(html.contains(QStringLiteral("<table"))) << html.toStdString();
  const QString shown = shownAnswer(page);
  EXPECT_FALSE(shown.contains(QStringLiteral("|---"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains(u'|')) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("<b>use</b>"))) << shown.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<b>use")));

  // Tab walks the links, Enter opens the one reached; past the last, Tab leaves the answer.
  QTest::keyClick(answer, Qt::Key_Tab);
  EXPECT_EQ(focused(), answer);
  QTest::keyClick(answer, Qt::Key_Tab);
  EXPECT_EQ(focused(), answer);
  QTest::keyClick(answer, Qt::Key_Return);
  EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/two"))});
  QTest::keyClick(answer, Qt::Key_Tab);
  EXPECT_NE(focused(), answer);
  QTest::keyClick(focused(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), answer);

  // Selected and copied by keys.
  QTest::keyClick(answer, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(answer, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("See one and two.")))
      << QApplication::clipboard()->text().toStdString();

  // Its ring, in the theme's focus colour.
  const QImage shot = answer->grab().toImage();
  EXPECT_EQ(shot.pixelColor(0, answer->height() / 2), style::kClassicFocusRing);
  screen.shootSizes("ai-answer-focused");
}

#include "test_local_ai_screens.moc"
