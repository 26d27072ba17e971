#pragma once

#include <QWidget>

class AppBar;
class QLabel;
class QPushButton;

namespace settings_detail {
class StyleCard;
class EntryTile;
}  // namespace settings_detail

// The settings: the two layouts as cards (tapping one selects it, also the current one, which
// saves it again), the entries to the review plan and AI settings screens, and the status of
// reading or saving the choice with a retry after a failed save. It shows the appearance settings
// above it and follows their changes.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  AppBar* _appBar;
  settings_detail::StyleCard* _classic;
  settings_detail::StyleCard* _cards;
  QLabel* _status;
  QLabel* _error;
  QPushButton* _retry;
  bool _bound = false;
};
