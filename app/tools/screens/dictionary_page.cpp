/*
 * Builds the dictionary lookup page: language pickers, a word field and a result card, all shown
 * from member state by render(). On its first show the page loads the list of source languages,
 * each with its targets. It keeps a listed source and target and fills the combo boxes; when no
 * pair results, a retry button appears. lookUpWord builds a dictionary path from the source code,
 * the word and the target. _lookupCounter drops answers that arrive after the word or a language
 * changed, and showEntry rebuilds the card's rows from the entry found. saveWord posts the entry's
 * word with the language pair to the current notebook and reports the result in a snack bar.
 */
#include "tools/screens/dictionary_page.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/keyboard_focus.h"
#include "ui/field_label.h"
#include "ui/labels.h"
#include "ui/page_header.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/theme_plumbing.h"

namespace {

// The page column's maximum width.
constexpr int kMaxWidth = 960;
// At most this many examples of an entry are shown.
constexpr int kShownExamples = 5;

// "chinese_name", else "name", else "code": the first that is there and not null.
QString languageLabel(const JsonValue& language) {
  for (const char* key : {"chinese_name", "name", "code"}) {
    const JsonValue& value = language[key];
    if (!value.isNull()) return jsonText(value);
  }
  // When all three are null, the label is an empty QString.
  return {};
}

// Qt resolves a segment of dots even when escaped, and the client reads "/" inside a word as a
// segment break when it checks the path, so a word with a part of dots ("..", "../x", "x/..")
// is never sent.
bool hasDotPart(const QString& text) {
  // A part is all dots when its dot count equals its length. Empty parts, from "//" or an edge
  // slash, are skipped, so "a//b" passes while "." or "..." fails. "x/.." splits into "x" and
  // "..", and the second part matches.
  for (const QStringView part : QStringView(text).split(u'/'))
    if (!part.isEmpty() && part.count(u'.') == part.size()) return true;
  return false;
}

// A definition's shown meaning: its translation, else its meaning.
QString meaningOf(const JsonValue& definition) {
  const JsonValue& translation = definition["translation"];
  // An empty whenNull makes a definition with neither field show an empty meaning rather than
  // "null".
  return shownText(translation.isNull() ? definition["meaning"] : translation, {});
}

// What a reader hears of a found entry: its word and each sense as shown ("good：adj. 好的；n. 好处").
QString spokenEntry(const JsonObject& entry) {
  QStringList senses;
  // Senses keep the service's order. A part of speech is put in front of the meaning with one
  // space.
  for (const JsonValue& definition : entry.value(QStringLiteral("definitions")).toArray()) {
    const QString meaning = meaningOf(definition);
    senses << (definition["pos"].isNull() ? meaning : jsonText(definition["pos"]) + u' ' + meaning);
  }
  return entry.value(QStringLiteral("word")).toString() + QStringLiteral("：") + senses.join(QStringLiteral("；"));
}

}  // namespace

