#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "base/errors.h"
#include "base/json.h"
#include "review_ai/local_ai_configuration.h"
#include "support/await_task.h"
#include "support/failure_of.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

const QString kEndpointText = QStringLiteral(
    u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。");
const QString kModelText = QStringLiteral(u"请填写服务商提供的模型名称（1–200 个字符）");
const QString kPromptText =
    QStringLiteral(u"提示词需为 1–12000 个字符；词语模板保留 {word}，句子模板保留 {sentence}");

LocalAiConfiguration with(QString endpoint, QString model = QStringLiteral("gpt-4o-mini"),
                          QString word = QStringLiteral("explain {word}"),
                          QString sentence = QStringLiteral("explain {sentence}")) {
  return LocalAiConfiguration(std::move(endpoint), std::move(model), std::move(word), std::move(sentence));
}

// The message validate() fails with, or empty when it passes.
QString validationFailure(const LocalAiConfiguration& configuration) {
  return failureOf<LocalAiException>([&] { configuration.validate(); });
}

}  // namespace

TEST(LocalAiConfigurationTest, DefaultsAreTheOldTemplatesAndNotConfigured) {
  const LocalAiConfiguration& defaults = LocalAiConfiguration::defaults();
  EXPECT_FALSE(defaults.configured());
  EXPECT_EQ(validationFailure(defaults), kEndpointText);
  EXPECT_EQ(defaults.wordPrompt().size(), 101);
  EXPECT_EQ(defaults.sentencePrompt().size(), 114);
  EXPECT_TRUE(defaults.wordPrompt().startsWith(QStringLiteral(u"我正在学习单词 \"{word}\"。请按以下结构讲解：\n1) ")));
  EXPECT_FALSE(defaults.wordPrompt().endsWith(u'\n'));
  EXPECT_TRUE(defaults.sentencePrompt().contains(QStringLiteral(u"{sentence}\n\n请按以下结构讲解：")));
  EXPECT_FALSE(defaults.secretId().has_value());
}

TEST(LocalAiConfigurationTest, EndpointRules) {
  struct Case {
    const char* endpoint;
    bool passes;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/chat/completions", true},
      {"  https://api.example.com/v1/chat/completions  ", true},
      {"HTTPS://API.Example.COM/v1/chat/completions", true},
      {"https://api.example.com:8443/chat/completions", true},
      {"http://localhost:11434/v1/chat/completions", true},
      {"http://LOCALHOST/v1/chat/completions", true},
      {"http://127.0.0.5/v1/chat/completions", true},
      {"http://127.0.0.1:8080/chat/completions", true},
      {"http://[::1]:8080/v1/chat/completions", true},
      {"https://[2001:db8::1]/v1/chat/completions", true},
      {"http://192.168.1.2/v1/chat/completions", false},
      {"http://api.example.com/v1/chat/completions", false},
      {"http://localhost.example.com/v1/chat/completions", false},
      {"http://[::2]/v1/chat/completions", false},
      {"https://api.example.com/v1/chat/completions/", false},
      {"https://api.example.com/v1/chat/completions/x", false},
      {"https://api.example.com/v1/Chat/Completions", false},
      {"https://api.example.com/v1/chat/completions?key=1", false},
      {"https://api.example.com/v1/chat/completions?", false},
      {"https://api.example.com/v1/chat/completions#top", false},
      {"https://api.example.com/v1/chat/completions#", false},
      {"https://user:secret@api.example.com/v1/chat/completions", false},
      {"https://user@api.example.com/v1/chat/completions", false},
      {"https://@api.example.com/v1/chat/completions", false},
      {"ftp://api.example.com/v1/chat/completions", false},
      {"https:///v1/chat/completions", false},
      {"/v1/chat/completions", false},
      {"api.example.com/v1/chat/completions", false},
      {"", false},
      {"https://api.example.com:99999/v1/chat/completions", false},
  };
  for (const Case& c : cases) {
    const QString failure = validationFailure(with(QString::fromUtf8(c.endpoint)));
    EXPECT_EQ(failure, c.passes ? QString() : kEndpointText) << c.endpoint;
  }
}

