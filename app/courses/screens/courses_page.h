#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "ui/lifetime.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The course catalogue, a home destination for guests too: the account's view of the courses
// (with completion counts and a favourites filter) when signed in, the public catalogue
// otherwise. Searches, filters by topic and level, and pages 20 at a time.
class CoursesPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;
  static constexpr int kMaxSearchLength = 100;

  explicit CoursesPage(QWidget* parent = nullptr);
  ~CoursesPage() override;

  const QList<JsonObject>& items() const { return _items; }
  bool loading() const { return _loading; }
  bool guest() const { return _guest; }
  int offset() const { return _offset; }
  const std::optional<QString>& error() const { return _error; }

  // Topic and level keys with their labels, in display order.
  static const QList<QPair<QString, QString>>& topics();
  static const QList<QPair<QString, QString>>& levels();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  OwnedTask<> load(int offset = 0);
  void sessionChanged();
  OwnedTask<> open(qint64 courseId);
  void render();
  void rebuildCards();

  QLineEdit* _search = nullptr;
  QList<JsonObject> _items;
  QString _category;
  QString _level;
  std::optional<QString> _error;
  std::optional<QString> _accountKey;
  bool _loading = false;
  bool _hasMore = false;
  bool _favoritesOnly = false;
  bool _guest = true;
  int _offset = 0;
  int _generation = 0;
  bool _shown = false;

  QLabel* _guestLine = nullptr;
  QComboBox* _topic = nullptr;
  QComboBox* _levelBox = nullptr;
  QPushButton* _favorites = nullptr;
  QPushButton* _filter = nullptr;
  QToolButton* _reload = nullptr;
  QProgressBar* _progress = nullptr;
  QWidget* _errorRow = nullptr;
  QLabel* _errorLabel = nullptr;
  QLabel* _empty = nullptr;
  QVBoxLayout* _cards = nullptr;
  QList<QWidget*> _cardWidgets;
  QPushButton* _previous = nullptr;
  QLabel* _page = nullptr;
  QPushButton* _next = nullptr;
};
