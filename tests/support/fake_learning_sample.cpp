/*
 * Builds the sample account's fake service by registering each route group on the shared
 * FakeService and then seeding them with records that point at one another. The static word tables
 * become dictionary entries through entryOf. The first items of the current vocabulary notebook
 * become the review's due entries, and that due count then feeds the statistics overview and the
 * report's pending reviews. So seedNotebooks must run before seedReview, and seedReview before
 * seedStatistics and seedTools. The account routes keep the last signed-in or registered name in
 * username, and /api/v1/me answers with it. Dates are computed from the current day when the
 * object is built.
 */
#include "support/fake_learning_sample.h"

#include <QDate>

#include "support/fake_route_helpers.h"

using fake_routes::bodyObject;
using fake_routes::error;
using fake_routes::hasBearer;
using fake_routes::json;

namespace {

// One part of speech with its translation; entryOf turns each into an element of the entry's
// "definitions" array.
struct Sense {
  const char* pos;
  const char* translation;
};

// One usage sentence with its translation; entryOf turns each into an element of the entry's
// "examples" array.
struct Example {
  const char* sentence;
  const char* translation;
};

// One dictionary row. Both lists may be empty, which gives an empty JSON array rather than a
// missing key.
struct Word {
  const char* word;
  const char* phonetic;  // null: none
  std::initializer_list<Sense> senses;
  std::initializer_list<Example> examples;
};

// Every word of the sample course's sentences, and a few that test the look-up's edges: an
// apostrophe, a space, a "#".
const Word kEnglish[] = {
    {"good", "ɡʊd", {{"adj.", "好的"}, {"n.", "好处"}}, {{"Good morning, everyone.", "大家早上好。"}}},
    {"morning", "ˈmɔːnɪŋ", {{"n.", "早晨；上午"}}, {{"I run every morning.", "我每天早上跑步。"}}},
    {"everyone", "ˈevriwʌn", {{"pron.", "每人；所有人"}}, {{"Everyone is here.", "大家都到了。"}}},
    {"nice", "naɪs", {{"adj.", "好的；令人愉快的"}}, {{"Nice to meet you.", "很高兴认识你。"}}},
    {"to", "tuː", {{"prep.", "向；到"}, {"particle", "（不定式标记）"}}, {}},
    {"meet", "miːt", {{"v.", "遇见；结识"}}, {{"Let's meet at noon.", "我们中午见。"}}},
    {"you", "juː", {{"pron.", "你；你们"}}, {}},
    {"how", "haʊ", {{"adv.", "怎样；如何"}}, {{"How are you today?", "你今天好吗？"}}},
    {"are", "ɑː", {{"v.", "是（be 的复数及第二人称形式）"}}, {}},
    {"today", "təˈdeɪ", {{"adv.", "今天"}, {"n.", "今天；现今"}}, {{"It's warm today.", "今天很暖和。"}}},
    {"where", "weə", {{"adv.", "在哪里"}}, {{"Where is the station?", "车站在哪里？"}}},
    {"is", "ɪz", {{"v.", "是（be 的第三人称单数）"}}, {}},
    {"the", "ðə", {{"art.", "这；那（定冠词）"}}, {}},
    {"station", "ˈsteɪʃn", {{"n.", "车站"}}, {{"The station is near.", "车站很近。"}, {"a bus station", "公共汽车站"}}},
    {"it's", "ɪts", {{"abbr.", "it is 的缩写"}}, {{"It's next to the bank.", "它在银行旁边。"}}},
    {"next", "nekst", {{"adj.", "下一个的；紧挨着的"}}, {{"next to the door", "在门旁边"}}},
    {"bank", "bæŋk", {{"n.", "银行"}, {"n.", "河岸"}}, {{"The bank opens at nine.", "银行九点开门。"}}},
    {"i", "aɪ", {{"pron.", "我"}}, {}},
    {"like", "laɪk", {{"v.", "喜欢"}, {"prep.", "像"}}, {{"I like green tea.", "我喜欢绿茶。"}}},
    {"green", "ɡriːn", {{"adj.", "绿色的"}}, {{"green tea", "绿茶"}}},
    {"tea", "tiː", {{"n.", "茶"}}, {{"a cup of tea", "一杯茶"}}},
    {"water", "ˈwɔːtə", {{"n.", "水"}, {"v.", "浇水"}}, {{"A glass of water, please.", "请给我一杯水。"}}},
    {"hello", "həˈləʊ", {{"int.", "你好"}}, {{"Hello, I'm Dora.", "你好，我是朵拉。"}}},
    {"thanks", "θæŋks", {{"int.", "谢谢"}}, {{"Thanks a lot.", "非常感谢。"}}},
    {"coffee", "ˈkɒfi", {{"n.", "咖啡"}}, {{"A coffee to go, please.", "一杯咖啡，带走。"}}},
    {"ticket", "ˈtɪkɪt", {{"n.", "票"}}, {{"One ticket to London, please.", "一张去伦敦的票。"}}},
    {"don't", "dəʊnt", {{"abbr.", "do not 的缩写"}}, {{"Don't worry.", "别担心。"}}},
    {"o'clock", "əˈklɒk", {{"adv.", "……点钟"}}, {{"at nine o'clock", "在九点钟"}}},
    {"ice cream", "ˌaɪs ˈkriːm", {{"n.", "冰淇淋"}}, {{"Two ice creams, please.", "请来两个冰淇淋。"}}},
    {"look up", nullptr, {{"phr. v.", "查找；查阅"}}, {{"Look up the word in a dictionary.", "在词典里查这个词。"}}},
    {"New York", "njuː ˈjɔːk", {{"n.", "纽约"}}, {}},
    {"C#", "ˌsiː ˈʃɑːp", {{"n.", "C# 编程语言"}}, {{"She writes C# at work.", "她工作时写 C#。"}}},
    {"e-mail", "ˈiːmeɪl", {{"n.", "电子邮件"}}, {{"Send me an e-mail.", "给我发封电子邮件。"}}},
};

// Seeded under the "ja" source language. The row with a null phonetic yields a JSON null phonetic,
// like "look up" in the English table.
const Word kJapanese[] = {
    {"水", "みず", {{"名", "水"}}, {{"水をください。", "请给我水。"}}},
    {"ありがとう", nullptr, {{"感", "谢谢"}}, {{"どうもありがとう。", "非常感谢。"}}},
    {"駅", "えき", {{"名", "车站"}}, {{"駅はどこですか。", "车站在哪里？"}}},
};

// Converts a table row into the JSON entry shape the dictionary routes serve. Every string goes
// through fromUtf8 because the tables hold non-ASCII text. For example, "to" yields two
// definitions and an empty examples array.
JsonObject entryOf(const Word& word) {
  JsonArray definitions;
  for (const Sense& sense : word.senses)
    definitions.append(JsonObject{{QStringLiteral("pos"), QString::fromUtf8(sense.pos)},
                                  {QStringLiteral("translation"), QString::fromUtf8(sense.translation)}});
  JsonArray examples;
  for (const Example& example : word.examples)
    examples.append(JsonObject{{QStringLiteral("sentence"), QString::fromUtf8(example.sentence)},
                               {QStringLiteral("translation"), QString::fromUtf8(example.translation)}});
  // A null phonetic pointer becomes a default JsonValue, which is JSON null, not an empty string.
  return JsonObject{{QStringLiteral("word"), QString::fromUtf8(word.word)},
                    {QStringLiteral("phonetic"),
                     word.phonetic ? JsonValue(QString::fromUtf8(word.phonetic)) : JsonValue()},
                    {QStringLiteral("definitions"), definitions},
                    {QStringLiteral("examples"), examples}};
}

// Builds one language object. A "targets" key is added only when targets are given, so
// language("zh", ...) yields just code, name and chinese_name.
JsonObject language(const char* code, const char* name, const char* chineseName,
                    JsonValue targets = {}) {
  // Code and name are ASCII literals inserted directly. Only chineseName needs UTF-8 decoding.
  JsonObject object{{QStringLiteral("code"), code},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("chinese_name"), QString::fromUtf8(chineseName)}};
  if (!targets.isNull()) object.insert(QStringLiteral("targets"), std::move(targets));
  return object;
}

