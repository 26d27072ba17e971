#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The heading block at the top of a screen: a small upper line in the primary colour, the title
// and one explanatory line, with an optional element (e.g. a button) at the right, all aligned at
// their bottom edge.
class PageHeader : public QWidget {
  Q_OBJECT
 public:
  // The header takes ownership of `trailing`.
  PageHeader(const QString& eyebrow, const QString& title, const QString& subtitle,
             QWidget* trailing = nullptr, QWidget* parent = nullptr);

  QLabel* eyebrowLabel() const { return _eyebrow; }
  QLabel* titleLabel() const { return _title; }
  QLabel* subtitleLabel() const { return _subtitle; }
  QWidget* textColumn() const { return _column; }
  QWidget* trailing() const { return _trailing; }

 private:
  QWidget* _column;
  QLabel* _eyebrow;
  QLabel* _title;
  QLabel* _subtitle;
  QWidget* _trailing;
};
