/*
 * Checks that errorMessage gives an ApiException the text fixed for its code, whatever the HTTP
 * status. Every other failure gets one network text. Both the exception-reference and the
 * exception_ptr overloads are covered. It also checks the message() format and that newRequestId
 * yields distinct version-4 UUID strings.
 */
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "session/api_exception.h"

TEST(ErrorMessageTest, EveryCodeHasItsTextAndTheStatusNeverMatters) {
  // Codes are matched exactly. The lowercase "rate_limited", an empty code and a code with no text
  // of its own, such as INVALID_TOKEN_RESPONSE, all fall back to the generic request-failed text.
  const std::pair<const char*, const char*> table[] = {
      {"UNAUTHENTICATED", "登录已失效，请重新登录"},
      {"TOKEN_INVALID", "登录已失效，请重新登录"},
      {"SESSION_CHANGED", "登录状态已变化，请重新打开收藏页面后再保存"},
      {"USERNAME_CONFLICT", "用户名已被使用；如果刚提交过注册，请尝试登录"},
      {"COURSE_NOT_FOUND", "课程不存在或已下架，请返回课程列表"},
      {"PURCHASE_REQUIRED", "这个课时需要购买课程或有效会员"},
      {"PAYMENT_NOT_CONFIGURED", "购买暂未开放，可以继续学习免费内容"},
      {"LEARNING_NOT_FOUND", "记录不存在或已不可访问"},
      {"LEARNING_CONFLICT", "内容已更新或仍在处理中，请重新加载或稍后重试"},
      {"AI_NOT_CONFIGURED", "AI 服务暂未启用，可先保存自己的学习笔记"},
      {"AI_UNAVAILABLE", "AI 服务暂时不可用，请稍后重试"},
      {"COURSE_CONFLICT", "课程内容已更新，请返回列表并重新进入"},
      {"VALIDATION_FAILED", "提交内容不完整或格式不正确"},
      {"VOCAB_NOTEBOOK_NOT_FOUND", "单词本不存在或无权访问"},
      {"VOCAB_ITEM_CONFLICT", "这个词已经在单词本中"},
      {"DICTIONARY_ENTRY_NOT_FOUND", "词典中暂未找到这个词条"},
      {"DICTIONARY_UNAVAILABLE", "词典服务暂时不可用"},
      {"REVIEW_PLAN_NOT_FOUND", "复习计划不存在"},
      {"VOCAB_ITEM_NOT_REVIEWABLE", "这个词当前不能复习"},
      {"SENTENCE_NOTEBOOK_NOT_FOUND", "句子本不存在或无权访问"},
      {"SENTENCE_ITEM_CONFLICT", "这个句子已经收藏"},
      {"RESET_INVALID", "验证码或重置凭据无效"},
      {"RATE_LIMITED", "请求过于频繁，请稍后再试"},
      {"DEPENDENCY_UNAVAILABLE", "服务暂时不可用，请稍后重试"},
      {"REQUEST_FAILED", "请求未能完成"},
      {"INVALID_TOKEN_RESPONSE", "请求未能完成"},
      {"rate_limited", "请求未能完成"},
      {"", "请求未能完成"},
  };
  for (const auto& [code, text] : table) {
    // Three unlike statuses per code show that the status plays no part in the chosen text.
    for (int status : {401, 429, 500}) {
      const ApiException error(status, QString::fromUtf8(code));
      EXPECT_EQ(errorMessage(error), QString::fromUtf8(text)) << code << " " << status;
      EXPECT_EQ(errorMessage(std::make_exception_ptr(error)), QString::fromUtf8(text));
    }
  }
  // message() gives the status first and then the code, inside the class name.
  EXPECT_EQ(ApiException(429, "RATE_LIMITED").message(), "ApiException(429, RATE_LIMITED)");
}

TEST(ErrorMessageTest, AnythingElseIsTheNetworkText) {
  const QString network = QStringLiteral("无法连接服务，请检查网络和服务器地址");
  EXPECT_EQ(errorMessage(TimeoutError("timed out")), network);
  EXPECT_EQ(errorMessage(std::make_exception_ptr(NetworkError("refused"))), network);
  EXPECT_EQ(errorMessage(std::make_exception_ptr(std::runtime_error("x"))), network);
  // A thrown value that is not an exception, and a null exception_ptr, also get the network text.
  EXPECT_EQ(errorMessage(std::make_exception_ptr(42)), network);
  EXPECT_EQ(errorMessage(std::exception_ptr()), network);
}

TEST(NewRequestIdTest, VersionFourUuidsWithoutRepeats) {
  // Only lowercase hex matches, with version nibble 4 and variant nibble 8, 9, a or b.
  static const QRegularExpression form(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 10000; ++i) {
    const QString id = newRequestId();
    ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  // The set drops repeats, so a size of 10000 means no id was generated twice.
  EXPECT_EQ(seen.size(), 10000);
}
