// The sentence practice on its own over the fake service: the four modes, grading by the service,
// on the device for guests and downloaded courses (queued for synchronisation), and the request
// id that stays with the body it was made for.

#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "support/announcements.h"
#include "course_screen_fixture.h"
#include "courses/offline_learning_store.h"
#include "courses/scripted_speech.h"
#include "courses/screens/course_practice.h"
#include "ui/app_bar.h"
#include "ui/scroll_column.h"
#include "ui/theme_colors.h"

// Tests for the sentence practice widget, driven through a fixture that scripts a fake HTTP
// service and records every request it receives. CoursePracticeTest builds a practice over a
// caller-owned vector of units and hooks its change and busy callbacks into counters.
// CoursePracticeKeyboardTest instead pushes the practice onto a navigator page inside a scroll
// column and sends real key events to the focused widget. Each test starts the fixture signed in
// or out, scripts answers, then checks the recorded requests, the flags the practice writes back
// into the units, and the widget's labels, focus, scroll position and drawn pixels. The
// parameterised PracticeRoom suite and the inkOf and hueApart helpers check layout stability and
// colours.
class CoursePracticeTest : public CourseScreenTest {
 protected:
  // Wraps showPractice and adds two callbacks: onChanged bumps `changes`, and each onBusy flag is
  // appended to `busyReports` in order. The practice writes completion and review flags straight
  // into `units`, which tests read afterwards, so the vector must outlive the returned practice.
  // `offlineOwner` is left empty for an online course; the downloaded-course tests pass 3, the
  // owner the course was saved under.
  std::unique_ptr<CoursePractice> practiceFor(std::vector<CourseUnit>& units, bool guest,
                                              std::optional<qint64> offlineOwner = std::nullopt) {
    return showPractice(units, guest, offlineOwner, [this](CoursePracticeArguments& a) {
      a.onChanged = [this] { ++changes; };
      a.onBusy = [this](bool busy) { busyReports.append(busy); };
    });
  }

  // Looks the answer field up by its object name on each call, so it types into whichever field
  // the current mode shows.
  void type(CoursePractice* practice, const QString& text) {
    typeInto(practice->findChild<QLineEdit*>(QStringLiteral("practice-input")), text);
  }

  // Only POSTs to this unit's attempts path under course 1 count, so other traffic such as
  // notebook saves never inflates the numbers the tests assert on.
  QList<FakeRequest> attempts(qint64 unitId) const {
    return f.service.requestsTo("POST", QStringLiteral("/api/v1/courses/1/units/%1/attempts").arg(unitId));
  }

  // Counts onChanged calls; one graded answer on the device is expected to raise it exactly once.
  int changes = 0;
  // Busy flags in the order reported; a single grading gives one true followed by one false.
  QList<bool> busyReports;
};

TEST_F(CoursePracticeTest, AGuestIsGradedOnTheDeviceWithTheAnswerRules) {
  // Signed out, so the practice is a guest and has no token for the service.
  f.startSignedOut();
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("It's a well-known café."), QStringLiteral("这是一家有名的咖啡馆。"))};
  auto practice = practiceFor(units, true);
  // A new practice opens in reading mode, whatever the unit.
  EXPECT_EQ(practice->mode(), QStringLiteral("reading"));
  showMode(practice.get(), "typing");
  // The answer differs from the reference in case, in leading, trailing and repeated spaces, in a
  // curly apostrophe, an en dash and a trailing "!"; the test expects the device rules to accept
  // all of these.
  type(practice.get(), QStringLiteral(u"  IT’S   a well–known CAFÉ!  "));
  submitAnswer(practice.get());
  ASSERT_TRUE(practice->result());
  EXPECT_EQ(practice->result()->value(QStringLiteral("correct")), JsonValue(true));
  EXPECT_EQ(practice->findChild<QLabel*>(QStringLiteral("practice-verdict"))->text(), QStringLiteral(u"独立答对了"));
  EXPECT_TRUE(units[0].typedCompleted);
  EXPECT_FALSE(units[0].typedNeedsReview);
  EXPECT_EQ(changes, 1);
  // The one-argument requestsTo matches any method, so this proves no request of any kind reached
  // the attempts path.
  EXPECT_TRUE(f.service.requestsTo(QStringLiteral("/api/v1/courses/1/units/1001/attempts")).isEmpty());
  // Grading on the device still reports a busy span, exactly one true then one false.
  EXPECT_EQ(busyReports, (QList<bool>{true, false}));
  // Locked after a correct answer until a fresh try.
  EXPECT_FALSE(practice->findChild<QPushButton*>(QStringLiteral("practice-submit"))->isEnabled());
}

