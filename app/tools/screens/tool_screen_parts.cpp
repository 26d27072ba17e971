/*
 * Shared building blocks for the tool screens. They include an account-page scaffold (an app bar
 * with back and refresh, and a padded scroll column opening with a sign-in hint) and error labels
 * that start hidden, with helpers that show or hide a label by its text. There are also a divider,
 * selectable text, a tappable entry row with icon, title, subtitle and chevron, and a folding
 * section whose checkable header shows or hides its body. setOpen keeps the header's checked
 * state, the body's visibility and the chevron glyph in step.
 */
#include "tools/screens/tool_screen_parts_p.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/labels.h"
#include "ui/lifetime.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_plumbing.h"

namespace {

// The width handed to each account page's ScrollColumn. kRowRadius rounds both the entry rows and
// the folding headers, and it also shapes the outline EntryRow paints.
constexpr int kColumnWidth = 860;
constexpr int kRowRadius = 16;

}  // namespace

// Returns the pieces callers fill in; their widgets go into column on host, below the hint. Object
// names derive from texts.name: the refresh button gets the "-refresh" suffix and the hint gets
// "-sign-in".
AccountPage buildAccountPage(QWidget* page, const AccountPageTexts& texts,
                             std::function<void()> onRefresh) {
  // Zero margins and spacing let the bar and the scroll column reach the page edges with no gap
  // between them.
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new AppBar(texts.title, page);
  bar->setBackVisible(true);
  QToolButton* refresh = bar->addIconAction(style::glyph::kRefresh, texts.refreshTip,
                                            texts.name + QStringLiteral("-refresh"),
                                            std::move(onRefresh));
  outer->addWidget(bar);
  auto* body = new ScrollColumn(kColumnWidth, page);
  body->setPadding(24, 16);
  // Stretch 1 gives the scroll column all the height left below the bar.
  outer->addWidget(body, 1);
  QWidget* host = body->columnWidget();
  QVBoxLayout* column = body->column();
  column->setSpacing(12);
  QLabel* hint = wrappedLabel(texts.signInHint, "bodyLarge", host, "muted");
  hint->setObjectName(texts.name + QStringLiteral("-sign-in"));
  column->addWidget(hint);
  return {bar, refresh, body, host, column, hint};
}

// Starts empty and hidden; showOptional or a direct setText plus show reveals it.
QLabel* errorLine(QWidget* parent, const QString& name) {
  QLabel* label = wrappedLabel(QString(), "bodyMedium", parent, "error");
  label->setObjectName(name);
  label->hide();
  return label;
}

// Only nullopt hides the label; a present but empty string still shows it. This differs from
// showInlineError, which hides on empty text.
void showOptional(QLabel* label, const std::optional<QString>& text) {
  label->setText(text.value_or(QString()));
  label->setVisible(text.has_value());
}

QWidget* dividerLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setProperty("divider", true);
  line->setFixedHeight(1);
  return line;
}

