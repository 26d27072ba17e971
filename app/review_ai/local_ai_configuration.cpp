/*
 * Validates, persists and fills in the settings for a chat-completions service. validate() holds
 * the endpoint, model and template rules. fromJson first checks the document's shape, then applies
 * validate() and the key-id pattern, so a configuration it returns obeys all of them. The file
 * store looks up its directory on each call and reads at most maxFileBytes; a missing file becomes
 * defaults(). renderLocalAiPrompt fills a template with a sentence, a translation and a word in
 * one scan.
 */
#include "review_ai/local_ai_configuration.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>

#include "base/errors.h"
#include "base/files.h"

namespace {

const QString kFileName = QStringLiteral("local_ai_settings.json");

QString endpointText() {
  return QStringLiteral(
      u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。");
}
QString modelText() { return QStringLiteral(u"请填写服务商提供的模型名称（1–200 个字符）"); }
QString promptText() {
  return QStringLiteral(u"提示词需为 1–12000 个字符；词语模板保留 {word}，句子模板保留 {sentence}");
}
QString badShapeText() { return QStringLiteral(u"本机 AI 配置格式无效"); }

// A template must hold its placeholder and at least one non-blank character. The length cap is
// measured on the untrimmed text, so surrounding whitespace counts toward it.
bool validPrompt(const QString& prompt, QStringView placeholder) {
  return !prompt.trimmed().isEmpty() && prompt.size() <= LocalAiConfiguration::maxPromptLength &&
         prompt.contains(placeholder);
}

}  // namespace

LocalAiConfiguration::LocalAiConfiguration(QString endpoint, QString model, QString wordPrompt,
                                           QString sentencePrompt, std::optional<QString> secretId)
    : _endpoint(std::move(endpoint)),
      _model(std::move(model)),
      _wordPrompt(std::move(wordPrompt)),
      _sentencePrompt(std::move(sentencePrompt)),
      _secretId(std::move(secretId)) {}

const QString& LocalAiConfiguration::defaultWordPrompt() {
  static const QString text = QStringLiteral(
      u"我正在学习单词 \"{word}\"。请按以下结构讲解：\n"
      u"1) 中文释义与核心含义\n"
      u"2) 常见搭配/短语（至少5个）\n"
      u"3) 易混词/同义词对比\n"
      u"4) 5个例句（英文+中文）\n"
      u"5) 记忆方法（词根词缀/联想）");
  return text;
}

const QString& LocalAiConfiguration::defaultSentencePrompt() {
  static const QString text = QStringLiteral(
      u"我正在学习句子：\n"
      u"{sentence}\n"
      u"\n"
      u"请按以下结构讲解：\n"
      u"1) 逐部分语法拆解（主谓宾/从句/时态语态）\n"
      u"2) 核心词汇与固定搭配（解释+替换表达）\n"
      u"3) 这句话更地道的2-3种改写\n"
      u"4) 给我3道练习（填空/改错/中译英）");
  return text;
}

// Built once on first call from the two default templates. Its empty endpoint makes validate()
// throw, so it cannot come back out of fromJson.
const LocalAiConfiguration& LocalAiConfiguration::defaults() {
  static const LocalAiConfiguration value(QString(), QString(), defaultWordPrompt(),
                                          defaultSentencePrompt());
  return value;
}

bool LocalAiConfiguration::configured() const { return !_endpoint.isEmpty() && !_model.isEmpty(); }

// Lets a URL that names no port and one that names the default port compare equal. For an unknown
// scheme, -1 matches the value QUrl::port gives when no port is set.
int defaultPortOf(const QString& scheme) {
  if (scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) return 443;
  if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) return 80;
  return -1;
}

// Only the exact name localhost is accepted by name. Any other host must parse as an IP address
// with a loopback range, so a name that merely resolves to loopback fails.
bool isLoopbackHost(const QString& host) {
  if (host == QStringLiteral("localhost")) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

// The rules are checked in a fixed order and the first broken one throws, so the user sees one
// message: endpoint, then model, then the two templates.
QUrl LocalAiConfiguration::validate() const {
  const QUrl url(_endpoint.trimmed(), QUrl::StrictMode);
  const QString host = url.host().toLower();
  const QString scheme = url.scheme().toLower();
  // https is accepted for any host, but http only for a loopback host. For example, http to
  // localhost with a path ending in /v1/chat/completions passes, and the same address on any other
  // host fails. User info, an '@' in the authority, a query and a fragment are all refused. The
  // encoded path must end in /chat/completions.
  const bool endpointOk =
      url.isValid() && !url.authority().isEmpty() && !host.isEmpty() &&
      (scheme == QStringLiteral("https") || (scheme == QStringLiteral("http") && isLoopbackHost(host))) &&
      url.userInfo().isEmpty() && !url.authority().contains(u'@') && !url.hasQuery() &&
      !url.hasFragment() &&
      url.path(QUrl::FullyEncoded).endsWith(QStringLiteral("/chat/completions"));
  if (!endpointOk) throw LocalAiException(endpointText());
  // The model must be non-blank, at most maxModelLength characters counted before trimming, and on
  // a single line.
  if (_model.trimmed().isEmpty() || _model.size() > maxModelLength || _model.contains(u'\r') ||
      _model.contains(u'\n'))
    throw LocalAiException(modelText());
  if (!validPrompt(_wordPrompt, u"{word}") || !validPrompt(_sentencePrompt, u"{sentence}"))
    throw LocalAiException(promptText());
  return url;
}

// Every text is trimmed on the way out, so a reloaded configuration can differ from this object by
// whitespace. secretId is written only when present.
JsonObject LocalAiConfiguration::toJson() const {
  JsonObject object{{QStringLiteral("version"), 1},
                    {QStringLiteral("endpoint"), _endpoint.trimmed()},
                    {QStringLiteral("model"), _model.trimmed()},
                    {QStringLiteral("wordPrompt"), _wordPrompt.trimmed()},
                    {QStringLiteral("sentencePrompt"), _sentencePrompt.trimmed()}};
  if (_secretId) object.insert(QStringLiteral("secretId"), *_secretId);
  return object;
}

bool isLocalAiSecretId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^tovrin\\.local-ai\\.key\\.[a-zA-Z0-9-]+$"));
  return pattern.match(id).hasMatch();
}