// Today minus days as an ISO yyyy-MM-dd string: daysAgo(0) is today and daysAgo(3) is three days
// back. Negative values would give future dates.
QString daysAgo(int days) {
  return QDate::currentDate().addDays(-days).toString(Qt::ISODate);
}

// A single source for the course title, so the assistant, the notes, the group assignment and the
// order all show the same name.
QString courseTitle() { return QStringLiteral("日常英语入门"); }

// The sample course in a record that names a course.
void pointAtSampleCourse(JsonObject& record) {
  // Insert replaces existing keys, so a record's default course_title and course_id (such as those
  // from FakeLearningTools::note) are overwritten with the sample course's.
  record.insert(QStringLiteral("course_title"), courseTitle());
  record.insert(QStringLiteral("course_id"), CourseSampleState::kCourseId);
}

}  // namespace

// Members are built in their declaration order, not in this list's order. Each constructor
// registers its routes on service. assistant receives tools, which is declared earlier and so is
// already constructed.
FakeLearningSample::FakeLearningSample(FakeService& service, const QString& mediaFolder)
    : courses(installCourseRoutes(service, mediaFolder)),
      dictionary(service),
      vocabulary(service, FakeNotebooks::Kind::vocabulary),
      sentences(service, FakeNotebooks::Kind::sentences),
      statistics(service),
      tools(service),
      assistant(service, tools),
      scenes(service) {
  // review is default-constructed and only registers its routes here, after the other route
  // groups.
  review.install(service);
  installAccount(service);
  // The seeding order matters: seedReview reads currentWords, which seedNotebooks sets, and
  // seedStatistics and seedTools read review.due.size().
  seedDictionary();
  seedNotebooks();
  seedReview();
  seedStatistics();
  seedTools();
  seedScenes();
}

