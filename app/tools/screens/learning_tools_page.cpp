/*
 * Builds the tools index: an app bar with a back button above a scrolling column, with one entry
 * row per tool. Each row holds a factory for its screen. A click calls the factory and pushes the
 * new page through Navigator, so every click builds a fresh screen.
 */
#include "tools/screens/learning_tools_page.h"

#include <QVBoxLayout>

#include "courses/screens/offline_courses_page.h"
#include "library/screens/local_media_library_page.h"
#include "tools/screens/learning_commerce_page.h"
#include "tools/screens/learning_groups_page.h"
#include "tools/screens/learning_notes_page.h"
#include "tools/screens/learning_report_page.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "tools/screens/scenes_page.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/style.h"

namespace {
// Width passed to ScrollColumn for the column of rows.
constexpr int kColumnWidth = 720;
}

LearningToolsPage::LearningToolsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("learning-tools-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral(u"学习工具"), this);
  bar->setBackVisible(true);
  outer->addWidget(bar);
  auto* body = new ScrollColumn(kColumnWidth, this);
  body->setPadding(24, 16);
  outer->addWidget(body, 1);
  QVBoxLayout* column = body->column();
  column->setSpacing(12);

  // Names each row "learning-tool-<key>" and appends it, so the order of the add calls is the
  // order on screen.
  const auto add = [&](const char* key, EntryRow* row) {
    row->setObjectName(QStringLiteral("learning-tool-") + QLatin1String(key));
    column->addWidget(row);
  };
  // The factories run only when their row is clicked, never while the index is built.
  add("local-media", _entry(QStringLiteral(u"本地媒体学习"), QStringLiteral(u"导入音视频与字幕，逐句复读、听词练习"),
                            style::glyph::kVideoLibrary,
                            [] { return new LocalMediaLibraryPage(/*embedded=*/false); }));
  add("report", _entry(QStringLiteral(u"学习报告"), QStringLiteral(u"每日目标、课程练习和待巩固统计"),
                       style::glyph::kInsights, [] { return new LearningReportPage; }));
  add("notes", _entry(QStringLiteral(u"学习笔记"), QStringLiteral(u"查看网页和 App 共同保存的理解与讲解"),
                      style::glyph::kEditNote, [] { return new LearningNotesPage; }));
  add("scenes", _entry(QStringLiteral(u"场景口语"), QStringLiteral(u"咖啡店、旅行与工作场景的表达练习"),
                       style::glyph::kRecordVoiceOver, [] { return new ScenesPage; }));
  add("groups", _entry(QStringLiteral(u"班级与小组"), QStringLiteral(u"加入小组、查看作业和自愿参加榜单"),
                       style::glyph::kGroups, [] { return new LearningGroupsPage; }));
  add("commerce", _entry(QStringLiteral(u"会员与订单"), QStringLiteral(u"查看账号共享的课程购买与会员权益"),
                         style::glyph::kReceiptLong, [] { return new LearningCommercePage; }));
  add("offline", _entry(QStringLiteral(u"离线课程"), QStringLiteral(u"管理本机文字下载与待同步练习"),
                        style::glyph::kOfflinePin, [] { return new OfflineCoursesPage; }));
  column->addStretch(1);
}

// Moves the factory into the click handler, which calls it on every click and pushes the result
// from this page.
EntryRow* LearningToolsPage::_entry(const QString& title, const QString& subtitle, char32_t icon,
                                    std::function<QWidget*()> open) {
  auto* row = new EntryRow(icon, title, subtitle, this);
  connect(row, &QAbstractButton::clicked, this,
          [this, open = std::move(open)] { Navigator::pushFrom(this, open()); });
  return row;
}