TEST(LocalAiConfigurationTest, ModelAndTemplateRulesInOrder) {
  const QString endpoint = QStringLiteral("https://api.example.com/v1/chat/completions");
  struct Case {
    QString model, word, sentence, expected;
  };
  const QString word = QStringLiteral("w {word}");
  const QString sentence = QStringLiteral("s {sentence}");
  const QList<Case> cases = {
      {QString(200, u'm'), word, sentence, {}},
      {QString(201, u'm'), word, sentence, kModelText},
      {QStringLiteral("   "), word, sentence, kModelText},
      {QStringLiteral("gpt\n4"), word, sentence, kModelText},
      {QStringLiteral("gpt\r4"), word, sentence, kModelText},
      {QStringLiteral("m"), QString(12000 - 6, u'a') + QStringLiteral("{word}"), sentence, {}},
      {QStringLiteral("m"), QString(12001 - 6, u'a') + QStringLiteral("{word}"), sentence, kPromptText},
      {QStringLiteral("m"), QStringLiteral("no placeholder"), sentence, kPromptText},
      {QStringLiteral("m"), word, QStringLiteral("only {word}"), kPromptText},
      {QStringLiteral("m"), word, QStringLiteral("   "), kPromptText},
      {QStringLiteral("m"), QStringLiteral("{Word}"), sentence, kPromptText},
      // The model is checked before the templates.
      {QString(), QStringLiteral("none"), QStringLiteral("none"), kModelText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validationFailure(with(endpoint, c.model, c.word, c.sentence)), c.expected) << c.model.left(20).toStdString();
  }
  // The endpoint comes first of all.
  EXPECT_EQ(validationFailure(with(QStringLiteral("http://example.com/chat/completions"), QString(), QString(), QString())),
            kEndpointText);
}

TEST(LocalAiConfigurationTest, ConfiguredNeedsEndpointAndModelOnly) {
  EXPECT_TRUE(with(QStringLiteral("x"), QStringLiteral("y")).configured());
  EXPECT_FALSE(with(QString(), QStringLiteral("y")).configured());
  EXPECT_FALSE(with(QStringLiteral("x"), QString()).configured());
}

TEST(LocalAiConfigurationTest, RenderIsOnePass) {
  struct Case {
    const char16_t* templateText;
    const char16_t* sentence;
    const char16_t* word;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"{word} and {word}", u"s", u"run", u"run and run"},
      {u"S: {sentence} / T: {translation} / W: {word}", u"I {word} here", u"go",
       u"S: I {word} here / T: 译文 / W: go"},
      {u"{Word} {WORD} {words} {x} {", u"s", u"w", u"{Word} {WORD} {words} {x} {"},
      {u"{{word}}", u"s", u"w", u"{w}"},
      {u"{sentence}{sentence}", u"{sentence}", u"w", u"{sentence}{sentence}"},
      {u"", u"s", u"w", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renderLocalAiPrompt(QString::fromUtf16(c.templateText), QString::fromUtf16(c.sentence),
                                  QStringLiteral(u"译文"), QString::fromUtf16(c.word)),
              QString::fromUtf16(c.expected));
  }
}

class LocalAiConfigurationFileTest : public ::testing::Test {
 protected:
  TempSupportDir support;
  FileLocalAiConfigurationStore store{support.provider(QStringLiteral("nested/support"))};

  QString readFailure() {
    try {
      awaitTask(store.read());
      return {};
    } catch (const LocalAiException& error) {
      return error.message();
    }
  }
};

TEST_F(LocalAiConfigurationFileTest, NoFileGivesTheDefaultsAndCreatesTheFolder) {
  EXPECT_EQ(awaitTask(store.read()), LocalAiConfiguration::defaults());
  EXPECT_TRUE(QDir(support.filePath(QStringLiteral("nested/support"))).exists());
}

TEST_F(LocalAiConfigurationFileTest, WritesKeysInOrderTrimmedAndReadsBack) {
  const LocalAiConfiguration written(QStringLiteral(" https://api.example.com/v1/chat/completions "),
                                     QStringLiteral(" gpt "), QStringLiteral("  w {word}\n"),
                                     QStringLiteral("\ts {sentence} "));
  awaitTask(store.write(written));
  const QByteArray text = support.readFile(QStringLiteral("nested/support/local_ai_settings.json"));
  EXPECT_EQ(text, QByteArray(R"({"version":1,"endpoint":"https://api.example.com/v1/chat/completions",)"
                             R"("model":"gpt","wordPrompt":"w {word}","sentencePrompt":"s {sentence}"})"));
  EXPECT_FALSE(support.exists(QStringLiteral("nested/support/local_ai_settings.json.next")));
  EXPECT_EQ(awaitTask(store.read()),
            LocalAiConfiguration(QStringLiteral("https://api.example.com/v1/chat/completions"),
                                 QStringLiteral("gpt"), QStringLiteral("w {word}"),
                                 QStringLiteral("s {sentence}")));

  const LocalAiConfiguration keyed(QStringLiteral("https://api.example.com/v1/chat/completions"),
                                   QStringLiteral("gpt"), QStringLiteral("w {word}"),
                                   QStringLiteral("s {sentence}"),
                                   QStringLiteral("tovrin.local-ai.key.1700000000000000-3"));
  awaitTask(store.write(keyed));
  EXPECT_TRUE(support.readFile(QStringLiteral("nested/support/local_ai_settings.json"))
                  .endsWith(R"(,"secretId":"tovrin.local-ai.key.1700000000000000-3"})"));
  EXPECT_EQ(awaitTask(store.read()), keyed);
}