TEST_F(CoursePracticeTest, WordOrderBuildsTheAnswerFromTilesOfRepeatedWords) {
  f.startSignedIn();
  f.service.on("POST", "/api/v1/courses/1/units/7/attempts", 200,
               R"({"correct":true,"used_hint":false,"reference":"I think, I can.","mode_completed":true,"needs_review":false})");
  // The sentence has leading, trailing and doubled spaces, which must not turn into empty tiles.
  std::vector<CourseUnit> units{sentenceUnit(7, 1, QStringLiteral(" I think,  I can. "), QStringLiteral("我想我能。"))};
  auto practice = practiceFor(units, false);
  showMode(practice.get(), "order");
  // Runs of spaces split the sentence, punctuation stays on its word, and the repeated "I" gives
  // two separate tiles.
  EXPECT_EQ(practice->words(), (QStringList{"I", "think,", "I", "can."}));
  for (int word : {2, 1, 0, 3}) pickWord(practice.get(), word);
  // A second press on a tile that is already picked adds nothing, so the answer sent is still four
  // words long.
  pickWord(practice.get(), 1);  // already picked
  submitAnswer(practice.get());
  const auto sent = attempts(7);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = bodyOf(sent[0]);
  // QJsonObject lists its keys sorted, so this checks that the body holds exactly these five
  // fields and nothing more.
  EXPECT_EQ(body.keys(), (QStringList{"answer", "mode", "submission_id", "unit_revision", "used_hint"}));
  // The raw bytes fix the field order and values; the submission id comes last and is left open
  // because it is generated.
  EXPECT_TRUE(sent[0].body.startsWith(R"({"unit_revision":1,"mode":"order","answer":"I think, I can.","used_hint":false,"submission_id":")"));
  // The token comes from the fixture's signed-in session.
  EXPECT_EQ(sent[0].header("authorization"), QByteArray("Bearer A1"));
  EXPECT_TRUE(units[0].orderCompleted);
}

TEST_F(CoursePracticeTest, ServiceWordsOnButtonsAreShownAsTheyAre) {
  f.startSignedIn();
  std::vector<CourseUnit> units{sentenceUnit(7, 1, QStringLiteral("R&D works."), QStringLiteral("研发有效。"))};
  auto practice = practiceFor(units, false);
  // "&" would otherwise mark a shortcut and vanish from the button.
  const auto shown = [&](const QString& name) {
    QPushButton* button = practice->findChild<QPushButton*>(name);
    // QKeySequence::mnemonic yields an empty sequence when the text marks no shortcut; together
    // with "&&" this means the "&" was escaped so it is drawn literally.
    return button ? QKeySequence::mnemonic(button->text()).isEmpty() && button->text().contains(QStringLiteral("&&"))
                  : false;
  };
  // Reading mode shows the sentence's words as buttons.
  EXPECT_TRUE(shown(QStringLiteral("practice-word-0")));
  showMode(practice.get(), "order");
  // The tile pool exists only in order mode.
  EXPECT_TRUE(shown(QStringLiteral("practice-tile-0")));
  pickWord(practice.get(), 0);
  // A picked word appears again as its own button in the answer row.
  EXPECT_TRUE(shown(QStringLiteral("practice-picked-0")));
}

TEST_F(CoursePracticeTest, AResentBodyKeepsItsRequestIdAndAChangedOneGetsANewOne) {
  f.startSignedIn();
  // Five answers are consumed in order: three outages, then a wrong grading, then a hinted correct
  // one.
  f.service.onSequence("POST", "/api/v1/courses/1/units/1001/attempts",
                       {FakeAnswer(503, R"({"code":"UNAVAILABLE"})"), FakeAnswer(503, R"({"code":"UNAVAILABLE"})"),
                        FakeAnswer(503, R"({"code":"UNAVAILABLE"})"),
                        FakeAnswer(200, R"({"correct":false,"used_hint":false,"reference":"Good morning, everyone."})"),
                        FakeAnswer(200, R"({"correct":true,"used_hint":true,"reference":"Good morning, everyone."})")});
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning, everyone."), QStringLiteral("大家早上好。"))};
  auto practice = practiceFor(units, false);
  showMode(practice.get(), "typing");
  type(practice.get(), QStringLiteral("good morning"));
  // First send, answered by the first 503.
  submitAnswer(practice.get());
  ASSERT_TRUE(practice->error());
  EXPECT_TRUE(practice->error()->endsWith(QStringLiteral(u"。可重试，已保存的作答不会重复累计。")));
  // Same text, so the same body is resent, with the same id, and meets the second 503.
  submitAnswer(practice.get());
  // The changed text makes a new body, which gets a new id and meets the third 503.
  type(practice.get(), QStringLiteral("good morning all"));
  submitAnswer(practice.get());
  auto sent = attempts(1001);
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(bodyOf(sent[0])["submission_id"], bodyOf(sent[1])["submission_id"]);
  EXPECT_NE(bodyOf(sent[1])["submission_id"], bodyOf(sent[2])["submission_id"]);
  // Failed sends are not graded, so none of the three counts as an attempt.
  EXPECT_EQ(units[0].attemptCount, 0);

  // A wrong answer: the next one of the same try counts as hinted.
  submitAnswer(practice.get());
  ASSERT_TRUE(practice->result());
  EXPECT_EQ(practice->findChild<QLabel*>(QStringLiteral("practice-verdict"))->text(), QStringLiteral(u"与参考表达不同，再比较一下"));
  // A wrong answer marks the unit's typed mode for review.
  EXPECT_TRUE(units[0].typedNeedsReview);
  type(practice.get(), QStringLiteral("Good morning, everyone."));
  // The fifth send is graded correct; because a wrong answer came earlier in this try, it goes out
  // flagged as hinted.
  submitAnswer(practice.get());
  sent = attempts(1001);
  ASSERT_EQ(sent.size(), 5);
  EXPECT_EQ(bodyOf(sent[4])["used_hint"], QJsonValue(true));
  EXPECT_NE(bodyOf(sent[3])["submission_id"], bodyOf(sent[4])["submission_id"]);
  EXPECT_EQ(practice->findChild<QLabel*>(QStringLiteral("practice-verdict"))->text(), QStringLiteral(u"提示后答对了"));
  // Two gradings came back (the wrong one and the hinted correct one), so the count is 2; the
  // three outages add nothing.
  EXPECT_EQ(units[0].attemptCount, 2);
  // "再练本句": a fresh try answers without the hint again.
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-again")));
  EXPECT_FALSE(practice->usedHint());
}

TEST_F(CoursePracticeTest, DictationWaitsForOneCompletePlaybackAndEmptyAnswersAreRefused) {
  f.startSignedIn();
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning, everyone."), QStringLiteral("大家早上好。"))};
  // Declared before the practice, so it is destroyed after it; its `speech.spoken` records what
  // the device voice said.
  const ScriptedEnglishVoice voice;
  auto practice = practiceFor(units, false);
  showMode(practice.get(), "dictation");
  // The translation stays hidden in dictation so it does not give the answer away.
  EXPECT_FALSE(practice->findChild<QLabel*>(QStringLiteral("practice-translation"))->isVisible());
  type(practice.get(), QStringLiteral("good morning everyone"));
  // Submitting before a full playback is refused locally and sends nothing.
  submitAnswer(practice.get());
  EXPECT_EQ(practice->error(), QStringLiteral(u"请先完整听一遍本句；如无法播放，可切换其他练习模式。"));
  // Heard once through, read by the device voice.
  click(practice->findChild<QPushButton*>(QStringLiteral("listening-play")));
  // Done once the voice has spoken exactly one utterance and the practice no longer reports audio
  // playing.
  ASSERT_TRUE(waitUntil([&] { return voice.speech.spoken.size() == 1 && !practice->audioPlaying(); }));
  // A whitespace-only answer counts as empty and is refused with the empty-answer error, not sent.
  type(practice.get(), QStringLiteral("   "));
  submitAnswer(practice.get());
  EXPECT_EQ(practice->error(), QStringLiteral(u"请先输入或选出答案"));
  EXPECT_TRUE(attempts(1001).isEmpty());
  type(practice.get(), QStringLiteral("good morning everyone"));
  submitAnswer(practice.get());
  // Only the answer given after the playback reaches the service.
  EXPECT_EQ(attempts(1001).size(), 1);
  EXPECT_TRUE(units[0].dictationCompleted);
}

TEST_F(CoursePracticeTest, ADownloadedCourseQueuesTheAnswerAndTheSyncDeliversItOnce) {
  f.startSignedIn();
  CourseDetail detail = CourseDetail::fromJson(parseJson(courseSampleDetail(*sample, 1)));
  // Saved under owner 3, the same value passed as `offlineOwner` below, so the practice and the
  // queue refer to one stored course.
  awaitTask(f.state->offline().saveCourse(3, detail));
  // A reference into `detail`, so the flags the practice writes land in the same units that were
  // saved.
  std::vector<CourseUnit>& units = detail.lessons[0].units;
  auto practice = practiceFor(units, false, 3);
  showMode(practice.get(), "typing");
  // The hint is taken before typing, so the correct answer below counts as hinted.
  click(practice->findChild<QPushButton*>(QStringLiteral("practice-hint")));
  type(practice.get(), QStringLiteral("good morning everyone"));
  submitAnswer(practice.get());
  ASSERT_TRUE(practice->result());
  EXPECT_EQ(practice->findChild<QLabel*>(QStringLiteral("practice-verdict"))->text(), QStringLiteral(u"提示后答对了"));
  // The notice says the answer is kept on the device and the feedback is based on the downloaded
  // reference.
  EXPECT_EQ(practice->notice(), QStringLiteral(u"练习已保存在本机，联网后可在离线课程页面同步。当前反馈依据下载的参考表达。"));
  EXPECT_TRUE(units[0].typedNeedsReview);
  EXPECT_TRUE(attempts(1001).isEmpty());
  // Exactly one queued entry, still pending.
  const QList<JsonObject> queue = awaitTask(f.state->offline().queue(3));
  ASSERT_EQ(queue.size(), 1);
  EXPECT_EQ(queue[0].value(QStringLiteral("state")).toString(), QStringLiteral("pending"));
  // The id kept inside the queued body, compared below with what the sync actually sends.
  const QString id = queue[0].value(QStringLiteral("body")).toObject().value(QStringLiteral("submission_id")).toString();

  // The first sync delivers the queued answer once and reports one saved.
  const OfflineSyncResult synced = awaitTask(f.state->offline().sync(3, f.state->api(), [] { return true; }));
  EXPECT_EQ(synced.saved, 1);
  ASSERT_EQ(attempts(1001).size(), 1);
  // The sync sends the queued body as it was stored: the same id and the learner's text.
  EXPECT_EQ(bodyOf(attempts(1001)[0])["submission_id"].toString(), id);
  EXPECT_EQ(bodyOf(attempts(1001)[0])["answer"].toString(), QStringLiteral("good morning everyone"));
  // A second sync sends nothing more; the count stays at one.
  awaitTask(f.state->offline().sync(3, f.state->api(), [] { return true; }));
  EXPECT_EQ(attempts(1001).size(), 1);
}

TEST_F(CoursePracticeTest, TheSentenceIsSavedWithItsTranslationAndAGuestIsSentToSignIn) {
  f.startSignedIn();
  f.service.on("POST", "/api/v1/sentences/notebooks/current/items", 200, "{}");
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning, everyone."), QStringLiteral("大家早上好。"))};
  auto practice = practiceFor(units, false);
  pressAndWait(practice.get(), "practice-collect");
  const auto saved = f.service.requestsTo("POST", QStringLiteral("/api/v1/sentences/notebooks/current/items"));
  ASSERT_EQ(saved.size(), 1);
  // Exact bytes: the course id appears in `source`, the language is "en", and the whole sentence
  // is also sent as `context`.
  EXPECT_EQ(saved[0].body, QByteArray(R"({"sentence":"Good morning, everyone.","translation":"大家早上好。","lang_code":"en","source":"课程 1","context":"Good morning, everyone."})"));
  EXPECT_EQ(practice->notice(), QStringLiteral(u"已收藏到句子本"));

  int logins = 0;
  // Copies the first practice's arguments and changes only guest and onLogin, so the units and
  // client are shared.
  CoursePracticeArguments guestArguments = practice->arguments();
  guestArguments.guest = true;
  guestArguments.onLogin = [&logins] { ++logins; };
  CoursePractice guest(std::move(guestArguments));
  guest.show();
  // A guest's save button asks the learner to sign in.
  EXPECT_EQ(guest.findChild<QPushButton*>(QStringLiteral("practice-collect"))->text(), QStringLiteral(u"登录收藏本句"));
  pressAndWait(&guest, "practice-collect");
  EXPECT_EQ(logins, 1);
  // The guest's press calls onLogin once and adds no request; the one request is still the
  // signed-in save.
  EXPECT_EQ(f.service.requestsTo(QStringLiteral("/api/v1/sentences/notebooks/current/items")).size(), 1);

  // Owner 3 marks the course as downloaded, so saving to the notebook is refused with a
  // network-required error.
  auto offline = practiceFor(units, false, 3);
  pressAndWait(offline.get(), "practice-collect");
  EXPECT_EQ(offline->error(), QStringLiteral(u"收藏句子需要联网"));
}

// The practice as the learner meets it: on a pushed page under an app bar with a back arrow, in a
// scrolling column, driven by real key events to whatever has the focus.
class CoursePracticeKeyboardTest : public CoursePracticeTest {
 protected:
  // Builds page, app bar, scroll column and practice by hand and pushes the page, returning a raw
  // pointer. Widgets placed into the layouts get the page as their parent, so the pointer stays
  // valid only while the pushed page lives. The practice sits 500 px below the top with 900 px of
  // spacing under it, so the column can scroll both ways.
  CoursePractice* pushPractice(std::vector<CourseUnit>& units, QSize size = {800, 600}) {
    f.startSignedIn(3, size);
    // Keys go to the focus widget of the active window: without one, QApplication has no focus
    // widget and the practice cannot tell which tile the learner is on.
    QApplication::setActiveWindow(f.view.get());
    // Fails the test, without returning, if the window never becomes active; later key presses
    // then report that nothing has the focus.
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.view.get()));
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* bar = new AppBar(QStringLiteral("课程"), page);
    bar->setBackVisible(true);
    column->addWidget(bar);
    scroll = new ScrollColumn(720, page);
    column->addWidget(scroll);
    CoursePracticeArguments arguments;
    arguments.client = &f.state->api();
    arguments.courseId = 1;
    arguments.units = &units;
    arguments.guest = false;  // graded by the service: the answer is on its way for a while
    arguments.store = &f.state->offline();
    auto* practice = new CoursePractice(std::move(arguments));
    // Room above the panel, so the page scrolls and a jump would show.
    auto* above = new QWidget;
    above->setFixedHeight(500);
    scroll->column()->addWidget(above);
    scroll->column()->addWidget(practice);
    // Space below the panel, so scrolling down to the panel does not hit the end of the column.
    scroll->column()->addSpacing(900);
    (void)f.navigator().push(page);
    // Lets the push, show and layout finish before any widget is looked up or measured.
    QCoreApplication::processEvents();
    // Kept so tests can check that keys never move focus to, or trigger, the back arrow.
    back = bar->backButton();
    return practice;
  }

  // Shows the practice in `mode` by keyboard, as a learner who tabbed to its chip would.
  void switchByKeyboard(CoursePractice* practice, const char* mode) {
    // Chips are named "practice-mode-" plus the mode, for example "practice-mode-order".
    auto* chip = practice->findChild<QPushButton*>(QStringLiteral("practice-mode-%1").arg(QLatin1String(mode)));
    ASSERT_NE(chip, nullptr);
    chip->setFocus(Qt::TabFocusReason);
    // Space on a focused QPushButton clicks it, and keyClick sends both press and release.
    press(Qt::Key_Space);
    QCoreApplication::processEvents();
    // ASSERT here only ends this helper; the caller continues after a failure.
    ASSERT_EQ(practice->mode(), QLatin1String(mode));
  }

  // Sends the focused widget either one key, or the characters of `text` with `key` ignored; tests
  // pass Key_unknown alongside text. It fails when nothing has the focus, because the key would
  // otherwise vanish unnoticed.
  static void press(Qt::Key key, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "nothing has the focus";
    if (text.isEmpty()) QTest::keyClick(target, key);
    else QTest::keyClicks(target, text);
  }

  // For a failure message: where the focus is.
  static std::string focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "focus on nothing";
    // Class and object name, for example "focus on QLineEdit practice-input".
    return std::string("focus on ") + w->metaObject()->className() + " " + w->objectName().toStdString();
  }

  // How a field is drawn: the lightness of its text's ink (the darkest pixel inside its frame), and
  // whether a caret stands at its cursor over the whole line's height.
  struct FieldLook {
    // Starts at the lightest value, and each pixel can only lower it.
    int ink = 255;
    // Stays true until a row on the cursor column is found showing the background.
    bool caret = true;
  };
  // The darkest pixel is searched 6 px inside the frame, so the border does not count as ink. The
  // background is sampled 4 px left of the inner right edge, on the cursor's row. The cursor
  // column is checked from 2 px below the cursor rectangle's top to 2 px above its bottom: a
  // rectangle from y=10 to y=30 tests rows 12 to 28, and a single background pixel there means no
  // caret.
  static FieldLook lookOf(QLineEdit* field) {
    const QImage image = field->grab().toImage();
    const QRect inner = field->rect().adjusted(6, 6, -6, -6);
    FieldLook look;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
      for (int x = inner.left(); x <= inner.right(); ++x)
        look.ink = std::min(look.ink, QColor(image.pixel(x, y)).lightness());
    const QRect cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRgb ground = image.pixel(inner.right() - 4, cursor.center().y());
    for (int y = cursor.top() + 2; y <= cursor.bottom() - 2; ++y)
      if (image.pixel(cursor.left(), y) == ground) look.caret = false;
    return look;
  }

  // The pushed page's scroll column, used to read and set the vertical scroll position.
  ScrollColumn* scroll = nullptr;
  QWidget* back = nullptr;
};

