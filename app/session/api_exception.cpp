/*
 * Maps service error codes to the text a screen shows, builds ApiException with a readable
 * description, and makes request ids. errorMessage first looks for an ApiException and takes its
 * code's text; any other failure, or none at all, gets the one network text. newRequestId stands
 * apart and draws its bytes from the system random source.
 */
#include "session/api_exception.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>
#include <QHash>

namespace {

// Returns a reference into function-local statics built once on first call. Lookup is exact and
// case-sensitive, so a code missing from the table gets the fallback text, for example
// INVALID_TOKEN_RESPONSE from ApiException::invalidTokenResponse().
const QString& messageFor(const QString& code) {
  static const QHash<QString, QString> messages = {
      {QStringLiteral("UNAUTHENTICATED"), QStringLiteral("登录已失效，请重新登录")},
      {QStringLiteral("TOKEN_INVALID"), QStringLiteral("登录已失效，请重新登录")},
      {QStringLiteral("SESSION_CHANGED"), QStringLiteral("登录状态已变化，请重新打开收藏页面后再保存")},
      {QStringLiteral("USERNAME_CONFLICT"), QStringLiteral("用户名已被使用；如果刚提交过注册，请尝试登录")},
      {QStringLiteral("COURSE_NOT_FOUND"), QStringLiteral("课程不存在或已下架，请返回课程列表")},
      {QStringLiteral("PURCHASE_REQUIRED"), QStringLiteral("这个课时需要购买课程或有效会员")},
      {QStringLiteral("PAYMENT_NOT_CONFIGURED"), QStringLiteral("购买暂未开放，可以继续学习免费内容")},
      {QStringLiteral("LEARNING_NOT_FOUND"), QStringLiteral("记录不存在或已不可访问")},
      {QStringLiteral("LEARNING_CONFLICT"), QStringLiteral("内容已更新或仍在处理中，请重新加载或稍后重试")},
      {QStringLiteral("AI_NOT_CONFIGURED"), QStringLiteral("AI 服务暂未启用，可先保存自己的学习笔记")},
      {QStringLiteral("AI_UNAVAILABLE"), QStringLiteral("AI 服务暂时不可用，请稍后重试")},
      {QStringLiteral("COURSE_CONFLICT"), QStringLiteral("课程内容已更新，请返回列表并重新进入")},
      {QStringLiteral("VALIDATION_FAILED"), QStringLiteral("提交内容不完整或格式不正确")},
      {QStringLiteral("VOCAB_NOTEBOOK_NOT_FOUND"), QStringLiteral("单词本不存在或无权访问")},
      {QStringLiteral("VOCAB_ITEM_CONFLICT"), QStringLiteral("这个词已经在单词本中")},
      {QStringLiteral("DICTIONARY_ENTRY_NOT_FOUND"), QStringLiteral("词典中暂未找到这个词条")},
      {QStringLiteral("DICTIONARY_UNAVAILABLE"), QStringLiteral("词典服务暂时不可用")},
      {QStringLiteral("REVIEW_PLAN_NOT_FOUND"), QStringLiteral("复习计划不存在")},
      {QStringLiteral("VOCAB_ITEM_NOT_REVIEWABLE"), QStringLiteral("这个词当前不能复习")},
      {QStringLiteral("SENTENCE_NOTEBOOK_NOT_FOUND"), QStringLiteral("句子本不存在或无权访问")},
      {QStringLiteral("SENTENCE_ITEM_CONFLICT"), QStringLiteral("这个句子已经收藏")},
      {QStringLiteral("RESET_INVALID"), QStringLiteral("验证码或重置凭据无效")},
      {QStringLiteral("RATE_LIMITED"), QStringLiteral("请求过于频繁，请稍后再试")},
      {QStringLiteral("DEPENDENCY_UNAVAILABLE"), QStringLiteral("服务暂时不可用，请稍后重试")},
  };
  static const QString fallback = QStringLiteral("请求未能完成");
  auto found = messages.find(code);
  return found == messages.end() ? fallback : *found;
}

// Used as the exception's description: status 409 with SESSION_CHANGED gives "ApiException(409,
// SESSION_CHANGED)".
QString describe(int statusCode, const QString& code) {
  return QStringLiteral("ApiException(%1, %2)").arg(statusCode).arg(code);
}

}  // namespace

ApiException::ApiException(int statusCode, QString code)
    : MirevaleError(describe(statusCode, code)), _statusCode(statusCode), _code(std::move(code)) {}

QString ApiException::userMessage() const { return messageFor(_code); }

QString errorMessage(const std::exception& error) {
  if (auto* api = dynamic_cast<const ApiException*>(&error)) return api->userMessage();
  return QStringLiteral("无法连接服务，请检查网络和服务器地址");
}

QString errorMessage(const std::exception_ptr& error) {
  try {
    // A null pointer skips the rethrow, and an exception not derived from std::exception is
    // swallowed; both reach the network text below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return errorMessage(caught);
  } catch (...) {
  }
  return QStringLiteral("无法连接服务，请检查网络和服务器地址");
}

QString newRequestId() {
  std::array<quint32, 4> words;
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  std::array<unsigned char, 16> bytes;
  std::memcpy(bytes.data(), words.data(), bytes.size());
  // Sets the version nibble to 4 and the variant bits to 10 as RFC 4122 requires. For example,
  // byte 6 0xA7 becomes 0x47 and byte 8 0xF3 becomes 0xB3.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static const char digits[] = "0123456789abcdef";
  QString text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits plus 4 dashes
    // fill the 36 reserved characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += u'-';
    text += QChar(digits[bytes[i] >> 4]);
    text += QChar(digits[bytes[i] & 0x0F]);
  }
  return text;
}