// The word field starts filled with "water". _formParts records the four form parts in the order
// placeForm lays them out.
DictionaryPage::DictionaryPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dictionary-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new ScrollColumn(kMaxWidth, this);
  outer->addWidget(scroll);
  QVBoxLayout* column = scroll->column();
  column->addWidget(new PageHeader(QStringLiteral("PUBLIC DICTIONARY"), QStringLiteral("查词"),
                                   QStringLiteral("选择语言，查询释义并收藏想学习的单词。"), nullptr,
                                   scroll));

  auto* formCard = new Card(scroll);
  _formHost = new QWidget(formCard);
  _form = new QGridLayout(_formHost);
  _form->setContentsMargins(0, 0, 0, 0);
  _form->setHorizontalSpacing(12);
  _form->setVerticalSpacing(12);
  formCard->body()->addWidget(_formHost);

  _source = new QComboBox(_formHost);
  _source->setObjectName(QStringLiteral("dictionary-source"));
  _source->setMinimumWidth(140);
  // activated fires only when the learner picks an item; fillLanguageLists also blocks the boxes'
  // signals while refilling.
  connect(_source, &QComboBox::activated, this, &DictionaryPage::sourceChosen);
  _target = new QComboBox(_formHost);
  _target->setObjectName(QStringLiteral("dictionary-target"));
  _target->setMinimumWidth(140);
  connect(_target, &QComboBox::activated, this, &DictionaryPage::targetChosen);

  _word = new FormField(QStringLiteral("词条"), _formHost);
  _word->setFieldName(QStringLiteral("dictionary-word"));
  keyboard::setPrimaryField(this, _word->edit());
  _word->setLeadingIcon(style::glyph::kSearch);
  _word->edit()->setText(QStringLiteral("water"));
  _word->helperLabel()->hide();
  // Editing the word drops the shown entry and any error. It also outdates a lookup still running,
  // whose answer no longer fits the text.
  connect(_word->edit(), &QLineEdit::textEdited, this, [this] {
    invalidateLookup();
    render();
  });
  // Return starts a lookup even while the button is disabled. lookUpWord ignores an empty word or
  // a missing pair, and a second lookup outdates the first through the counter.
  connect(_word->edit(), &QLineEdit::returnPressed, this, [this] { (void)lookUpWord(); });

  _search = themedButton(QStringLiteral("查询"), "", _formHost);
  _search->setObjectName(QStringLiteral("dictionary-search"));
  _search->setIcon(glyphIcon(style::glyph::kSearch, _search));
  connect(_search, &QPushButton::clicked, this, [this] { (void)lookUpWord(); });

  // This order fixes the grid cells: source, target, word, then search.
  _formParts = {labelledField(QStringLiteral("源语言"), _source, _formHost),
                labelledField(QStringLiteral("目标语言"), _target, _formHost), _word, _search};
  column->addWidget(formCard);

  _languagesSpinner = new CircularSpinner(28, scroll);
  _languagesSpinner->setObjectName(QStringLiteral("dictionary-languages-spinner"));
  column->addWidget(_languagesSpinner, 0, Qt::AlignHCenter);
  // Shown when loading has finished without a usable language pair.
  _retryLanguages = themedButton(QStringLiteral("重试加载语言"), "text", scroll);
  _retryLanguages->setObjectName(QStringLiteral("dictionary-retry-languages"));
  _retryLanguages->setIcon(glyphIcon(style::glyph::kRefresh, _retryLanguages));
  connect(_retryLanguages, &QPushButton::clicked, this, [this] { (void)loadLanguages(); });
  column->addWidget(_retryLanguages, 0, Qt::AlignLeft);
  _lookupSpinner = new CircularSpinner(28, scroll);
  _lookupSpinner->setObjectName(QStringLiteral("dictionary-lookup-spinner"));
  column->addWidget(_lookupSpinner, 0, Qt::AlignHCenter);
  _errorLine = tools::inlineErrorLabel(scroll, QStringLiteral("dictionary-error"));
  column->addWidget(_errorLine);

  _entryCard = new Card(scroll);
  _entryCard->setObjectName(QStringLiteral("dictionary-entry"));
  auto* headRow = new QWidget(_entryCard);
  auto* head = new QHBoxLayout(headRow);
  head->setContentsMargins(0, 0, 0, 0);
  QLabel* headword = styledLabel({}, "headlineMedium", headRow);
  headword->setObjectName(QStringLiteral("dictionary-headword"));
  QFont bold = headword->font();
  bold.setBold(true);
  headword->setFont(bold);
  head->addWidget(headword, 1);
  // Disabled while a save is running.
  _save = themedButton(QStringLiteral("学这个词"), "tonal", headRow);
  _save->setObjectName(QStringLiteral("dictionary-save"));
  _save->setIcon(glyphIcon(style::glyph::kAdd, _save));
  connect(_save, &QPushButton::clicked, this, [this] { (void)saveWord(); });
  // The learner stays on the word saved, to hear the notice there and go on from it.
  keyboard::waitForOwnReturn(_save);
  head->addWidget(_save);
  _entryCard->body()->addWidget(headRow);
  auto* details = new QWidget(_entryCard);
  // _entryBody holds every row that showEntry rebuilds. The headword stays in the fixed head row
  // above and is found by its object name.
  _entryBody = new QVBoxLayout(details);
  _entryBody->setContentsMargins(0, 0, 0, 0);
  _entryBody->setSpacing(8);
  _entryCard->body()->addWidget(details);
  column->addWidget(_entryCard);

  // Resizes of the form host reach eventFilter, which reflows the form.
  _formHost->installEventFilter(this);
  // Places the form for the host's current width before the first render.
  placeForm();
  render();
}

// Languages are requested only on the first show; after that, the retry button is the only way to
// load them again.
void DictionaryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_languagesRequested) return;
  _languagesRequested = true;
  (void)loadLanguages();
}

// Passing on to the base filter lets the resize still reach the host.
bool DictionaryPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _formHost && event->type() == QEvent::Resize) placeForm();
  return QWidget::eventFilter(watched, event);
}

