/*
 * Builds the settings screen: two style cards for the local media layouts, entry tiles to the
 * review plan and AI settings screens, and a status area. Each card is checkable, but its check
 * state changes only through showCurrent(), which render() calls with the layout read from the
 * appearance settings. A click on a card, or on retry, calls selectLayout() without awaiting it;
 * the page learns the outcome from the settings' changed signal, which showEvent() connects once
 * the settings are found. render() derives every visible state from the settings' layout, loading
 * flag, pending save count and error text.
 */
#include "shell/settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "review_ai/screens/local_ai_settings_page.h"
#include "review_ai/screens/local_review_settings_page.h"
#include "ui/accessibility.h"
#include "ui/theme.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/theme_colors.h"
#include "ui/theme_plumbing.h"
#include "ui/style.h"
#include "ui/tap_surface.h"

namespace {


// A square in the layout's colour with a white icon.
class ColorMark : public QWidget {
 public:
  ColorMark(QColor color, char32_t icon, QWidget* parent)
      : QWidget(parent), _color(color), _icon(icon) {
    setFixedSize(48, 48);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    const QString family = iconFontFamily();
    // Without an icon font family, only the rounded square is drawn.
    if (family.isEmpty()) return;
    QFont font(family);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(style::kWhite);
    painter.drawText(rect(), Qt::AlignCenter, materialIconText(_icon));
  }

 private:
  QColor _color;
  char32_t _icon;
};

}  // namespace

namespace settings_detail {

// One layout: the colour mark, its label and description, and a radio mark for the current one.
class StyleCard : public TapSurface {
 public:
  // The object name is set before the radio label is created, because the label's name is derived
  // from it.
  StyleCard(LocalMediaLayout layout, QWidget* parent) : TapSurface(parent, 18), _layout(layout) {
    const bool classic = layout == LocalMediaLayout::classic;
    setObjectName(QStringLiteral("settings-style-") + localMediaLayoutName(layout));
    // Checked is announced as selected; only render() changes it.
    setCheckable(true);
    ChoiceGroup::mark(this);
    setAccessibleName(localMediaLayoutLabel(layout));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    row->addWidget(new ColorMark(classic ? style::kBrandBlue : style::kBrandGreen,
                                 classic ? style::glyph::kViewAgenda : style::glyph::kDashboard, this),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    QLabel* title = styledLabel(localMediaLayoutLabel(layout), "titleMedium", this);
    // Labels ignore the mouse so that clicks on them reach the card.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel* description = wrappedLabel(
        classic ? QStringLiteral("旧版蓝白配色和导航；本地媒体使用经典专辑列表、黑色播放页和三行听写区。")
                : QStringLiteral("新版绿色配色和卡片；宽屏播放页使用左侧媒体、右侧练习的布局。"),
        "bodyMedium", this, "muted");
    description->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    _radio = new QLabel(this);
    _radio->setObjectName(objectName() + QStringLiteral("-radio"));
    _radio->setProperty("tone", QStringLiteral("primary"));
    _radio->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMaterialIcon(_radio, style::glyph::kRadioUnchecked, 24);
    row->addWidget(_radio, 0, Qt::AlignVCenter);
  }

  LocalMediaLayout layout() const { return _layout; }
  void showCurrent(bool current) {
    setChecked(current);
    _radio->setText(materialIconText(current ? style::glyph::kRadioChecked : style::glyph::kRadioUnchecked));
  }

 protected:
  // Left empty so that a click does not toggle the check state; only showCurrent() changes it.
  void nextCheckState() override {}

 private:
  LocalMediaLayout _layout;
  QLabel* _radio;
};

// An entry to another settings screen: icon, title, subtitle and a chevron.
class EntryTile : public TapSurface {
 public:
  EntryTile(char32_t icon, const QString& title, const QString& subtitle, QWidget* parent)
      : TapSurface(parent, 18) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 16, 14);
    row->setSpacing(16);
    auto* leading = new QLabel(this);
    leading->setProperty("tone", QStringLiteral("primary"));
    setMaterialIcon(leading, icon, 24);
    row->addWidget(leading);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(styledLabel(title, "titleMedium", this));
    texts->addWidget(wrappedLabel(subtitle, "bodyMedium", this, "muted"));
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(this);
    chevron->setProperty("tone", QStringLiteral("muted"));
    setMaterialIcon(chevron, style::glyph::kChevronRight, 24);
    row->addWidget(chevron);
    // Runs after every child has been created, so all of them pass clicks through to the tile;
    // children added after this loop would not.
    for (QWidget* child : findChildren<QWidget*>())
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
};

}  // namespace settings_detail

using settings_detail::EntryTile;
using settings_detail::StyleCard;