// Word order splits a sentence at every run of white space, Unicode's too: no-break and
// ideographic spaces and tabs between words give tiles of their own.
TEST_F(CoursePracticeKeyboardTest, WordOrderTilesSplitAtEveryRunOfUnicodeWhiteSpace) {
  struct Case {
    QString sentence;
    QStringList tiles;
  };
  // No-break spaces, ideographic spaces, tabs, and mixed leading and trailing runs; each case
  // expects no empty tile.
  const Case cases[] = {
      {QStringLiteral(u"Good\u00A0morning, everyone."), {"Good", "morning,", "everyone."}},
      {QStringLiteral(u"Nice\u3000to\u3000meet you."), {"Nice", "to", "meet", "you."}},
      {QStringLiteral("See\tyou\t\tlater."), {"See", "you", "later."}},
      {QStringLiteral(u" \u00A0Runs \u3000\t of\u00A0\u00A0 space\t"), {"Runs", "of", "space"}},
  };
  std::vector<CourseUnit> units;
  for (const Case& c : cases)
    units.push_back(sentenceUnit(2001 + qint64(units.size()), 1, c.sentence, QStringLiteral("一句话。")));
  CoursePractice* practice = pushPractice(units);
  switchByKeyboard(practice, "order");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence.toStdString());
    // Runs the pending deferred deletes from the previous sentence before tiles are collected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList shown;
    for (QPushButton* tile : practice->findChildren<QPushButton*>(QRegularExpression("^practice-tile-\\d+$")))
      if (tile->isVisible()) shown << tile->text();
    // Both sides are sorted, so only the set of words is compared, not the order the pool shows
    // them in.
    shown.sort();
    QStringList expected = c.tiles;
    expected.sort();
    EXPECT_EQ(shown, expected);
    auto* next = practice->findChild<QPushButton*>(QStringLiteral("practice-next"));
    // The last unit disables next, which ends the loop.
    if (!next->isEnabled()) break;
    next->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QCoreApplication::processEvents();
  }
  // Every case was shown, so the practice ends on the last unit.
  EXPECT_EQ(practice->index(), int(std::size(cases)) - 1);
}

