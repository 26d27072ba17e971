#include "ui/theme_plumbing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QWidget>

#include "ui/accessibility.h"
#include "ui/app_font.h"
#include "ui/keyboard_focus.h"
#include "ui/snack_bar.h"

namespace {

QString& loadedIconFamily() {
  static QString family;
  return family;
}

QString iconRule() {
  const QString family = iconFontFamily();
  if (family.isEmpty()) return {};
  QString quoted = family;
  quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
  return QStringLiteral("\n*[materialIcon=\"true\"] { font-family: \"%1\"; }\n").arg(quoted);
}

void markAsIcon(QWidget* widget, int pixelSize) {
  QFont font = widget->font();
  const QString family = iconFontFamily();
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(pixelSize);
  widget->setFont(font);
  const bool wasIcon = widget->property("materialIcon").toBool();
  widget->setProperty("materialIcon", true);
  // A property selector is matched when the widget is polished.
  if (!wasIcon && widget->testAttribute(Qt::WA_WState_Polished)) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
  }
}

}  // namespace

QStringList themeFontFamilies() {
  // The colour emoji faces come last, so they draw only what the text faces lack (🎉).
  return {QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
          QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Segoe UI Emoji"),
          QStringLiteral("Noto Color Emoji")};
}

void applyTheme(QWidget* root, const ThemeStyle& theme) {
  // Without this, widgets under a style sheet (and dialogs, which are windows) fall back to the
  // default palette and font when polished instead of taking the root's.
  QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
  // Every themed root answers Enter on its buttons (the rule is application-wide, installed once).
  keyboard::installKeyRules();
  root->setPalette(theme.palette);
  QFont font = root->font();
  font.setFamilies(installedFontFamilies(theme.fontFamilies));
  font.setPixelSize(theme.basePixelSize);
  root->setFont(font);
  root->setStyleSheet(theme.styleSheet + iconRule());
  SnackBar::installOn(root)->setFloating(theme.floatingSnackBar);
}

QString loadIconFont(const QString& assetsDir) {
  static QHash<QString, QString> loaded;
  const QString path = QDir(assetsDir).filePath(QStringLiteral("fonts/MaterialIcons-Regular.ttf"));
  const QString key = QFileInfo(path).absoluteFilePath();
  if (const auto it = loaded.constFind(key); it != loaded.constEnd()) return *it;

  const int id = QFontDatabase::addApplicationFont(path);
  const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    qWarning("Could not load the icon font %s", qPrintable(path));
    return {};
  }
  loaded.insert(key, families.first());
  loadedIconFamily() = families.first();
  return families.first();
}

QString iconFontFamily() { return loadedIconFamily(); }

QString materialIconText(char32_t codepoint) { return QString::fromUcs4(&codepoint, 1); }

void setMaterialIcon(QLabel* label, char32_t codepoint, int pixelSize) {
  label->setTextFormat(Qt::PlainText);
  label->setText(materialIconText(codepoint));
  label->setAlignment(Qt::AlignCenter);
  markAsIcon(label, pixelSize);
  // Its interface may have been made while it was empty, before it showed a glyph.
  accessibility::setDecorative(label);
}

void setMaterialIcon(QAbstractButton* button, char32_t codepoint, int pixelSize) {
  button->setText(materialIconText(codepoint));
  markAsIcon(button, pixelSize);
  accessibility::nameByToolTip(button);
}
