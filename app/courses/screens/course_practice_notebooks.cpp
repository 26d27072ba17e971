// The practice's word look-up and what it saves to the account's notebooks: the sentence, and a
// looked-up word.

#include <QString>

#include <algorithm>

#include "base/errors.h"
#include "courses/screens/course_practice.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "ui/awaitable_dialog.h"

namespace {

// Only ASCII letters and digits count as part of a word, so any other character at either edge,
// including a non-ASCII letter, is trimmed.
bool isAsciiAlnum(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The word without the punctuation around it; inner apostrophes and hyphens stay.
QString cleanWord(const QString& word) {
  // Both ends move inward until they meet a letter or digit; a word with none, such as "--", comes
  // back empty, and everything between the two ends stays, so "\"don't,\"" becomes "don't".
  qsizetype start = 0;
  qsizetype end = word.size();
  while (start < end && !isAsciiAlnum(word[start])) ++start;
  while (end > start && !isAsciiAlnum(word[end - 1])) --end;
  return word.mid(start, end - start);
}

// Empty when the widget finds no app state or the state has no user; otherwise the state's account
// id.
std::optional<qint64> signedInAccount(const QWidget* widget) {
  const AppState* state = AppScope::maybeOf(widget);
  if (!state || !state->user()) return std::nullopt;
  return state->accountId();
}

}  // namespace

// The offline check comes before the guest check, so a guest in a downloaded course gets the error
// line rather than the sign-in prompt; the busy check comes after both, so a guest can be sent to
// sign in even while another request runs.
OwnedTask<> CoursePractice::collectSentence() {
  if (_arguments.offlineOwnerId) {
    _error = QStringLiteral(u"收藏句子需要联网");
    render();
    co_return;
  }
  if (_arguments.guest) {
    if (_arguments.onLogin) _arguments.onLogin();
    co_return;
  }
  if (_busy) co_return;
  // The reference is read only while the body is built, before the first await.
  const CourseUnit& current = unit();
  setBusy(true);
  render();
  try {
    ApiClient::RequestOptions options;
    options.method = QStringLiteral("POST");
    // The sentence is sent both as the item and as its context, and the source names the course by
    // its id.
    options.body = JsonObject{
        {QStringLiteral("sentence"), current.sentence},
        {QStringLiteral("translation"), current.translation},
        {QStringLiteral("lang_code"), QStringLiteral("en")},
        {QStringLiteral("source"), QStringLiteral(u"课程 ") + QString::number(_arguments.courseId)},
        {QStringLiteral("context"), current.sentence}};
    options.retry = false;
    co_await _arguments.client->request(QStringLiteral("/api/v1/sentences/notebooks/current/items"),
                                        options);
    _notice = QStringLiteral(u"已收藏到句子本");
  } catch (...) {
    _error = errorMessage(std::current_exception());
  }
  // Busy is cleared and the screen refreshed on success and on failure alike; a failure leaves its
  // message in the error line.
  setBusy(false);
  render();
}

// Unlike the sentence save, the busy check here runs before anything is cleaned or asked.
OwnedTask<> CoursePractice::lookUp(QString word) {
  if (_arguments.offlineOwnerId) {
    _error = QStringLiteral(u"查词与收藏需要联网");
    render();
    co_return;
  }
  if (_busy) co_return;
  const QString cleaned = cleanWord(word);
  if (cleaned.isEmpty()) co_return;
  // The signed-in account is noted before the dialog, so that a save can be matched against the
  // account still signed in when the learner answers.
  const std::optional<qint64> account = signedInAccount(this);
  setBusy(true);
  // A previous error is cleared so that it does not stay beside the new word's dialog.
  _error.reset();
  render();
  try {
    JsonObject entry;
    // A dot-only segment would climb the path: no service has an entry for it.
    if (std::all_of(cleaned.cbegin(), cleaned.cend(), [](QChar c) { return c == u'.'; })) {
      throw ApiException(404, QStringLiteral("DICTIONARY_ENTRY_NOT_FOUND"));
    }
    const JsonValue answer = co_await _arguments.client->dictGet(
        QStringLiteral("/dict/v1/words/en/") + apiPathSegment(cleaned) +
        QStringLiteral("?target_lang=zh"));
    if (!answer.isObject()) throw FormatException(QStringLiteral("dictionary entry is no object"));
    entry = answer.toObject();
    QStringList pieces;
    // Each definition contributes one line: its "translation", or its "meaning" when the
    // translation is null, and an empty line when neither is text. A single definition without
    // text therefore joins to an empty string and shows the placeholder.
    for (const JsonValue& definition : entry.value(QStringLiteral("definitions")).toArray()) {
      const JsonObject item = definition.toObject();
      JsonValue text = item.value(QStringLiteral("translation"));
      if (text.isNull()) text = item.value(QStringLiteral("meaning"));
      pieces.append(text.isString() ? text.toString() : QString());
    }
    const QString definitions = pieces.join(u'\n');
    const std::optional<int> choice = co_await openChoiceDialog(
        this, ChoiceTexts{QStringLiteral("practice-word-dialog"), cleaned,
                          definitions.isEmpty() ? QStringLiteral(u"暂无释义") : definitions,
                          {QStringLiteral(u"关闭"), _arguments.guest ? QStringLiteral(u"登录收藏")
                                                                      : QStringLiteral(u"收藏单词")},
                          1});
    // The dialog returns 1 for the second button (sign in or save); a dismissed dialog gives no
    // value and, like "close", saves nothing.
    if (choice == 1) {
      if (_arguments.guest) {
        if (_arguments.onLogin) _arguments.onLogin();
      } else if (signedInAccount(this) == account) {
        ApiClient::RequestOptions options;
        options.method = QStringLiteral("POST");
        options.body = JsonObject{{QStringLiteral("word"), cleaned},
                                  {QStringLiteral("lang_code"), QStringLiteral("en")},
                                  {QStringLiteral("target_lang"), QStringLiteral("zh")}};
        options.retry = false;
        co_await _arguments.client->request(
            QStringLiteral("/api/v1/vocabulary/notebooks/current/items"), options);
        _notice = QStringLiteral(u"已收藏到单词本");
      }
    }
  } catch (...) {
    _error = errorMessage(std::current_exception());
  }
  setBusy(false);
  render();
}