// The answer field keeps its visible label "输入英文" while the learner types (a placeholder
// would be gone), and the label names the field.
TEST_F(CoursePracticeKeyboardTest, TheAnswerFieldKeepsItsLabelWhileTheLearnerTypes) {
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning."), QStringLiteral("早上好。"))};
  CoursePractice* practice = pushPractice(units);
  auto* label = practice->findChild<QLabel*>(QStringLiteral("practice-input-label"));
  ASSERT_NE(label, nullptr);
  // Reading mode shows no answer field, and its label is hidden with it.
  EXPECT_FALSE(label->isVisible()) << "reading mode has no answer field";
  for (const char* mode : {"typing", "dictation"}) {
    SCOPED_TRACE(mode);
    switchByKeyboard(practice, mode);
    auto* input = practice->findChild<QLineEdit*>(QStringLiteral("practice-input"));
    input->setFocus(Qt::TabFocusReason);
    // Key_G is ignored because text is given; the four characters are typed one by one.
    press(Qt::Key_G, QStringLiteral("Good"));
    EXPECT_EQ(input->text(), QStringLiteral("Good"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral(u"输入英文"));
    EXPECT_EQ(label->buddy(), input);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(input);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral(u"输入英文"));
    // The label's bottom edge must be at or above the field's top edge, both in the practice's
    // coordinates.
    EXPECT_LT(label->mapTo(practice, QPoint(0, label->height())).y(), input->mapTo(practice, QPoint()).y() + 1)
        << "the label stands above its field";
    EXPECT_TRUE(input->hasFocus());
    // Cleared so the next mode starts from an empty field.
    input->clear();
  }
}