TEST_F(LocalAiConfigurationFileTest, RefusesBadFiles) {
  const QByteArray good =
      R"({"version":1,"endpoint":"https://a.example/chat/completions","model":"m","wordPrompt":"{word}","sentencePrompt":"{sentence}")";
  struct Case {
    QByteArray content;
    QString expected;  // empty: a failure of another type
  };
  const QString shape = QStringLiteral(u"本机 AI 配置格式无效");
  const QString reference = QStringLiteral(u"本机 AI 密钥引用无效");
  const QList<Case> cases = {
      {good + R"(,"version":2})", shape},
      {R"({"version":1,"endpoint":"https://a.example/chat/completions","model":5,"wordPrompt":"{word}","sentencePrompt":"{sentence}"})", shape},
      {R"({"version":1,"endpoint":"https://a.example/chat/completions","model":"m","sentencePrompt":"{sentence}"})", shape},
      {"[1]", shape},
      {good + R"(,"secretId":7})", shape},
      {good + R"(,"secretId":"tovrin.local-ai.key.abc.def"})", reference},
      {good + R"(,"secretId":"other.key.1"})", reference},
      {R"({"version":1,"endpoint":"http://a.example/chat/completions","model":"m","wordPrompt":"{word}","sentencePrompt":"{sentence}"})", kEndpointText},
      {"not json", {}},
      {"{\"version\":1,\"model\":\"\xff\"}", {}},
  };
  for (const Case& c : cases) {
    support.writeFile(QStringLiteral("nested/support/local_ai_settings.json"), c.content);
    if (c.expected.isEmpty()) {
      EXPECT_THROW(awaitTask(store.read()), FormatException) << c.content.toStdString();
    } else {
      EXPECT_EQ(readFailure(), c.expected) << c.content.toStdString();
    }
  }
  // Null and other keys are accepted.
  support.writeFile(QStringLiteral("nested/support/local_ai_settings.json"),
                    good + R"(,"secretId":null,"extra":[1,2]})");
  EXPECT_EQ(readFailure(), QString());
}

TEST_F(LocalAiConfigurationFileTest, RefusesAFileOverTheCapBeforeParsing) {
  const QByteArray head =
      R"({"version":1,"endpoint":"https://a.example/chat/completions","model":"m","wordPrompt":"{word}","sentencePrompt":"{sentence}")";
  QByteArray atCap = head + QByteArray(131072 - head.size() - 1, ' ') + "}";
  ASSERT_EQ(atCap.size(), 131072);
  support.writeFile(QStringLiteral("nested/support/local_ai_settings.json"), atCap);
  EXPECT_EQ(readFailure(), QString());
  support.writeFile(QStringLiteral("nested/support/local_ai_settings.json"), atCap + " ");
  EXPECT_EQ(readFailure(), QStringLiteral(u"本机 AI 配置文件过大"));
}

TEST_F(LocalAiConfigurationFileTest, AFailedWriteLeavesTheFile) {
  const LocalAiConfiguration first(QStringLiteral("https://a.example/chat/completions"),
                                   QStringLiteral("m"), QStringLiteral("{word}"), QStringLiteral("{sentence}"));
  awaitTask(store.write(first));
  const QByteArray before = support.readFile(QStringLiteral("nested/support/local_ai_settings.json"));
  ASSERT_TRUE(QDir().mkpath(support.filePath(QStringLiteral("nested/support/local_ai_settings.json.next/x"))));
  EXPECT_THROW(awaitTask(store.write(with(QStringLiteral("https://b.example/chat/completions")))), FileSystemError);
  EXPECT_EQ(support.readFile(QStringLiteral("nested/support/local_ai_settings.json")), before);
}
