#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"

class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

// The membership and orders "会员与订单" of the signed-in account, read only: until when the
// membership runs, whether purchases are offered, and the orders, a paid one opening its course.
// Nothing is bought here; purchases are made on the web.
class LearningCommercePage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit LearningCommercePage(QWidget* parent = nullptr);

  const std::optional<JsonValue>& commerce() const { return _commerce; }
  bool loading() const { return _status.loading; }
  const std::optional<QString>& error() const { return _status.error; }

 protected:
  void resetAccount() override;
  void load() override;
  void render() override;

 private:
  void showCommerce();

  std::optional<JsonValue> _commerce;
  LoadStatus _status;

  QToolButton* _refresh;
  QLabel* _signInHint;
  QProgressBar* _progress;
  QLabel* _errorLabel;
  QLabel* _membership;
  QLabel* _closed;
  QVBoxLayout* _orders;
};