TEST_F(CoursePracticeKeyboardTest, AWrongTypedAnswerIsCorrectedAndSentAgainWithoutTheMouse) {
  f.service.onSequence("POST", "/api/v1/courses/1/units/1001/attempts",
                       {FakeAnswer(200, R"({"correct":false,"used_hint":false,"reference":"Good morning."})"),
                        FakeAnswer(200, R"({"correct":true,"used_hint":true,"reference":"Good morning."})")});
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning."), QStringLiteral("早上好。"))};
  CoursePractice* practice = pushPractice(units);
  switchByKeyboard(practice, "typing");
  auto* input = practice->findChild<QLineEdit*>(QStringLiteral("practice-input"));
  input->setFocus(Qt::TabFocusReason);
  press(Qt::Key_unknown, QStringLiteral("good mornin"));
  // The field's look before sending, as the baseline for the muted check.
  const FieldLook open = lookOf(input);
  press(Qt::Key_Return);
  // While the answer is on its way the cursor stays in the field, and keys do not reach the back
  // arrow.
  EXPECT_TRUE(practice->busy());
  EXPECT_EQ(QApplication::focusWidget(), input) << focused();
  // Read-only, drawn as a disabled field, with the caret where the correction will go.
  EXPECT_TRUE(input->isReadOnly());
  const FieldLook sending = lookOf(input);
  // While sending, even the darkest pixel must be more than 60 lightness levels lighter than
  // before.
  EXPECT_GT(sending.ink, open.ink + 60) << "the text is muted while it is sent";
  EXPECT_TRUE(sending.caret);
  // 11 is the length of "good mornin", so the cursor stays at the end, where the correction will
  // go.
  EXPECT_EQ(input->cursorPosition(), 11);
  press(Qt::Key_Space);
  EXPECT_EQ(input->text(), QStringLiteral("good mornin")) << "the field is read-only while it is sent";
  ASSERT_TRUE(waitUntil([&] { return practice->result().has_value() && !practice->busy(); }));
  // One pushed page means no key reached the back arrow.
  EXPECT_EQ(f.navigator().pushedCount(), 1);
  EXPECT_EQ(QApplication::focusWidget(), input) << focused();
  // The correction, typed where the cursor is.
  press(Qt::Key_Backspace);
  press(Qt::Key_unknown, QStringLiteral("ng."));
  EXPECT_EQ(input->text(), QStringLiteral("good morning."));
  press(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), input) << focused();
  // Waits for the second send to finish, not just to start.
  ASSERT_TRUE(waitUntil([&] { return attempts(1001).size() == 2 && !practice->busy(); }));
  EXPECT_EQ(bodyOf(attempts(1001)[0])["answer"], QJsonValue(QStringLiteral("good mornin")));
  EXPECT_EQ(bodyOf(attempts(1001)[1])["answer"], QJsonValue(QStringLiteral("good morning.")));
  EXPECT_EQ(practice->findChild<QLabel*>(QStringLiteral("practice-verdict"))->text(), QStringLiteral(u"提示后答对了"));
  // Answered: the field is shut, and the focus is still not on the back arrow.
  EXPECT_NE(QApplication::focusWidget(), back) << focused();
  // Space after the answer must not pop the page either.
  press(Qt::Key_Space);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.navigator().pushedCount(), 1);
}