void FakeLearningSample::installAccount(FakeService& service) {
  // One fixed token pair, shared by login and refresh. Any credentials get the same tokens.
  const QByteArray tokens = R"({"access_token":"fake-access","refresh_token":"fake-refresh"})";
  // The account takes the name signed in or registered with, so the learner sees their own.
  service.on("POST", QStringLiteral("/api/v1/auth/login"), [this, tokens](const FakeRequest& r) {
    // A blank or whitespace-only identifier leaves the previous name in place, so /api/v1/me keeps
    // answering with it.
    const QString name = bodyObject(r).value(QStringLiteral("identifier")).toString().trimmed();
    if (!name.isEmpty()) username = name;
    return FakeAnswer(200, tokens);
  });
  // Refresh accepts any body and answers with the same tokens.
  service.on("POST", QStringLiteral("/api/v1/auth/refresh"), 200, tokens);
  service.on("POST", QStringLiteral("/api/v1/auth/register"), [this](const FakeRequest& r) {
    // Registering also sets the name, but it answers with an empty object and no tokens.
    const QString name = bodyObject(r).value(QStringLiteral("username")).toString().trimmed();
    if (!name.isEmpty()) username = name;
    return FakeAnswer(200, "{}");
  });
  service.on("POST", QStringLiteral("/api/v1/auth/logout"), 200, "{}");
  // Accepts any identifier and echoes back the channel the request asked for.
  service.on("POST", QStringLiteral("/api/v1/auth/password-reset/request"),
             [](const FakeRequest& r) {
               return json(200, JsonObject{{QStringLiteral("channel"),
                                            bodyObject(r).value(QStringLiteral("channel"))}});
             });
  service.on("POST", QStringLiteral("/api/v1/auth/password-reset/confirm"),
             [](const FakeRequest& r) {
               // Only the verification code equal to kResetCode succeeds; any other code gives 400
               // RESET_INVALID. No other field of the body is checked.
               return bodyObject(r).value(QStringLiteral("verification_code")).toString() ==
                              QLatin1String(kResetCode)
                          ? FakeAnswer(200, "{}")
                          : error(400, "RESET_INVALID");
             });
  service.on("GET", QStringLiteral("/api/v1/me"), [this](const FakeRequest& r) {
    // Without a bearer header the profile is refused with 401. With one, the id is fixed at 7 and
    // the username is the one stored by the last sign-in or registration.
    if (!hasBearer(r)) return error(401, "UNAUTHENTICATED");
    return json(200, JsonObject{{QStringLiteral("id"), 7},
                                {QStringLiteral("username"), username},
                                {QStringLiteral("email"), QStringLiteral("learner@example.com")},
                                {QStringLiteral("phone"), QString()},
                                {QStringLiteral("role"), QStringLiteral("user")}});
  });
}