QLabel* selectableLine(const QString& text, const char* textStyle, QWidget* parent,
                       const char* tone) {
  QLabel* label = wrappedLabel(text, textStyle, parent, tone);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

// ---- EntryRow ----------------------------------------------------------------------------------

EntryRow::EntryRow(char32_t icon, const QString& title, const QString& subtitle, QWidget* parent)
    : TapSurface(parent, kRowRadius) {
  setAccessibleName(title);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 14, 14, 14);
  row->setSpacing(16);
  // A zero icon adds no mark, so the text column starts at the row's left margin.
  if (icon) {
    auto* mark = new QLabel(this);
    setMaterialIcon(mark, icon, style::kIconSize);
    mark->setProperty("tone", "primary");
    mark->setFixedWidth(style::kIconSize + 4);
    row->addWidget(mark, 0, Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  _title = wrappedLabel(title, "titleMedium", this);
  _subtitle = wrappedLabel(subtitle, "bodyMedium", this, "muted");
  // An empty subtitle is hidden so it takes no space and adds no spacing under the title.
  _subtitle->setVisible(!subtitle.isEmpty());
  texts->addWidget(_title);
  texts->addWidget(_subtitle);
  row->addLayout(texts, 1);
  auto* chevron = new QLabel(this);
  setMaterialIcon(chevron, style::glyph::kChevronRight, style::kIconSize);
  chevron->setProperty("tone", "muted");
  row->addWidget(chevron, 0, Qt::AlignVCenter);
}

// The painter is scoped so it ends before TapSurface::paintEvent paints, because Qt allows only
// one active painter on a widget at a time.
void EntryRow::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TovrinColorScheme& scheme = schemeOf(this);
    QPainterPath path;
    // The half-pixel inset places the outline's stroke inside the widget rather than half outside
    // its bounds.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRowRadius, kRowRadius);
    // A checkable row shows its chosen state in the secondary container with a primary edge.
    const bool chosen = isChecked();
    painter.fillPath(path, chosen ? scheme.secondaryContainer : scheme.surfaceContainerLowest);
    painter.setPen(QPen(chosen ? scheme.primary : scheme.outlineVariant, chosen ? 2 : 1));
    painter.drawPath(path);
  }
  TapSurface::paintEvent(event);
}

// ---- FoldingSection ----------------------------------------------------------------------------

FoldingSection::FoldingSection(const QString& title, const QString& name, QWidget* parent)
    : QWidget(parent) {
  setObjectName(name);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(8);
  auto* header = new TapSurface(this, kRowRadius);
  header->setObjectName(name + QStringLiteral("-header"));
  header->setAccessibleName(title);
  // The header is checkable and starts checked, so each section begins open and the checked state
  // stands for "open".
  header->setCheckable(true);
  header->setChecked(true);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 10, 12, 10);
  row->addWidget(styledLabel(title, "titleMedium", header), 1);
  _chevron = new QLabel(header);
  _chevron->setProperty("tone", "muted");
  setMaterialIcon(_chevron, style::glyph::kExpandLess, style::kIconSize);
  row->addWidget(_chevron);
  _header = header;
  outer->addWidget(header);
  _body = new QWidget(this);
  _content = new QVBoxLayout(_body);
  _content->setContentsMargins(12, 0, 12, 8);
  _content->setSpacing(12);
  outer->addWidget(_body);
  // setOpen calls setChecked with the value just toggled; an unchanged state emits no toggled, so
  // this does not loop.
  connect(header, &QAbstractButton::toggled, this, [this](bool open) { setOpen(open); });
}

// isVisibleTo(this) reports the open state even while the section itself or its window is hidden.
bool FoldingSection::isOpen() const { return _body->isVisibleTo(this); }

void FoldingSection::setOpen(bool open) {
  _header->setChecked(open);
  _body->setVisible(open);
  setMaterialIcon(_chevron, open ? style::glyph::kExpandLess : style::glyph::kExpandMore,
                  style::kIconSize);
}

namespace tools {

// Unlike errorLine, this sets a plain-text format, so markup in a message shows literally, and it
// takes its colour from style::kInlineError instead of a tone property.
QLabel* inlineErrorLabel(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setProperty("textStyle", QStringLiteral("bodyMedium"));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(style::css(style::kInlineError)));
  label->hide();
  return label;
}

void showInlineError(QLabel* label, const QString& text) {
  // The line answers what the learner did without taking the focus: a reader hears it as it comes.
  if (!text.isEmpty() && text != label->text()) accessibility::announce(label, text);
  // Repeating the current text announces nothing, so a second failure with the same message stays
  // quiet; empty text hides the line.
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

// The tooltip doubles as the accessible name, and StrongFocus makes the button reachable by both
// Tab and click.
QToolButton* iconButton(char32_t glyph, const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setFocusPolicy(Qt::StrongFocus);
  setMaterialIcon(button, glyph, style::kSmallIconSize);
  return button;
}

}  // namespace tools
