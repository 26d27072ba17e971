// The sample service program as a learner meets it: the built program started as a process on a
// free loopback port, the root against it, and every screen of the home shell visited signed in.
// Each must show its sample data, and none an error or an empty placeholder.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "shell/home_shell.h"
#include "study/local_study_rules.h"
#include "support/failure_of.h"
#include "support/app_fixture.h"
#include "ui/circular_spinner.h"
#include "ui/empty_state.h"
#include "ui/navigation.h"

namespace {

// The program, for the life of a test.
class SampleServiceProcess {
 public:
  // `options`: more of the program's options (--slow, --fail-every).
  explicit SampleServiceProcess(const QStringList& options = {}) {
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(MIREVALE_BIN_DIR "/fake_learning_service"),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--media"), _media.path()} +
                       options);
    // The first line names the address: "Fake learning service on http://127.0.0.1:<port> ...".
    static const QRegularExpression address(QStringLiteral("on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray printed;
    while (_process.state() != QProcess::NotRunning && !printed.contains('\n')) {
      _process.waitForReadyRead(200);
      printed += _process.readAllStandardOutput();
      if (_started.elapsed() > 60000) break;
    }
    _baseUrl = address.match(QString::fromUtf8(printed)).captured(1);
  }

  ~SampleServiceProcess() {
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
    _process.waitForFinished(5000);
  }

  QString baseUrl() const { return _baseUrl; }

 private:
  QTemporaryDir _media;
  QElapsedTimer _started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  QProcess _process;
  QString _baseUrl;
};

// The texts a learner can see on `page`: its visible labels, buttons, fields and list rows.
QString visibleText(const QWidget* page) {
  QStringList texts;
  for (const QAbstractItemView* view : page->findChildren<QAbstractItemView*>()) {
    if (!view->isVisibleTo(page) || !view->model()) continue;
    const QAbstractItemModel& model = *view->model();
    for (int row = 0; row < model.rowCount(view->rootIndex()); ++row)
      texts.append(model.index(row, 0, view->rootIndex()).data().toString());
  }
  for (const QLabel* label : page->findChildren<QLabel*>())
    if (label->isVisibleTo(page) && !label->text().isEmpty()) texts.append(label->text());
  for (const QAbstractButton* button : page->findChildren<QAbstractButton*>())
    if (button->isVisibleTo(page) && !button->text().isEmpty()) texts.append(button->text());
  for (const QLineEdit* edit : page->findChildren<QLineEdit*>())
    if (edit->isVisibleTo(page) && !edit->text().isEmpty()) texts.append(edit->text());
  return texts.join(u'\n');
}

bool busy(const QWidget* page) {
  for (const QWidget* child : page->findChildren<QWidget*>()) {
    // A bar with a range is a figure (the daily goal), not a wait.
    const auto* bar = qobject_cast<const QProgressBar*>(child);
    const bool indicator = (bar && bar->maximum() == 0) || dynamic_cast<const CircularSpinner*>(child);
    if (indicator && child->isVisibleTo(page)) return true;
  }
  return false;
}

// Waits until `page` shows `expected` and no progress indicator for a moment.
bool settled(const QWidget* page, const QString& expected) {
  const auto done = [&] { return !busy(page) && visibleText(page).contains(expected); };
  if (!waitUntil(done, 15000)) return false;
  QTest::qWait(150);  // a second request may start after the first answer
  return waitUntil(done, 15000);
}

// What a screen shows when its load failed, and when it has nothing to show.
const char* const kErrorTexts[] = {"请求未能完成", "无法连接服务", "登录已失效", "暂时不可用",
                                   "不存在", "失败"};
const char* const kEmptyTexts[] = {"还没有", "暂无", "已经清空", "暂时没有"};

// A screen of what is on this machine (`local`) may be empty; the sample service cannot fill it.
void expectNoFailure(const QWidget* page, const char* screen, bool local = false) {
  const QString text = visibleText(page);
  for (const char* failure : kErrorTexts)
    EXPECT_FALSE(text.contains(QString::fromUtf8(failure)))
        << screen << " shows \"" << failure << "\":\n" << text.toStdString();
  if (local) return;
  for (const char* empty : kEmptyTexts)
    EXPECT_FALSE(text.contains(QString::fromUtf8(empty)))
        << screen << " shows \"" << empty << "\":\n" << text.toStdString();
  for (const EmptyState* empty : page->findChildren<EmptyState*>())
    EXPECT_FALSE(empty->isVisibleTo(page))
        << screen << " shows the placeholder \"" << empty->titleLabel()->text().toStdString() << "\"";
}

struct Destination {
  int index;
  const char* name;
  const char* expected;  // a text of the sample that the screen shows once loaded
  bool local;            // the screen holds what is on this machine, empty here
};

const Destination kDestinations[] = {
    {0, "dashboard", "9 个已匹配词典", false},
    {1, "courses", "日常英语入门", false},
    {2, "dictionary", "water", false},
    {3, "vocabulary", "station", false},
    {4, "review", "标准复习计划", false},
    {5, "sentences", "Where is the station?", false},
    {6, "local media", "", true},
};

struct Tool {
  const char* key;  // "learning-tool-<key>"
  const char* expected;
  bool local;
};

const Tool kTools[] = {
    {"report", "连续 3 天", false},
    {"notes", "next to = 紧挨着", false},
    {"scenes", "咖啡店点单", false},
    {"groups", "晨读小组", false},
    {"commerce", "会员有效期至", false},
    {"offline", "", true},
};

class SampleServiceShell : public testing::TestWithParam<LocalMediaLayout> {};

}  // namespace

TEST_P(SampleServiceShell, EveryScreenShowsTheSampleWithoutErrors) {
  SampleServiceProcess program;
  ASSERT_FALSE(program.baseUrl().isEmpty()) << "the program did not say where it listens";
  AppFixture f(program.baseUrl(), GetParam());
  f.startSignedIn(3, {1280, 800});
  auto* shell = qobject_cast<HomeShell*>(f.top());
  ASSERT_NE(shell, nullptr);
  auto* rail = f.find<NavigationRail>(QStringLiteral("home-navigation-rail"), shell);
  ASSERT_NE(rail, nullptr);
  EXPECT_TRUE(f.find<QLabel>(QStringLiteral("home-account-label"), shell)->text().contains("learner"))
      << "the account is the program's";

  for (const Destination& d : kDestinations) {
    click(rail->item(d.index));
    ASSERT_EQ(shell->selectedIndex(), d.index) << d.name;
    QWidget* page = shell->currentPage();
    ASSERT_NE(page, nullptr) << d.name;
    EXPECT_NE(page->objectName(), "sign-in-prompt") << d.name;
    EXPECT_TRUE(settled(page, QString::fromUtf8(d.expected)))
        << d.name << " shows:\n" << visibleText(page).toStdString();
    expectNoFailure(page, d.name, d.local);
  }

  // The dictionary finds a word the learner types, a "#" in it too.
  click(rail->item(2));
  QWidget* dictionary = shell->currentPage();
  auto* search = f.find<QAbstractButton>(QStringLiteral("dictionary-search"), dictionary);
  ASSERT_TRUE(waitUntil([&] { return search->isEnabled(); })) << "the languages did not load";
  typeInto(f.find<QLineEdit>(QStringLiteral("dictionary-word"), dictionary), QStringLiteral("C#"));
  click(search);
  EXPECT_TRUE(settled(dictionary, QStringLiteral("C# 编程语言")))
      << visibleText(dictionary).toStdString();
  expectNoFailure(dictionary, "dictionary entry");

  click(f.find(QStringLiteral("open-learning-tools"), shell));
  QWidget* tools = f.top();
  ASSERT_EQ(tools->objectName(), "learning-tools-page");
  for (const Tool& tool : kTools) {
    click(f.find(QStringLiteral("learning-tool-") + QLatin1String(tool.key), tools));
    QWidget* page = f.top();
    ASSERT_NE(page, tools) << tool.key << " did not open";
    EXPECT_TRUE(settled(page, QString::fromUtf8(tool.expected)))
        << tool.key << " shows:\n" << visibleText(page).toStdString();
    expectNoFailure(page, tool.key, tool.local);
    ASSERT_TRUE(f.navigator().pop(page)) << tool.key;
    ASSERT_TRUE(waitUntil([&] { return f.top() == tools; })) << tool.key;
  }
}

// A new learner signs in with a name of their own and sees it; the first saves of the first
// lesson's sentences and words go into the current notebooks, and a second save of the same one
// is the conflict.
TEST(SampleService, TheNameTypedIsTheAccountsAndTheFirstLessonsFirstSavesSucceed) {
  SampleServiceProcess program;
  ASSERT_FALSE(program.baseUrl().isEmpty()) << "the program did not say where it listens";
  AppFixture f(program.baseUrl(), LocalMediaLayout::classic);
  f.startSignedOut({1280, 800});
  QWidget* login = f.top();
  typeInto(f.find<QLineEdit>(QStringLiteral("login-identifier"), login), QStringLiteral("mira"));
  typeInto(f.find<QLineEdit>(QStringLiteral("login-password"), login), QStringLiteral("secret12"));
  click(f.find(QStringLiteral("login-submit"), login));
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<HomeShell*>(f.top()) != nullptr; }, 15000));
  auto* shell = qobject_cast<HomeShell*>(f.top());
  EXPECT_TRUE(f.find<QLabel>(QStringLiteral("home-account-label"), shell)->text().contains("mira"))
      << f.find<QLabel>(QStringLiteral("home-account-label"), shell)->text().toStdString();

  // The first lesson as the course page reads it.
  ApiClient& api = f.state->api();
  const JsonValue course = awaitTask(api.request(QStringLiteral("/api/v1/courses/1")));
  const JsonArray units = course["chapters"][0]["lessons"][0]["units"].toArray();
  ASSERT_FALSE(units.isEmpty());
  const auto save = [&](const QString& path, const JsonObject& body) {
    return failureOf<ApiException>([&] { awaitTask(api.post(path, JsonValue(body))); }, QString(),
                                   [](const ApiException& refused) { return refused.userMessage(); });
  };
  for (const JsonValue& unit : units) {
    const QString sentence = unit["sentence"].toString();
    SCOPED_TRACE(sentence.toStdString());
    const JsonObject sentenceBody{{"sentence", sentence}, {"translation", unit["translation"]},
                                  {"lang_code", "en"}, {"source", "日常英语入门"}, {"context", sentence}};
    const QString sentences = QStringLiteral("/api/v1/sentences/notebooks/current/items");
    EXPECT_EQ(save(sentences, sentenceBody), "") << "the first save";
    EXPECT_EQ(save(sentences, sentenceBody), "这个句子已经收藏");
    for (const QString& word : localLearningWords(sentence)) {
      const JsonObject wordBody{{"word", word}, {"lang_code", "en"}, {"target_lang", "zh"}};
      const QString words = QStringLiteral("/api/v1/vocabulary/notebooks/current/items");
      EXPECT_EQ(save(words, wordBody), "") << word.toStdString();
      EXPECT_EQ(save(words, wordBody), "这个词已经在单词本中") << word.toStdString();
    }
  }
}