void FakeLearningSample::seedDictionary() {
  // Set before any entry is added, so every addEntry below runs with it on.
  dictionary.foldCase = true;
  // Both source languages share the same one-element target list, Chinese.
  const JsonArray toChinese{language("zh", "Chinese", "中文")};
  dictionary.languages = JsonObject{
      {QStringLiteral("sources"), JsonArray{language("en", "English", "英语", toChinese),
                                            language("ja", "Japanese", "日语", toChinese)}}};
  // Each entry is keyed by its own headword under its language code, so multi-word and punctuated
  // headwords such as "ice cream" or "C#" are stored exactly as written.
  for (const Word& word : kEnglish) dictionary.addEntry(QStringLiteral("en"), QString::fromUtf8(word.word), entryOf(word));
  for (const Word& word : kJapanese) dictionary.addEntry(QStringLiteral("ja"), QString::fromUtf8(word.word), entryOf(word));
}

void FakeLearningSample::seedNotebooks() {
  // Nothing of the course's first lesson is saved yet: a new learner's first saves there succeed.
  currentWords = vocabulary.addNotebook(QStringLiteral("日常英语入门 · 生词"), true);
  const std::pair<const char*, const char*> words[] = {
      {"station", "车站"}, {"bank", "银行"},   {"green tea", "绿茶"},      {"today", "今天"},
      {"where", "在哪里"}, {"next", "下一个的"}, {"don't", "do not 的缩写"}, {"ice cream", "冰淇淋"},
  };
  int index = 0;
  for (const auto& [word, translation] : words) {
    // Mastery cycles through 0 to 3 and the review count equals the position. So "station" gets
    // 0/0, "today" 3/3, "where" 0/4 and "ice cream" 3/7.
    vocabulary.addItem(currentWords, {{QStringLiteral("word"), QString::fromUtf8(word)},
                                      {QStringLiteral("translation"), QString::fromUtf8(translation)},
                                      {QStringLiteral("dictionary_status"), QStringLiteral("resolved")},
                                      {QStringLiteral("mastery_level"), index % 4},
                                      {QStringLiteral("review_count"), index}});
    ++index;
  }
  // A second notebook, separate from the current one.
  const qint64 work = vocabulary.addNotebook(QStringLiteral("职场英语"));
  vocabulary.addItem(work, {{QStringLiteral("word"), QStringLiteral("C#")},
                            {QStringLiteral("translation"), QStringLiteral("C# 编程语言")},
                            {QStringLiteral("dictionary_status"), QStringLiteral("resolved")},
                            {QStringLiteral("mastery_level"), 1},
                            {QStringLiteral("review_count"), 2}});
  // The pending item has no translation key, unlike every resolved item.
  vocabulary.addItem(work, {{QStringLiteral("word"), QStringLiteral("deadline")},
                            {QStringLiteral("dictionary_status"), QStringLiteral("pending")},
                            {QStringLiteral("mastery_level"), 0},
                            {QStringLiteral("review_count"), 0}});

  // The id is kept in currentSentences for callers of the header.
  currentSentences = sentences.addNotebook(QStringLiteral("课程好句"), true);
  const std::pair<const char*, const char*> lines[] = {
      {"How are you today?", "你今天好吗？"},
      {"Where is the station?", "车站在哪里？"},
      {"It's next to the bank.", "它在银行旁边。"},
  };
  for (const auto& [sentence, translation] : lines) {
    // Course sentences carry a source label and repeat the sentence as their context.
    sentences.addItem(currentSentences,
                      {{QStringLiteral("sentence"), QString::fromUtf8(sentence)},
                       {QStringLiteral("translation"), QString::fromUtf8(translation)},
                       {QStringLiteral("lang_code"), QStringLiteral("en")},
                       {QStringLiteral("source"), QStringLiteral("课程 1")},
                       {QStringLiteral("context"), QString::fromUtf8(sentence)},
                       {QStringLiteral("status"), 0}});
  }
  // The travel notebook's one item has no source or context keys.
  const qint64 travel = sentences.addNotebook(QStringLiteral("旅行用语"));
  sentences.addItem(travel, {{QStringLiteral("sentence"), QStringLiteral("One ticket to London, please.")},
                             {QStringLiteral("translation"), QStringLiteral("一张去伦敦的票。")},
                             {QStringLiteral("lang_code"), QStringLiteral("en")},
                             {QStringLiteral("status"), 0}});
}

