#pragma once

#include <QLabel>
#include <QString>

class QPushButton;
class QWidget;

// A plain-text label in one of the theme's text styles ("titleLarge", "bodyMedium", …; null: the
// sheet's own label style) and optionally a tone ("muted", "primary", "error"). Set before the
// label is shown, so the style sheet's property selectors match when it is polished.
QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr,
                    const char* tone = nullptr);
// The same label, wrapping its text.
QLabel* wrappedLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr,
                     const char* tone = nullptr);

// A tool tip that shows `text` as it is: Qt renders a tip as rich text when it looks like markup,
// so a name from outside ("<b>", "<img src=…>") would be interpreted.
QString plainToolTip(const QString& text);

// Outside text (a notebook name, a course title) as a button's text: Qt takes "&" as the marker
// of a keyboard shortcut, so "R&D" would show as an underlined "RD" and grab Alt+D.
QString literalButtonText(const QString& text);

// A push button in one of the theme's variants: "text", "outlined", "tonal" (empty: filled).
QPushButton* themedButton(const QString& label, const char* variant, QWidget* parent = nullptr);

// Re-applies the style sheet after a selector property changed on a polished widget.
void repolish(QWidget* widget);

// One line of plain text that shows as much of its text as fits and ends in "…" where it is cut:
// for names from outside (a file name) that may hold no break and would otherwise wrap over what
// follows or widen their room. The whole text is its tool tip and what a screen reader reads.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return _full; }
  // Any width, one line high.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString _full;
};