// The shape is rejected before any rule is checked. version must be the number 1, as an integer or
// as the real 1.0. The four texts must be strings, and secretId must be null or a string.
LocalAiConfiguration LocalAiConfiguration::fromJson(const JsonValue& value) {
  if (!value.isObject()) throw LocalAiException(badShapeText());
  const JsonValue& version = value["version"];
  const bool versionOne = (version.isInteger() && version.toInt64() == 1) ||
                          (version.isReal() && version.toDouble() == 1.0);
  const JsonValue& secret = value["secretId"];
  if (!versionOne || !value["endpoint"].isString() || !value["model"].isString() ||
      !value["wordPrompt"].isString() || !value["sentencePrompt"].isString() ||
      !(secret.isNull() || secret.isString()))
    throw LocalAiException(badShapeText());
  std::optional<QString> secretId;
  if (secret.isString()) secretId = secret.toString();
  LocalAiConfiguration configuration(value["endpoint"].toString(), value["model"].toString(),
                                     value["wordPrompt"].toString(),
                                     value["sentencePrompt"].toString(), secretId);
  // Runs before the id check, so a document with both a bad endpoint and a bad id reports the
  // endpoint.
  configuration.validate();
  if (secretId && !isLocalAiSecretId(*secretId))
    throw LocalAiException(QStringLiteral(u"本机 AI 密钥引用无效"));
  return configuration;
}

FileLocalAiConfigurationStore::FileLocalAiConfigurationStore(DirectoryProvider directory)
    : _directory(std::move(directory)) {}

// The directory is fetched from the provider and created on each call, so a provider whose answer
// changes is followed.
QString FileLocalAiConfigurationStore::filePath() const {
  const QString directory = _directory();
  ensureDirectory(directory);
  return QDir(directory).filePath(kFileName);
}

QCoro::Task<LocalAiConfiguration> FileLocalAiConfigurationStore::read() const {
  const QString path = filePath();
  const CappedRead read = co_await readFileCappedAsync(path, maxFileBytes);
  // A missing file is not an error: the unconfigured defaults come back and nothing is written.
  if (read.status == CappedRead::Missing) co_return LocalAiConfiguration::defaults();
  if (read.status == CappedRead::TooLarge)
    throw LocalAiException(QStringLiteral(u"本机 AI 配置文件过大"));
  co_return LocalAiConfiguration::fromJson(parseJson(read.data));
}

QCoro::Task<void> FileLocalAiConfigurationStore::write(LocalAiConfiguration configuration) const {
  const QString path = filePath();
  // Nothing is validated here. toJson trims the fields, and the write goes through the atomic
  // helper.
  co_await writeFileAtomicAsync(path, ::toJson(configuration.toJson()));
}

QString renderLocalAiPrompt(const QString& templateText, const QString& sentence,
                            const QString& translation, const QString& word) {
  static const QString sentenceKey = QStringLiteral("{sentence}");
  static const QString wordKey = QStringLiteral("{word}");
  static const QString translationKey = QStringLiteral("{translation}");
  QString out;
  out.reserve(templateText.size());
  const QStringView text(templateText);
  qsizetype at = 0;
  // The loop jumps from '{' to '{' and tests the three keys at each one. An unmatched brace is
  // copied alone and the scan resumes after it, so in "{{word}" the second brace still starts a
  // match. Example: the template "a{x}{word}" with word "w{sentence}" gives "a{x}w{sentence}",
  // because inserted text is appended and never rescanned.
  while (at < text.size()) {
    const qsizetype brace = text.indexOf(u'{', at);
    if (brace < 0) {
      out += text.mid(at);
      break;
    }
    out += text.mid(at, brace - at);
    const QStringView rest = text.mid(brace);
    if (rest.startsWith(sentenceKey)) {
      out += sentence;
      at = brace + sentenceKey.size();
    } else if (rest.startsWith(wordKey)) {
      out += word;
      at = brace + wordKey.size();
    } else if (rest.startsWith(translationKey)) {
      out += translation;
      at = brace + translationKey.size();
    } else {
      out += u'{';
      at = brace + 1;
    }
  }
  return out;
}