void FakeLearningSample::seedReview() {
  // The standard plan is in use; an older short plan can be switched to.
  review.plans.append(FakeReviewRoutes::plan(1, QStringLiteral("标准复习计划"), true, 12));
  review.plans.append(FakeReviewRoutes::plan(2, QStringLiteral("考前冲刺"), false, 4));
  // Due entries are words of the current notebook, by their item ids.
  const char* const reasons[] = {"new", "incorrect", "scheduled", "new"};
  int index = 0;
  // Takes items in the order items() returns them. With the eight seeded words that is four due
  // entries.
  for (const JsonValue& item : vocabulary.items(currentWords)) {
    // Stops at four so reasons is never read past its end. A notebook with fewer items gives fewer
    // due entries.
    if (index == 4) break;
    // Only the third entry (index 2, reason "scheduled") gets the optional value 3; the others
    // pass nullopt.
    review.due.append(FakeReviewRoutes::dueEntry(item["id"], item["word"].toString(),
                                                 QString::fromLatin1(reasons[index]),
                                                 index == 2 ? std::optional<qint64>(3) : std::nullopt));
    ++index;
  }
}

void FakeLearningSample::seedStatistics() {
  // The overview is dated today, matching the report's today.
  statistics.overview.insert(QStringLiteral("date"), daysAgo(0));
  statistics.overview.insert(
      QStringLiteral("vocabulary"),
      JsonObject{{QStringLiteral("total_items"), 10},
                 {QStringLiteral("resolved_items"), 9},
                 {QStringLiteral("due_items"), qint64(review.due.size())},
                 {QStringLiteral("mastered_items"), 3}});
}

void FakeLearningSample::seedTools() {
  // Ties the assistant to the same course title as the notes and the order.
  assistant.courseTitle = courseTitle();
  assistant.explanation = QStringLiteral(
      "（示例讲解）这是一句日常问候，语气友好、随意。要点：1. 开头的问候语可以单独使用；"
      "2. 句末的称呼让对方感到亲切。例：Good evening, everyone.（大家晚上好。）");

  // Each row holds a sentence, its translation and the note content, destructured by the loop
  // below.
  const char* const notes[][3] = {
      {"Good morning, everyone.", "大家早上好。", "早上见面时对一群人说；下午改用 Good afternoon。"},
      {"Nice to meet you.", "很高兴认识你。", "第一次见面时说；再见面时说 Nice to see you。"},
      {"It's next to the bank.", "它在银行旁边。", "next to = 紧挨着；比 near 更近。"},
  };
  // Ids count down, so the rows get ids 3, 2 and 1 in the order they are appended.
  qint64 id = 3;
  for (const auto& [sentence, translation, content] : notes) {
    // note() supplies default course, translation and content fields. The lines below overwrite
    // every one of them.
    JsonValue note = FakeLearningTools::note(id--, QString::fromUtf8(sentence));
    JsonObject& record = *note.mutableObject();
    pointAtSampleCourse(record);
    record.insert(QStringLiteral("translation"), QString::fromUtf8(translation));
    record.insert(QStringLiteral("content"), QString::fromUtf8(content));
    tools.notes.append(note);
  }
  // notes[1] is the second row ("Nice to meet you.", id 2), which becomes the only note whose
  // source is "ai".
  tools.notes[1].mutableObject()->insert(QStringLiteral("source"), QStringLiteral("ai"));

  JsonValue group = FakeLearningTools::group(1, QStringLiteral("晨读小组"), true,
                                             QStringLiteral("MORNING-1"));
  JsonObject& detail = *group.mutableObject();
  // group() returns an object with "group", "assignments" and "leaderboard" keys. assignments[0]
  // is its single default assignment, edited in place.
  JsonArray& assignments = *(*detail.find(QStringLiteral("assignments"))).mutableArray();
  JsonObject& assignment = *assignments[0].mutableObject();
  pointAtSampleCourse(assignment);
  // The target is lowered to 5 and progress is replaced: the sample learner has 2 of 5 units and
  // the other member has finished all 5.
  assignment.insert(QStringLiteral("target_units"), 5);
  assignment.insert(
      QStringLiteral("progress"),
      JsonArray{JsonObject{{QStringLiteral("username"), QStringLiteral("learner")},
                           {QStringLiteral("independent_units"), 2}},
                JsonObject{{QStringLiteral("username"), QStringLiteral("li")},
                           {QStringLiteral("independent_units"), 5}}});
  // Due a week after the day the sample is built.
  assignment.insert(QStringLiteral("due_at"), QDate::currentDate().addDays(7).toString(Qt::ISODate));
  tools.groups.append(group);
  JsonValue joined = FakeLearningTools::group(2, QStringLiteral("周末口语角"), false,
                                              QStringLiteral("WEEKEND-2"));
  (*joined.mutableObject()->find(QStringLiteral("assignments"))) = JsonArray{};
  tools.groups.append(joined);

  tools.report = FakeLearningTools::sampleReport();
  // value() returns a copy, so the edited object is inserted back in place of "today".
  JsonObject today = tools.report.value(QStringLiteral("today")).toObject();
  today.insert(QStringLiteral("date"), daysAgo(0));
  tools.report.insert(QStringLiteral("today"), today);
  // Each row holds attempts, assisted attempts, independent units and seconds. Row i is dated
  // daysAgo(3 - i), so the last row is today and repeats sampleReport's today figures (10, 4, 6,
  // 750).
  const int history[][4] = {{6, 1, 4, 420}, {0, 0, 0, 0}, {8, 2, 5, 600}, {10, 4, 6, 750}};
  JsonArray days;
  for (int i = 0; i < 4; ++i) {
    days.append(JsonObject{{QStringLiteral("date"), daysAgo(3 - i)},
                           {QStringLiteral("attempts"), history[i][0]},
                           {QStringLiteral("assisted_attempts"), history[i][1]},
                           {QStringLiteral("independent_units"), history[i][2]},
                           {QStringLiteral("seconds"), history[i][3]}});
  }
  tools.report.insert(QStringLiteral("history"), days);
  // Replaces sampleReport's fixed 14 pending reviews with the live due count, four with the seeded
  // notebooks.
  tools.report.insert(QStringLiteral("pending_reviews"), qint64(review.due.size()));

  // Membership runs six months from today. The paid order of 1990 cents points at the sample
  // course, and the pending membership order has a null course id.
  tools.commerce = JsonObject{
      {QStringLiteral("membership_expires_at"), QDate::currentDate().addMonths(6).toString(Qt::ISODate)},
      {QStringLiteral("channels"), JsonArray{QStringLiteral("web")}},
      {QStringLiteral("orders"),
       JsonArray{JsonObject{{QStringLiteral("title"), courseTitle()},
                            {QStringLiteral("amount_cents"), 1990},
                            {QStringLiteral("status"), QStringLiteral("paid")},
                            {QStringLiteral("course_id"), CourseSampleState::kCourseId}},
                 JsonObject{{QStringLiteral("title"), QStringLiteral("会员 · 一年")},
                            {QStringLiteral("amount_cents"), 19800},
                            {QStringLiteral("status"), QStringLiteral("pending")},
                            {QStringLiteral("course_id"), nullptr}}}}};
}