// Side by side when there is room, else two or one to a row.
void DictionaryPage::placeForm() {
  // At width 500 there are 2 columns: the two pickers sit on row 0, and the word and search on row
  // 1. When the column count is unchanged the parts are not moved again.
  const int width = _formHost->width();
  const int columns = width >= 700 ? 4 : width >= 380 ? 2 : 1;
  if (columns == _formColumns) return;
  _formColumns = columns;
  for (QWidget* part : _formParts) _form->removeWidget(part);
  for (int i = 0; i < _formParts.size(); ++i) {
    // The search button is aligned to the bottom of its cell, level with the fields under their
    // labels.
    const Qt::Alignment align = _formParts[i] == _search ? Qt::AlignBottom : Qt::Alignment();
    _form->addWidget(_formParts[i], i / columns, i % columns, align);
  }
  // With four columns only column 2, the word field, takes spare width. With fewer columns every
  // used column shares it equally, and unused columns keep stretch 0.
  for (int c = 0; c < 4; ++c) _form->setColumnStretch(c, c < columns && columns == 4 && c == 2 ? 1 : 0);
  if (columns < 4)
    for (int c = 0; c < columns; ++c) _form->setColumnStretch(c, 1);
}

// Returns the targets of the first source whose string code equals _sourceCode, or an empty array
// when no source matches.
JsonArray DictionaryPage::targetLanguages() const {
  for (const JsonValue& source : _languages)
    if (source["code"].isString() && source["code"].toString() == _sourceCode)
      return source["targets"].toArray();
  return {};
}

// The source must be listed and the target must be one of its targets. This gates the search
// button, lookups and the retry button.
bool DictionaryPage::hasLanguagePair() const {
  bool source = false;
  for (const JsonValue& language : _languages)
    source = source || (language["code"].isString() && language["code"].toString() == _sourceCode);
  if (!source) return false;
  for (const JsonValue& target : targetLanguages())
    if (target["code"].isString() && target["code"].toString() == _targetCode) return true;
  return false;
}

// Keeps the current target when the source offers it, else chooses "zh" when offered, else the
// first target. With no targets, _targetCode is left as it was and no pair exists.
void DictionaryPage::chooseTarget() {
  const JsonArray targets = targetLanguages();
  if (targets.isEmpty()) return;
  for (const JsonValue& target : targets)
    if (target["code"].toString() == _targetCode && target["code"].isString()) return;
  for (const JsonValue& target : targets) {
    if (target["code"].isString() && target["code"].toString() == u"zh") {
      _targetCode = QStringLiteral("zh");
      return;
    }
  }
  _targetCode = jsonText(targets.at(0)["code"]);
}

// Bumping the counter makes a lookup still running drop its answer at its check. Clearing
// _lookingUp hides the spinner and re-enables search at once.
void DictionaryPage::invalidateLookup() {
  ++_lookupCounter;
  _entry.reset();
  _error.reset();
  _lookingUp = false;
}

// _error is shared with lookups, so starting a language load clears a lookup's error too.
OwnedTask<> DictionaryPage::loadLanguages() {
  _languagesLoading = true;
  _error.reset();
  render();
  ApiClient& api = AppScope::of(this).api();
  try {
    const JsonValue answer = co_await api.dictGet(QStringLiteral("/dict/v1/languages"));
    if (!answer.isObject() || !answer["sources"].isArray())
      throw FormatException(QStringLiteral("语言列表无效"));
    _languages = answer["sources"].toArray();
    bool known = false;
    for (const JsonValue& source : _languages)
      known = known || (source["code"].isString() && source["code"].toString() == _sourceCode);
    // A source no longer listed falls back to the first one: with _sourceCode "de" and sources
    // "en" and "fr", it becomes "en".
    if (!known && !_languages.isEmpty()) _sourceCode = jsonText(_languages.at(0)["code"]);
    chooseTarget();
    // With no pair, render() shows this text together with the retry button.
    if (!hasLanguagePair()) _error = QStringLiteral("暂时没有可用的词典语言");
  } catch (...) {
    // On failure _languages keeps any earlier list, and render() shows the retry button when that
    // list gives no pair.
    _error = errorMessage(std::current_exception());
  }
  _languagesLoading = false;
  render();
}

