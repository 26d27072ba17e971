/*
 * Describes the sentence notebook for the shared notebook page. The constructor hands
 * notebookKind() to NotebookPage, and notebookKind fills in the labels, the dialog field lists and
 * the lambdas that turn dialog values into JSON bodies. The order of fields in each dialog fixes
 * the index each body lambda reads. Optional fields left empty become JSON null through
 * optionalText.
 */
#include "tools/screens/sentences_page.h"

#include "tools/screens/tool_screen_parts_p.h"
#include "ui/style.h"

namespace {

// The field's text, or null when it is empty.
JsonValue optionalText(const QString& text) { return text.isEmpty() ? JsonValue() : JsonValue(text); }

}  // namespace

// notebookKind is static, so it can run in the base-class initializer before this page exists.
SentencesPage::SentencesPage(QWidget* parent) : NotebookPage(notebookKind(), parent) {
  setObjectName(QStringLiteral("sentences-page"));
}

NotebookKind SentencesPage::notebookKind() {
  NotebookKind k;
  k.kind = QStringLiteral("sentences");
  k.entry = NotebookKind::Entry::sentence;
  k.eyebrow = QStringLiteral("SENTENCES");
  k.title = QStringLiteral("句子本");
  k.subtitle = QStringLiteral("收藏表达、翻译、来源和上下文，保留旧用户已有句子数据。");
  k.createLabel = QStringLiteral("新建句子本");
  // Joins the notebook's name with its two language codes; a notebook named Daily with en and zh
  // shows "Daily · en→zh".
  k.chipLabel = [](const JsonObject& notebook) {
    return jsonText(notebook.value(QStringLiteral("name"))) + QStringLiteral(" · ") +
           jsonText(notebook.value(QStringLiteral("lang_code"))) + QStringLiteral("→") +
           jsonText(notebook.value(QStringLiteral("translation_lang_code")));
  };
  k.searchHint = QStringLiteral("搜索句子内容");
  k.addLabel = QStringLiteral("收藏句子");
  k.addIcon = style::glyph::kBookmarkAdd;
  k.needsSelectionShown = true;
  k.noEntriesIcon = style::glyph::kTextSnippet;
  k.noEntriesTitle = QStringLiteral("这里还是空的");
  k.noEntriesMessage = QStringLiteral("收藏一条想记住的表达。");
  k.noNotebooksIcon = style::glyph::kFormatQuote;
  k.noNotebooksTitle = QStringLiteral("还没有句子本");
  k.noNotebooksMessage = QStringLiteral("创建后即可收藏表达和翻译。");
  k.noNotebooksAction = QStringLiteral("创建句子本");
  k.removeTip = QStringLiteral("移除");
  k.confirmTitle = QStringLiteral("移除句子");
  k.confirmText = QStringLiteral("确定从句子本移除这条内容吗？");
  k.confirmAccept = QStringLiteral("移除");

  // The four fields are, in order: name (required), source language starting at en, translation
  // language starting at zh and placed beside it, and a two-line optional description. createBody
  // reads them by these positions.
  k.createDialog = {QStringLiteral("sentences-create-dialog"),
                    QStringLiteral("新建句子本"),
                    QStringLiteral("创建"),
                    {{.label = QStringLiteral("名称"), .required = true},
                     {.label = QStringLiteral("源语言"), .initial = QStringLiteral("en")},
                     {.label = QStringLiteral("翻译语言"), .initial = QStringLiteral("zh"), .beside = true},
                     {.label = QStringLiteral("说明（可选）"), .lines = 2}}};
  // Lowercases both language codes, so a typed "EN" becomes "en". An empty description becomes
  // null, while the name goes in as typed.
  k.createBody = [](const QStringList& v) {
    return JsonObject{{QStringLiteral("name"), v[0]},
                      {QStringLiteral("description"), optionalText(v[3])},
                      {QStringLiteral("lang_code"), v[1].toLower()},
                      {QStringLiteral("translation_lang_code"), v[2].toLower()}};
  };
  k.addDialog = {QStringLiteral("sentences-add-dialog"),
                 QStringLiteral("收藏句子"),
                 QStringLiteral("收藏"),
                 {{.label = QStringLiteral("句子"), .lines = 3, .required = true},
                  {.label = QStringLiteral("翻译（可选）"), .lines = 2},
                  {.label = QStringLiteral("来源（可选）")},
                  {.label = QStringLiteral("上下文（可选）"), .lines = 2},
                  {.label = QStringLiteral("笔记（可选）"), .lines = 2}}};
  // The language comes from the notebook, not the dialog, so every sentence carries its notebook's
  // source language. The indices map to sentence 0, translation 1, source 2, context 3 and note 4,
  // and status always starts at 0.
  k.addBody = [](const QStringList& v, const JsonObject& notebook) {
    return JsonObject{{QStringLiteral("sentence"), v[0]},
                      {QStringLiteral("translation"), optionalText(v[1])},
                      {QStringLiteral("lang_code"), notebook.value(QStringLiteral("lang_code"))},
                      {QStringLiteral("note"), optionalText(v[4])},
                      {QStringLiteral("source"), optionalText(v[2])},
                      {QStringLiteral("context"), optionalText(v[3])},
                      {QStringLiteral("status"), 0}};
  };
  k.perOperationMessages = true;
  k.selectCreated = true;
  k.createdText = QStringLiteral("句子本已创建");
  k.addedText = QStringLiteral("句子已收藏");
  k.madeCurrentText = QStringLiteral("已设为当前句子本");
  k.removedText = QStringLiteral("句子已移除");
  return k;
}