void FakeLearningSample::seedScenes() {
  scenes.scenes.append(FakeScenes::scene(
      QStringLiteral("cafe"), QStringLiteral("咖啡店点单"),
      QStringLiteral("Hi there! What can I get you today?"),
      {QStringLiteral("A latte, please."), QStringLiteral("Can I have a green tea?"),
       QStringLiteral("What do you recommend?")},
      QStringLiteral("在咖啡店点一杯饮料，问问大小和价格。")));
  // The scripted partner lines are stored under the same key as the scene's id.
  scenes.scripts.insert(QStringLiteral("cafe"),
                        {QStringLiteral("Sure! What size would you like: small, medium or large?"),
                         QStringLiteral("Great choice. For here or to go?"),
                         QStringLiteral("That's 3.50, please. You can pay by card or cash."),
                         QStringLiteral("Thank you! Your drink will be ready in a minute.")});
  scenes.scenes.append(FakeScenes::scene(
      QStringLiteral("station"), QStringLiteral("问路去车站"),
      QStringLiteral("Hello! You look lost. Can I help you?"),
      {QStringLiteral("Where is the station?"), QStringLiteral("Is it far from here?")},
      QStringLiteral("向路人打听去车站的路，确认距离和方向。")));
  scenes.scripts.insert(QStringLiteral("station"),
                        {QStringLiteral("The station? Go straight on and turn left at the bank."),
                         QStringLiteral("It's about five minutes on foot. It's next to the bank."),
                         QStringLiteral("You're welcome. Have a nice day!")});
  // One finished conversation to look back at.
  scenes.addSession(scenes.nextSessionId++, QStringLiteral("station"), 2,
                    JsonArray{FakeScenes::turn(QStringLiteral("Where is the station?"),
                                               QStringLiteral("The station? Go straight on and turn left at the bank."),
                                               1, QStringLiteral("sample-turn-1")),
                              FakeScenes::turn(QStringLiteral("Is it far from here?"),
                                               QStringLiteral("It's about five minutes on foot. It's next to the bank."),
                                               2, QStringLiteral("sample-turn-2"))});
}