// Leading and trailing blanks are trimmed, so " water " looks up "water".
OwnedTask<> DictionaryPage::lookUpWord() {
  const QString word = _word->edit()->text().trimmed();
  if (word.isEmpty()) co_return;
  if (!hasLanguagePair() || _languagesLoading) co_return;
  // The lookup's own number, compared after the await to know whether its answer still counts.
  const int lookup = ++_lookupCounter;
  _lookingUp = true;
  _error.reset();
  _entry.reset();
  // Only the two values placed in the path are checked; the target travels in the query.
  if (hasDotPart(word) || hasDotPart(_sourceCode)) {
    // No dictionary has a word of dots; sending it would address another resource.
    _lookingUp = false;
    // The text is the user message of an ApiException with status 404 and code
    // DICTIONARY_ENTRY_NOT_FOUND, and no request is sent.
    _error = ApiException(404, QStringLiteral("DICTIONARY_ENTRY_NOT_FOUND")).userMessage();
    render();
    co_return;
  }
  render();
  ApiClient& api = AppScope::of(this).api();
  // For source "en", word "water" and target "zh", this builds "/dict/v1/words/" +
  // apiPathSegment("en") + "/" + apiPathSegment("water") + "?target_lang=zh".
  const QString path = QStringLiteral("/dict/v1/words/") + apiPathSegment(_sourceCode) + u'/' +
                       apiPathSegment(word) + QStringLiteral("?target_lang=") +
                       formEncoded(_targetCode);
  try {
    const JsonValue answer = co_await api.dictGet(path);
    // The answer is kept only if no newer lookup or invalidation happened during the await.
    if (lookup == _lookupCounter) {
      // The throw lands in the catch, so an answer without a string "word" becomes the shown
      // error.
      if (!answer.isObject() || !answer["word"].isString())
        throw FormatException(QStringLiteral("词条无效"));
      _entry = answer.toObject();
    }
  } catch (...) {
    if (lookup == _lookupCounter) _error = errorMessage(std::current_exception());
  }
  // An outdated lookup leaves the spinner and the card to the newer one.
  if (lookup != _lookupCounter) co_return;
  _lookingUp = false;
  // Rows are built before render() so that render() sees a filled body with an entry and leaves
  // it.
  showEntry();
  render();
  // The entry does not take the focus (the learner may look up the next word): a reader hears it.
  if (_entry) accessibility::announce(this, spokenEntry(*_entry));
}

// _saving stops a second post while one runs, and render() disables the button meanwhile. Picking
// another language or editing the word clears _entry through invalidateLookup, so the word is
// saved with the pair it was found under.
OwnedTask<> DictionaryPage::saveWord() {
  if (!_entry || _saving) co_return;
  _saving = true;
  render();
  const JsonObject body{{QStringLiteral("word"), _entry->value(QStringLiteral("word"))},
                        {QStringLiteral("lang_code"), _sourceCode},
                        {QStringLiteral("target_lang"), _targetCode}};
  ApiClient& api = AppScope::of(this).api();
  try {
    co_await api.post(QStringLiteral("/api/v1/vocabulary/notebooks/current/items"), body);
    SnackBar::show(this, QStringLiteral("已加入当前单词本"), 4000);
  } catch (...) {
    SnackBar::show(this, errorMessage(std::current_exception()), 4000);
  }
  _saving = false;
  render();
}

// Each item's data is the code. Picking the same code again keeps the shown entry, and a new
// source chooses its target again, keeping the current one when it is offered.
void DictionaryPage::sourceChosen(int index) {
  const QString code = _source->itemData(index).toString();
  if (code == _sourceCode) return;
  invalidateLookup();
  _sourceCode = code;
  chooseTarget();
  render();
}

void DictionaryPage::targetChosen(int index) {
  const QString code = _target->itemData(index).toString();
  if (code == _targetCode) return;
  invalidateLookup();
  _targetCode = code;
  render();
}

// Runs on every render(). The blockers keep clearing and refilling from emitting the boxes'
// signals. findData gives −1 for a code that is not listed, which leaves the box without a current
// item.
void DictionaryPage::fillLanguageLists() {
  const QSignalBlocker blockSource(_source);
  const QSignalBlocker blockTarget(_target);
  _source->clear();
  for (const JsonValue& language : _languages)
    _source->addItem(languageLabel(language), jsonText(language["code"]));
  _source->setCurrentIndex(_source->findData(_sourceCode));
  _target->clear();
  for (const JsonValue& language : targetLanguages())
    _target->addItem(languageLabel(language), jsonText(language["code"]));
  _target->setCurrentIndex(_target->findData(_targetCode));
}