// --fail-every refuses a request before its route has run: the refused save added nothing, so the
// same save sent again is the first one, and only the save after it is the conflict.
TEST(SampleService, ARequestRefusedByFailEveryChangesNothing) {
  SampleServiceProcess program({QStringLiteral("--fail-every"), QStringLiteral("2")});
  ASSERT_FALSE(program.baseUrl().isEmpty()) << "the program did not say where it listens";
  QNetworkAccessManager network;
  const auto send = [&](const QByteArray& method, const QString& path, const QByteArray& body) {
    QNetworkRequest request(QUrl(program.baseUrl() + path));
    request.setRawHeader("Authorization", "Bearer sample");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 15000));
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  };
  const QString words = QStringLiteral("/api/v1/vocabulary/notebooks/current/items");
  const QByteArray word = R"({"word":"lighthouse","lang_code":"en","target_lang":"zh"})";
  EXPECT_EQ(send("GET", QStringLiteral("/api/v1/me"), {}), 200) << "the first request passes";
  EXPECT_EQ(send("POST", words, word), 503) << "the second is refused";
  EXPECT_EQ(send("POST", words, word), 201) << "the refused save added nothing";
  EXPECT_EQ(send("POST", words, word), 503);
  EXPECT_EQ(send("POST", words, word), 409) << "the save that went through stays";
}

INSTANTIATE_TEST_SUITE_P(Layouts, SampleServiceShell,
                         testing::Values(LocalMediaLayout::classic, LocalMediaLayout::cards),
                         [](const testing::TestParamInfo<LocalMediaLayout>& info) {
                           return info.param == LocalMediaLayout::classic ? std::string("Classic")
                                                                          : std::string("Cards");
                         });