// Each answer to what the learner did is announced once, as it happens, and asking again says it
// again: a screen reader hears results that never take the focus.
TEST_F(CoursePracticeKeyboardTest, EveryAnswerToTheLearnerIsAnnouncedOnce) {
  // Three answers in order: a wrong grading, an outage, then a hinted correct one.
  f.service.onSequence("POST", "/api/v1/courses/1/units/1001/attempts",
                       {FakeAnswer(200, R"({"correct":false,"used_hint":false,"reference":"Nice to meet you."})"),
                        FakeAnswer(503, R"({"code":"DEPENDENCY_UNAVAILABLE"})"),
                        FakeAnswer(200, R"({"correct":true,"used_hint":true,"reference":"Nice to meet you."})")});
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Nice to meet you."), QStringLiteral("很高兴认识你。"))};
  CoursePractice* practice = pushPractice(units);
  AnnouncementLog log;
  switchByKeyboard(practice, "dictation");
  auto* input = practice->findChild<QLineEdit*>(QStringLiteral("practice-input"));
  input->setFocus(Qt::TabFocusReason);
  // Dictation before any playback, so each Return is refused with the listen-first error.
  press(Qt::Key_unknown, QStringLiteral("nice"));
  const QString listenFirst = QStringLiteral(u"请先完整听一遍本句；如无法播放，可切换其他练习模式。");
  // A learner's presses, each answered before the next.
  press(Qt::Key_Return);
  (void)log.said();
  press(Qt::Key_Return);
  // The same refusal twice is announced twice, even though its text did not change.
  EXPECT_EQ(log.said(), (QStringList{listenFirst, listenFirst}));

  switchByKeyboard(practice, "typing");
  log.clear();
  auto* hint = practice->findChild<QPushButton*>(QStringLiteral("practice-hint"));
  hint->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  (void)log.said();
  press(Qt::Key_Space);
  // Asking for the hint again repeats the announcement.
  EXPECT_EQ(log.said(), (QStringList{QStringLiteral(u"第一个词：Nice"), QStringLiteral(u"第一个词：Nice")}));

  log.clear();
  input->setFocus(Qt::TabFocusReason);
  press(Qt::Key_unknown, QStringLiteral("nice to see you"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return practice->result().has_value() && !practice->busy(); }));
  // The wrong grading is announced once.
  EXPECT_EQ(log.said(), QStringList{QStringLiteral(u"与参考表达不同，再比较一下")});
  log.clear();
  press(Qt::Key_Backspace);
  // setText replaces the whole answer, whatever the Backspace left.
  input->setText(QStringLiteral("nice to meet you"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !practice->busy(); }));
  // The outage gives exactly one announcement, which starts with the service-unavailable message.
  ASSERT_EQ(log.said().size(), 1);
  EXPECT_TRUE(log.said()[0].startsWith(QStringLiteral(u"服务暂时不可用，请稍后重试"))) << log.said()[0].toStdString();
  log.clear();
  // Return with the answer unchanged resends it and gets the hinted correct grading.
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return practice->result().has_value() && !practice->busy(); }));
  EXPECT_EQ(log.said(), QStringList{QStringLiteral(u"提示后答对了")});
}

