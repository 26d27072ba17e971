// The summary card of the classic album and review views, and where the search field stands.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/screens/local_media_library_page.h"
#include "ui/theme_plumbing.h"

// Builds the card's widgets once and keeps pointers to the ones that change (icon, title, stat
// texts, percent, bar) in members; those labels are created empty here.
QWidget* LocalMediaLibraryPage::buildSummaryCard(QWidget* parent) {
  _summary = new QFrame(parent);
  _summary->setObjectName(QStringLiteral("library-summary"));
  _summary->setProperty("card", true);
  auto* card = new QVBoxLayout(_summary);
  card->setContentsMargins(16, 14, 16, 14);
  card->setSpacing(6);
  auto* heading = new QHBoxLayout();
  _summaryIcon = new QLabel(_summary);
  heading->addWidget(_summaryIcon);
  _summaryTitle = new QLabel(_summary);
  _summaryTitle->setProperty("textStyle", QStringLiteral("titleMedium"));
  heading->addWidget(_summaryTitle, 1);
  card->addLayout(heading);
  // Two rows of statistics, each an icon beside "count label".
  auto* stats = new QWidget(_summary);
  stats->setObjectName(QStringLiteral("library-summary-stats"));
  auto* statRows = new QVBoxLayout(stats);
  statRows->setContentsMargins(0, 0, 0, 0);
  statRows->setSpacing(4);
  // Two rows of statistics: "媒体", "句子", "单词" above "已完成", "待复习". Each label's icon comes from
  // localMediaStatGlyph.
  const QList<QStringList> rows = {{QStringLiteral("媒体"), QStringLiteral("句子"), QStringLiteral("单词")},
                                   {QStringLiteral("已完成"), QStringLiteral("待复习")}};
  for (const QStringList& labels : rows) {
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    for (const QString& label : labels) {
      auto* icon = new QLabel(stats);
      setMaterialIcon(icon, localMediaStatGlyph(label), 16);
      icon->setProperty("tone", QStringLiteral("muted"));
      auto* text = new QLabel(stats);
      text->setObjectName(QStringLiteral("library-summary-stat"));
      text->setProperty("tone", QStringLiteral("muted"));
      text->setProperty("textStyle", QStringLiteral("bodySmall"));
      auto* pair = new QHBoxLayout();
      pair->setSpacing(4);
      pair->addWidget(icon);
      pair->addWidget(text);
      row->addLayout(pair);
      // _summaryStats receives the five text labels in reading order, first row then second, so
      // anything that fills them must use that same order.
      _summaryStats.append(text);
    }
    row->addStretch(1);
    statRows->addLayout(row);
  }
  card->addWidget(stats);
  auto* progressRow = new QHBoxLayout();
  progressRow->addWidget(new QLabel(QStringLiteral("学习进度"), _summary));
  progressRow->addStretch();
  _summaryPercent = new QLabel(_summary);
  _summaryPercent->setObjectName(QStringLiteral("library-summary-percent"));
  progressRow->addWidget(_summaryPercent);
  card->addLayout(progressRow);
  _summaryBar = new QProgressBar(_summary);
  _summaryBar->setAccessibleName(QStringLiteral(u"学习完成进度"));
  // A range of 0 to 1000 gives a tenth-of-a-percent step: a value of 425 fills 42.5% of the bar.
  _summaryBar->setRange(0, 1000);
  _summaryBar->setTextVisible(false);
  _summaryBar->setFixedHeight(8);
  card->addWidget(_summaryBar);
  return _summary;
}

// Classic album and review views read summary, filters, then search; elsewhere search leads. The
// keyboard's order follows the places.
void LocalMediaLibraryPage::placeSearch(bool leading) {
  // Assumes _body's layout is a QVBoxLayout that holds _summary, _filters and _search.
  auto* column = static_cast<QVBoxLayout*>(_body->layout());
  // When `leading`, the search field goes right after the summary card; otherwise it goes right
  // after the filters.
  QWidget* before = leading ? static_cast<QWidget*>(_summary) : _filters;
  // Already in place: returning here keeps repeated calls from moving the widget or resetting the
  // tab order.
  if (column->indexOf(_search) == column->indexOf(before) + 1) return;
  column->removeWidget(_search);
  column->insertWidget(column->indexOf(before) + 1, _search);
  // The tab chain follows the new place: after _cardsImportDirectory when leading, otherwise after
  // the last filter button, which requires _filterButtons to be non-empty.
  setTabOrder(leading ? static_cast<QWidget*>(_cardsImportDirectory) : _filterButtons.last(), _search);
}