namespace {

Card* cardAround(QWidget* content, QWidget* parent) {
  auto* card = new Card(parent, 0);
  card->body()->addWidget(content);
  return card;
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settings-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _appBar = new AppBar(QStringLiteral("设置"), this);
  _appBar->setBackVisible(true);
  page->addWidget(_appBar);

  auto* scroll = new ScrollColumn(760, this);
  scroll->setPadding(24, 8);
  page->addWidget(scroll, 1);
  QWidget* host = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(12);

  column->addWidget(styledLabel(QStringLiteral("界面样式"), "titleLarge", host));
  column->addWidget(wrappedLabel(QStringLiteral("选择熟悉的界面。学习记录和播放进度保持不变。"),
                                 "bodyMedium", host, "muted"));
  column->addSpacing(4);

  _classic = new StyleCard(LocalMediaLayout::classic, host);
  _cards = new StyleCard(LocalMediaLayout::cards, host);
  // A click on a card selects its layout, even when it is already current, which saves it again.
  for (StyleCard* card : {_classic, _cards}) {
    column->addWidget(cardAround(card, host));
    connect(card, &QAbstractButton::clicked, this, [this, card] {
      // Not awaited: the status line reports how the save went.
      if (AppearanceSettings* settings = AppearanceScope::maybeOf(this))
        (void)settings->selectLayout(card->layout());
    });
  }

  auto* entries = new QWidget(host);
  auto* entryColumn = new QVBoxLayout(entries);
  entryColumn->setContentsMargins(0, 4, 0, 4);
  entryColumn->setSpacing(0);
  auto* plans = new EntryTile(style::glyph::kEventRepeat, QStringLiteral("本地媒体复习计划"),
                              QStringLiteral("设置学习后的复习间隔"), entries);
  plans->setObjectName(QStringLiteral("settings-review-plans"));
  connect(plans, &QAbstractButton::clicked, this,
          [this] { Navigator::pushFrom(this, new LocalReviewSettingsPage); });
  auto* ai = new EntryTile(style::glyph::kSmartToy, QStringLiteral("本地媒体 AI"),
                           QStringLiteral("配置词句讲解服务与提示词"), entries);
  ai->setObjectName(QStringLiteral("settings-local-ai"));
  connect(ai, &QAbstractButton::clicked, this, [this] { Navigator::pushFrom(this, new LocalAiSettingsPage); });
  entryColumn->addWidget(plans);
  entryColumn->addWidget(ai);
  column->addSpacing(4);
  column->addWidget(cardAround(entries, host));

  _status = wrappedLabel(QString(), "bodyMedium", host, "muted");
  _status->setObjectName(QStringLiteral("settings-style-status"));
  column->addWidget(_status);
  _error = wrappedLabel(QString(), "bodyMedium", host, "error");
  _error->setObjectName(QStringLiteral("settings-style-error"));
  column->addWidget(_error);
  _retry = themedButton(QStringLiteral("重新保存"), "text", host);
  _retry->setObjectName(QStringLiteral("settings-style-retry"));
  _retry->setIcon(glyphIcon(style::glyph::kRefresh, _retry));
  // Re-selects the current layout, which triggers another save of it.
  connect(_retry, &QPushButton::clicked, this, [this] {
    if (AppearanceSettings* settings = AppearanceScope::maybeOf(this))
      (void)settings->selectLayout(settings->layout());
  });
  column->addWidget(_retry, 0, Qt::AlignLeft);
  // Settings may not be reachable before the page is shown. In that case neither card is marked
  // current, and the retry button stays disabled.
  render();
}

void SettingsPage::showEvent(QShowEvent* event) {
  // `_bound` is set only when the settings are found, so a later show retries the lookup, and the
  // changed signal is connected at most once.
  if (!_bound) {
    if (AppearanceSettings* settings = AppearanceScope::maybeOf(this)) {
      connect(settings, &AppearanceSettings::changed, this, &SettingsPage::render);
      _bound = true;
    }
  }
  render();
  QWidget::showEvent(event);
}

void SettingsPage::render() {
  const AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  // The classic fallback is never shown as current: each showCurrent() argument also requires
  // `settings`.
  const LocalMediaLayout current = settings ? settings->layout() : LocalMediaLayout::classic;
  _classic->showCurrent(settings && current == LocalMediaLayout::classic);
  _cards->showCurrent(settings && current == LocalMediaLayout::cards);

  QString status;
  const QString error = settings ? settings->errorText() : QString();
  // Status priority: loading, then pending saves, then the saved note, which appears only without
  // an error. For example, with one pending save and an error, both "saving" and the error are
  // shown, and retry is visible but disabled.
  if (settings) {
    if (settings->loading())
      status = QStringLiteral("正在读取样式…");
    else if (settings->pendingSaves() > 0)
      status = QStringLiteral("正在保存样式…");
    else if (error.isEmpty())
      status = QStringLiteral("样式自动保存在本设备，重启后继续使用。");
  }
  _status->setText(status);
  _status->setVisible(!status.isEmpty());
  _error->setText(error);
  _error->setVisible(!error.isEmpty());
  _retry->setVisible(!error.isEmpty());
  // Retry is enabled only when no save is pending, so it cannot start one save on top of another.
  _retry->setEnabled(settings && settings->pendingSaves() == 0);
}