TEST_F(CoursePracticeKeyboardTest, WordOrderTilesKeepTheFocusOnTheNextTileAndThePageStill) {
  f.service.on("POST", "/api/v1/courses/1/units/1001/attempts", 200,
               R"({"correct":true,"used_hint":false,"reference":"we like green tea"})");
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("we like green tea"), QStringLiteral("我们喜欢绿茶。"))};
  CoursePractice* practice = pushPractice(units);
  switchByKeyboard(practice, "order");
  // Tile indices in pool order; `tile(i)` is the tile at position i of the pool.
  const QList<int> tiles = practice->tiles();
  auto tile = [&](int i) { return practice->findChild<QPushButton*>(QStringLiteral("practice-tile-%1").arg(tiles[i])); };
  tile(0)->setFocus(Qt::TabFocusReason);
  scroll->verticalScrollBar()->setValue(300);
  int scrolled = scroll->verticalScrollBar()->value();
  // Confirms the column really scrolled to 300, so a later jump would show.
  ASSERT_EQ(scrolled, 300);
  // Three picks with Space and Enter: each moves the focus to the next tile of the pool.
  for (int i = 0; i < 3; ++i) {
    QPointer<QPushButton> before = tile(i);
    // Space, Return, Space: both keys pick a tile.
    press(i == 1 ? Qt::Key_Return : Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_EQ(practice->picked().size(), i + 1);
    // QPointer becomes null if the tile is deleted, so equality shows it was kept, not rebuilt.
    EXPECT_EQ(tile(i), before.data()) << "the tile was rebuilt";
    EXPECT_EQ(QApplication::focusWidget(), tile(i + 1)) << "after pick " << i + 1 << ", " << focused();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
  }
  // Shift+Tab to the answer box, then remove its second word: the third takes its place and the
  // focus.
  auto picked = [&](int word) { return practice->findChild<QPushButton*>(QStringLiteral("practice-picked-%1").arg(word)); };
  // Two Shift+Tab presses from the fourth tile are expected to land on the second picked word.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), picked(tiles[1])) << focused();
  // Tab may scroll to what it reaches, so the baseline is taken again here.
  scrolled = scroll->verticalScrollBar()->value();  // Tab may scroll to what it reaches
  press(Qt::Key_Space);
  QCoreApplication::processEvents();
  // Removing the second picked word leaves the first and third in order.
  EXPECT_EQ(practice->picked(), (QList<int>{tiles[0], tiles[2]}));
  EXPECT_EQ(QApplication::focusWidget(), picked(tiles[2])) << focused();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
  // The removed word's tile is enabled again in the pool.
  EXPECT_TRUE(tile(1)->isEnabled());
  EXPECT_EQ(f.navigator().pushedCount(), 1);
}

namespace {

// `line` comes (`shows`) or goes after `action` in `mode`; the `steady` controls around it stay.
struct RoomCase {
  // Suffix of the generated test name.
  const char* name;
  const char* mode;
  const char* action;
  const char* line;
  // True when the line appears after the action, false when it disappears.
  bool shows;
  // Controls whose vertical position must not change when the line comes or goes.
  std::vector<const char*> steady;
};

class PracticeRoom : public CoursePracticeKeyboardTest, public testing::WithParamInterface<RoomCase> {};

}  // namespace

TEST_P(PracticeRoom, ALineThatComesOrGoesMovesNoControlAroundIt) {
  const RoomCase& c = GetParam();
  f.service.on("POST", "/api/v1/sentences/notebooks/current/items", 200, "{}");
  const ScriptedEnglishVoice voice;
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning."), QStringLiteral("早上好。"))};
  CoursePractice* practice = pushPractice(units);
  switchByKeyboard(practice, c.mode);
  // Handles pending layout requests first, so sizes and positions reflect the latest change.
  const auto settle = [] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  };
  const auto widget = [&](const char* name) { return practice->findChild<QWidget*>(QString::fromLatin1(name)); };
  // Positions in the scroll content's coordinates, which do not depend on the scroll value, so
  // moves and scrolling are checked separately.
  const auto y = [&](const char* name) { return widget(name)->mapTo(scroll->widget(), QPoint()).y(); };
  auto* action = practice->findChild<QPushButton*>(QString::fromLatin1(c.action));
  ASSERT_NE(action, nullptr);
  QWidget* line = widget(c.line);
  ASSERT_NE(line, nullptr);
  settle();
  // Checks that the line starts in the opposite state, so the test sees a real change.
  ASSERT_NE(line->isVisible(), c.shows);
  // The learner has the action in the middle of the window.
  scroll->verticalScrollBar()->setValue(y(c.action) - scroll->viewport()->height() / 2);
  const int scrolled = scroll->verticalScrollBar()->value();
  std::vector<int> before;
  for (const char* name : c.steady) before.push_back(y(name));
  action->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  // Waits for busy and audio to end as well, so a late change cannot move the layout after the
  // check.
  ASSERT_TRUE(waitUntil([&] { return line->isVisible() == c.shows && !practice->busy() && !practice->audioPlaying(); }));
  settle();
  for (size_t i = 0; i < c.steady.size(); ++i) EXPECT_EQ(y(c.steady[i]), before[i]) << c.steady[i];
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "a line in view scrolls nothing";
  // Focus may come back only after the work ends, so it is waited for.
  EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == action; })) << focused();
  f.view.reset();  // the page and its listening panel go before the scripted voice
  QCoreApplication::processEvents();
}

