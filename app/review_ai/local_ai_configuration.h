#pragma once

// What the local half needs to ask an AI chat-completions service: the endpoint, the model, two
// prompt templates and the id of the secure-store entry holding the key. Everything but the key
// lives in "local_ai_settings.json" in the application support directory.

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

#include "base/clock.h"
#include "base/json.h"

class LocalAiConfiguration {
 public:
  static constexpr qsizetype maxModelLength = 200;
  static constexpr qsizetype maxPromptLength = 12'000;

  LocalAiConfiguration(QString endpoint, QString model, QString wordPrompt, QString sentencePrompt,
                       std::optional<QString> secretId = std::nullopt);

  // Empty endpoint and model, the two templates of the previous version, no key. Not configured
  // and not valid, so it is never written.
  static const LocalAiConfiguration& defaults();
  static const QString& defaultWordPrompt();
  static const QString& defaultSentencePrompt();

  const QString& endpoint() const { return _endpoint; }
  const QString& model() const { return _model; }
  const QString& wordPrompt() const { return _wordPrompt; }
  const QString& sentencePrompt() const { return _sentencePrompt; }
  const std::optional<QString>& secretId() const { return _secretId; }

  // Endpoint and model both non-empty; nothing else is checked.
  bool configured() const;
  // The endpoint as a URL; throws LocalAiException with the user's text of the first rule broken.
  QUrl validate() const;

  // {"version": 1, "endpoint", "model", "wordPrompt", "sentencePrompt", "secretId"?}, trimmed.
  JsonObject toJson() const;
  // Wrong shape: LocalAiException "本机 AI 配置格式无效"; then the rules of validate(); a key
  // reference of another form: "本机 AI 密钥引用无效".
  static LocalAiConfiguration fromJson(const JsonValue& value);

  friend bool operator==(const LocalAiConfiguration& a, const LocalAiConfiguration& b) = default;

 private:
  QString _endpoint;
  QString _model;
  QString _wordPrompt;
  QString _sentencePrompt;
  std::optional<QString> _secretId;
};

// True for "tovrin.local-ai.key.<letters, digits and ->".
bool isLocalAiSecretId(const QString& id);

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1); `host` as QUrl gives it.
bool isLoopbackHost(const QString& host);

// The port a URL of `scheme` ("http" or "https", in any case) has when it names none; -1 for
// any other scheme.
int defaultPortOf(const QString& scheme);

// What the client is given for one question; only the settings holder makes it.
struct LocalAiAccess {
  LocalAiConfiguration configuration;
  std::optional<QString> apiKey;  // none or empty: no Authorization header
};

class LocalAiConfigurationStore {
 public:
  virtual ~LocalAiConfigurationStore() = default;
  virtual QCoro::Task<LocalAiConfiguration> read() const = 0;
  virtual QCoro::Task<void> write(LocalAiConfiguration configuration) const = 0;
};

class FileLocalAiConfigurationStore : public LocalAiConfigurationStore {
 public:
  static constexpr qint64 maxFileBytes = 131'072;

  explicit FileLocalAiConfigurationStore(DirectoryProvider directory = applicationSupportDirectory());

  // No file gives the defaults; over the cap: LocalAiException "本机 AI 配置文件过大"; a bad
  // document: the errors of fromJson; text that is not JSON: FormatException; I/O:
  // FileSystemError.
  QCoro::Task<LocalAiConfiguration> read() const override;
  // Through "<file>.next" and a rename; a failure leaves the file as it was.
  QCoro::Task<void> write(LocalAiConfiguration configuration) const override;

 private:
  // The file's path; creates the support directory with its parents first.
  QString filePath() const;

  DirectoryProvider _directory;
};

// Fills "{sentence}", "{word}" and "{translation}" in one left-to-right pass: inserted text is
// never scanned again, and any other text in braces stays as it is.
QString renderLocalAiPrompt(const QString& templateText, const QString& sentence,
                            const QString& translation, const QString& word);
