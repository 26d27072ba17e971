#pragma once

// Pieces the screens of the learning tools share: the frame of an account screen, its error and
// divider lines, a tappable row, a section that folds; and, for the dictionary and notebook
// screens, their inline error line, icon buttons and the pull-down refresh.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/clear_layout.h"
#include "ui/tap_surface.h"

class AppBar;
class QLabel;
class QToolButton;
class QVBoxLayout;
class ScrollColumn;

// The frame of an account screen: the bar with its back arrow and refresh button, and the
// scrolling column holding, in this order, the sign-in hint, then what the screen adds.
struct AccountPage {
  AppBar* bar;
  QToolButton* refresh;
  ScrollColumn* body;
  QWidget* host;         // parent of the column's widgets
  QVBoxLayout* column;
  QLabel* signInHint;
};
struct AccountPageTexts {
  QString title;
  QString refreshTip;
  QString name;  // object names: "<name>-refresh", "<name>-sign-in"
  QString signInHint;
};
AccountPage buildAccountPage(QWidget* page, const AccountPageTexts& texts,
                             std::function<void()> onRefresh);

// An error line in the theme's error colour, hidden while empty.
QLabel* errorLine(QWidget* parent, const QString& name);
// Shows `text` in `label`, or hides the label without one.
void showOptional(QLabel* label, const std::optional<QString>& text);
// A horizontal line.
QWidget* dividerLine(QWidget* parent);
// A label holding text from outside that the user can select and copy.
QLabel* selectableLine(const QString& text, const char* textStyle, QWidget* parent,
                       const char* tone = nullptr);

// A row of a list on a card surface: an optional icon at the left, the title with an optional
// subtitle below, and at the right a chevron or a text. A checkable row shows when it is checked.
class EntryRow : public TapSurface {
  Q_OBJECT
 public:
  EntryRow(char32_t icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QLabel* titleLabel() const { return _title; }
  QLabel* subtitleLabel() const { return _subtitle; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _subtitle;
};

// A heading that folds its content away; open at start.
class FoldingSection : public QWidget {
  Q_OBJECT
 public:
  FoldingSection(const QString& title, const QString& name, QWidget* parent = nullptr);
  QVBoxLayout* content() const { return _content; }
  QAbstractButton* header() const { return _header; }
  bool isOpen() const;
  void setOpen(bool open);

 private:
  QAbstractButton* _header;
  QLabel* _chevron;
  QWidget* _body;
  QVBoxLayout* _content;
};

namespace tools {

// The one inline error line of the dictionary and notebook screens, hidden while empty; a new
// error is announced to a screen reader as it is shown.
QLabel* inlineErrorLabel(QWidget* parent, const QString& name);
void showInlineError(QLabel* label, const QString& text);

// An icon-only tool button with a tooltip.
QToolButton* iconButton(char32_t glyph, const QString& tip, QWidget* parent);

}  // namespace tools