// Each case's `name` becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Lines, PracticeRoom,
    testing::Values(
        RoomCase{"HeardDictationDropsTheListenFirstLine", "dictation", "listening-play", "practice-listen-first",
                 false, {"listening-play", "practice-input", "practice-submit"}},
        RoomCase{"TheReferenceShowsTheTranslationInDictation", "dictation", "practice-show-reference",
                 "practice-translation", true, {"listening-play", "practice-input", "practice-submit", "practice-next"}},
        RoomCase{"TheReferenceLineAboveTheButtons", "typing", "practice-show-reference", "practice-reference", true,
                 {"practice-input", "practice-submit", "practice-hint"}},
        RoomCase{"TheHintsNotice", "typing", "practice-hint", "practice-notice", true,
                 {"practice-hint", "practice-next", "practice-collect"}},
        RoomCase{"AnEmptyAnswersError", "order", "practice-submit", "practice-error", true,
                 {"practice-submit", "practice-next"}},
        RoomCase{"TheSavedSentencesNotice", "reading", "practice-collect", "practice-notice", true,
                 {"practice-collect", "practice-next"}}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

namespace {

// The most colourful pixel of `w` as drawn: the ink of a coloured line of text.
QColor inkOf(QWidget* w) {
  const QImage image = w->grab().toImage();
  QColor best;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      if (!best.isValid() || c.hsvSaturation() * (255 - c.value() / 2) > best.hsvSaturation() * (255 - best.value() / 2))
        best = c;
    }
  return best;
}

// Hue distance in degrees.
int hueApart(const QColor& a, const QColor& b) {
  const int d = std::abs(a.hsvHue() - b.hsvHue()) % 360;
  return std::min(d, 360 - d);
}

}  // namespace

// The cards layout, by keyboard: a different answer reads in the error colour, not the success
// one; a second "收藏本句" shows its refusal alone, in place of the first one's notice, and the
// focus stays on the button.
TEST_F(CoursePracticeKeyboardTest, InCardsAWrongAnswerReadsAsAnErrorAndOneLineAnswersTheLastSave) {
  // The cards layout must be selected before the page is built.
  awaitTask(f.state->appearance().selectLayout(LocalMediaLayout::cards));
  const ScriptedEnglishVoice voice;
  f.service.on("POST", "/api/v1/courses/1/units/1001/attempts", 200,
               R"({"correct":false,"used_hint":false,"reference":"Good morning."})");
  // The first save succeeds and the second meets a conflict.
  f.service.onSequence("POST", "/api/v1/sentences/notebooks/current/items",
                       {FakeAnswer(201, "{}"), FakeAnswer(409, R"({"code":"SENTENCE_ITEM_CONFLICT"})")});
  std::vector<CourseUnit> units{sentenceUnit(1001, 1, QStringLiteral("Good morning."), QStringLiteral("早上好。"))};
  CoursePractice* practice = pushPractice(units);
  // True only when the widget is visible and its whole rectangle lies inside the viewport.
  const auto inView = [&](QWidget* w) {
    const QRect shown(w->mapTo(scroll->viewport(), QPoint()), w->size());
    return w->isVisible() && scroll->viewport()->rect().contains(shown);
  };
  const auto expectFocusOn = [&](QWidget* w) {
    EXPECT_EQ(QApplication::focusWidget(), w) << focused();
    EXPECT_TRUE(inView(w)) << focused() << " out of view";
  };
  switchByKeyboard(practice, "typing");
  auto* input = practice->findChild<QLineEdit*>(QStringLiteral("practice-input"));
  input->setFocus(Qt::TabFocusReason);
  press(Qt::Key_unknown, QStringLiteral("good night"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return practice->result().has_value() && !practice->busy(); }));
  expectFocusOn(input);
  auto* verdict = practice->findChild<QLabel*>(QStringLiteral("practice-verdict"));
  ASSERT_EQ(verdict->text(), QStringLiteral(u"与参考表达不同，再比较一下"));
  const TovrinColorScheme& scheme = schemeOf(verdict);
  const QColor ink = inkOf(verdict);
  // The verdict's ink must be within 20° of the error hue and more than 60° from the primary hue.
  EXPECT_LT(hueApart(ink, scheme.error), 20) << "drawn " << ink.name().toStdString();
  EXPECT_GT(hueApart(ink, scheme.primary), 60) << "drawn " << ink.name().toStdString() << ", the success colour";

  // Reading, where the sentence is saved from: the two saves one after the other.
  switchByKeyboard(practice, "reading");
  auto* collect = practice->findChild<QPushButton*>(QStringLiteral("practice-collect"));
  auto* notice = practice->findChild<QLabel*>(QStringLiteral("practice-notice"));
  auto* error = practice->findChild<QLabel*>(QStringLiteral("practice-error"));
  collect->setFocus(Qt::TabFocusReason);
  expectFocusOn(collect);
  press(Qt::Key_Space);
  // The first save shows the notice and no error.
  ASSERT_TRUE(waitUntil([&] { return notice->isVisible() && !practice->busy(); }));
  EXPECT_EQ(notice->text(), QStringLiteral(u"已收藏到句子本"));
  EXPECT_FALSE(error->isVisible());
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == collect; })) << focused();
  expectFocusOn(collect);
  press(Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return error->isVisible() && !practice->busy(); }));
  EXPECT_EQ(error->text(), QStringLiteral(u"这个句子已经收藏"));
  // The refusal replaces the notice, both on screen and in the practice's state.
  EXPECT_FALSE(notice->isVisible()) << "the earlier notice still stands under the refusal";
  EXPECT_FALSE(practice->notice().has_value());
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == collect; })) << focused();
  expectFocusOn(collect);
  // The refusal line must be fully in view while the button keeps the focus.
  EXPECT_TRUE(inView(error));
  f.view.reset();  // the page and its listening panel go before the scripted voice
  QCoreApplication::processEvents();
}
