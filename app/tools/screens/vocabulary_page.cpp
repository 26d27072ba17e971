/*
 * Describes the vocabulary notebook screen as data: one NotebookKind holding its texts, icons, two
 * dialogs and the callbacks that turn dialog answers into request bodies. The constructor hands
 * that description to NotebookPage. Each body callback receives the dialog's values in field
 * order, so changing a dialog's fields means changing the indices in createBody, prepareAdd and
 * addBody with them.
 */
#include "tools/screens/vocabulary_page.h"

#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/style.h"

// notebookKind() is static, so it can be called here before the base class is built.
VocabularyPage::VocabularyPage(QWidget* parent) : NotebookPage(notebookKind(), parent) {
  setObjectName(QStringLiteral("vocabulary-page"));
}

NotebookKind VocabularyPage::notebookKind() {
  NotebookKind k;
  k.kind = QStringLiteral("vocabulary");
  k.entry = NotebookKind::Entry::word;
  k.eyebrow = QStringLiteral("VOCABULARY");
  k.title = QStringLiteral("单词本");
  k.subtitle = QStringLiteral("查看迁移词条，并通过 Dict 服务验证新加入的单词。");
  k.createLabel = QStringLiteral("新建");
  k.chipLabel = [](const JsonObject& notebook) {
    return jsonText(notebook.value(QStringLiteral("name")));
  };
  k.searchHint = QStringLiteral("搜索词条");
  k.addLabel = QStringLiteral("添加词条");
  k.addIcon = style::glyph::kAdd;
  k.noEntriesIcon = style::glyph::kTextSnippet;
  k.noEntriesTitle = QStringLiteral("没有匹配词条");
  k.noEntriesMessage = QStringLiteral("添加新词，或调整搜索条件。");
  k.noNotebooksIcon = style::glyph::kBook;
  k.noNotebooksTitle = QStringLiteral("还没有单词本");
  k.noNotebooksMessage = QStringLiteral("先创建一个单词本，再从查词页或这里添加词条。");
  k.noNotebooksAction = QStringLiteral("创建单词本");
  k.removeTip = QStringLiteral("删除");

  // The fields are the name (required), then the language code prefilled with "en"; createBody
  // reads them as v[0] and v[1].
  k.createDialog = {QStringLiteral("vocabulary-create-dialog"),
                    QStringLiteral("新建单词本"),
                    QStringLiteral("创建"),
                    {{.label = QStringLiteral("名称"), .required = true},
                     {.label = QStringLiteral("语言代码"), .initial = QStringLiteral("en"), .hint = QStringLiteral("例如 en")}}};
  // The language code is lowercased, so "EN" typed into the dialog is sent as "en".
  k.createBody = [](const QStringList& v) {
    return JsonObject{{QStringLiteral("name"), v[0]}, {QStringLiteral("lang_code"), v[1].toLower()}};
  };
  k.addDialog = {QStringLiteral("vocabulary-add-dialog"),
                 QStringLiteral("添加词条"),
                 QStringLiteral("添加"),
                 {{.label = QStringLiteral("单词"), .required = true},
                  {.label = QStringLiteral("源语言"), .initial = QStringLiteral("en")},
                  {.label = QStringLiteral("目标语言"), .initial = QStringLiteral("zh")}}};
  // Runs with the chosen notebook before the add dialog is shown: fields[1], the source language,
  // takes the notebook's lang_code, with "en" passed as the fallback.
  k.prepareAdd = [](NotebookDialog& dialog, const JsonObject& notebook) {
    dialog.fields[1].initial =
        shownText(notebook.value(QStringLiteral("lang_code")), QStringLiteral("en"));
  };
  // The notebook argument goes unused; the word, source and target come from fields 0 to 2, with
  // both language codes lowercased.
  k.addBody = [](const QStringList& v, const JsonObject&) {
    return JsonObject{{QStringLiteral("word"), v[0]},
                      {QStringLiteral("lang_code"), v[1].toLower()},
                      {QStringLiteral("target_lang"), v[2].toLower()}};
  };
  return k;
}