// The rows are always cleared first, so an absent entry leaves the body empty.
void DictionaryPage::showEntry() {
  clearLayout(_entryBody);
  if (!_entry) return;
  QWidget* host = _entryBody->parentWidget();
  const JsonObject& entry = *_entry;
  findChild<QLabel*>(QStringLiteral("dictionary-headword"))->setText(entry.value(QStringLiteral("word")).toString());
  // A reader entering the card (on its "学这个词") hears the word it is about.
  _entryCard->setAccessibleName(entry.value(QStringLiteral("word")).toString());
  const JsonValue& phonetic = entry.value(QStringLiteral("phonetic"));
  if (!phonetic.isNull()) {
    // The phonetic is shown between slashes: "ab" gives "/ab/".
    QLabel* line = styledLabel(u'/' + jsonText(phonetic) + u'/', "bodyLarge", host, "primary");
    line->setObjectName(QStringLiteral("dictionary-phonetic"));
    _entryBody->addWidget(line);
  }
  auto* divider = new QFrame(host);
  divider->setFrameShape(QFrame::HLine);
  divider->setProperty("divider", true);
  _entryBody->addWidget(divider);

  const JsonArray& definitions = entry.value(QStringLiteral("definitions")).toArray();
  // Each definition makes one row: a part-of-speech pill when "pos" is not null, then the meaning.
  // The rows are named by their index.
  for (qsizetype i = 0; i < definitions.size(); ++i) {
    const JsonValue& definition = definitions.at(i);
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("dictionary-definition-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    if (!definition["pos"].isNull()) {
      QLabel* pos = styledLabel(jsonText(definition["pos"]), "labelMedium", row, "muted");
      pos->setObjectName(QStringLiteral("dictionary-pos"));
      pos->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px; padding: 2px 8px;")
                             .arg(style::css(style::kPosLabel)));
      line->addWidget(pos, 0, Qt::AlignTop);
    }
    QLabel* meaning = wrappedLabel(meaningOf(definition), "bodyLarge", row);
    meaning->setObjectName(QStringLiteral("dictionary-definition-text"));
    line->addWidget(meaning, 1);
    _entryBody->addWidget(row);
  }

  const JsonArray& examples = entry.value(QStringLiteral("examples")).toArray();
  if (examples.isEmpty()) return;
  QLabel* heading = styledLabel(QStringLiteral("例句"), "titleMedium", host);
  heading->setObjectName(QStringLiteral("dictionary-examples-heading"));
  _entryBody->addSpacing(8);
  _entryBody->addWidget(heading);
  // An entry with seven examples shows indices 0 to 4.
  for (qsizetype i = 0; i < examples.size() && i < kShownExamples; ++i) {
    const JsonValue& example = examples.at(i);
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("dictionary-example-%1").arg(i));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* quote = new QLabel(row);
    quote->setProperty("tone", QStringLiteral("primary"));
    setMaterialIcon(quote, style::glyph::kFormatQuote, 20);
    line->addWidget(quote, 0, Qt::AlignTop);
    // This layout has no parent until addLayout below takes it into the row.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* sentence = wrappedLabel(shownText(example["sentence"], {}), "bodyLarge", row);
    sentence->setObjectName(QStringLiteral("dictionary-example-sentence"));
    texts->addWidget(sentence);
    if (!example["translation"].isNull()) {
      QLabel* translated = wrappedLabel(jsonText(example["translation"]), "bodyMedium", row, "muted");
      translated->setObjectName(QStringLiteral("dictionary-example-translation"));
      texts->addWidget(translated);
    }
    line->addLayout(texts, 1);
    _entryBody->addWidget(row);
  }
}

// Search needs a pair and neither a lookup nor a language load running.
void DictionaryPage::render() {
  fillLanguageLists();
  const bool pair = hasLanguagePair();
  _search->setEnabled(!_lookingUp && !_languagesLoading && pair);
  _languagesSpinner->setVisible(_languagesLoading);
  _retryLanguages->setVisible(!_languagesLoading && !pair);
  _lookupSpinner->setVisible(_lookingUp);
  tools::showInlineError(_errorLine, _error.value_or(QString()));
  // After invalidateLookup the old rows are still there while the entry is gone; showEntry clears
  // them, and the card is hidden below.
  if (!_entry && _entryBody->count() > 0) showEntry();
  _entryCard->setVisible(_entry.has_value());
  _save->setEnabled(!_saving);
}
