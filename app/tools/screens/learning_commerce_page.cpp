/*
 * Builds the read-only membership and orders screen and fills it from one service object fetched
 * under the account-owned load status. The constructor lays out a fixed column once, leaving
 * `_orders` empty. Each successful `load()` stores the object and rebuilds the order cards through
 * `showCommerce()`. `render()` only toggles visibility and enablement from `_commerce` and
 * `_status`. `resetAccount()` drops the object and status so nothing from the previous account
 * stays in the order list.
 */
#include "tools/screens/learning_commerce_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "courses/screens/course_detail_page.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/progress_bars.h"

LearningCommercePage::LearningCommercePage(QWidget* parent)
    : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("learning-commerce-page"));
  const AccountPage frame = buildAccountPage(
      this,
      {QStringLiteral(u"会员与订单"), QStringLiteral(u"刷新权益"), QStringLiteral("learning-commerce"),
       QStringLiteral(u"请登录后查看自己的会员与订单。")},
      [this] {
        // Refresh is ignored while a load is running, so two loads never overlap on the same
        // status.
        if (!_status.loading) load();
      });
  _refresh = frame.refresh;
  _signInHint = frame.signInHint;
  QWidget* host = frame.host;
  QVBoxLayout* column = frame.column;

  _progress = thinProgressBar(QStringLiteral("learning-commerce-progress"), QStringLiteral(u"订单加载进度"), host);
  column->addWidget(_progress);
  _errorLabel = errorLine(host, QStringLiteral("learning-commerce-error"));
  column->addWidget(_errorLabel);
  column->addWidget(wrappedLabel(
      QStringLiteral(u"课程购买通过网页版进行；网页与 App 共用课程权益。已付款后刷新本页和课程即可继续。"),
      "bodyMedium", host, "muted"));
  _membership = styledLabel(QString(), "titleMedium", host);
  _membership->setObjectName(QStringLiteral("learning-commerce-membership"));
  column->addWidget(_membership);
  _closed = wrappedLabel(QStringLiteral(u"购买暂未开放，可以继续学习免费或试学内容。"), "bodyMedium", host);
  _closed->setObjectName(QStringLiteral("learning-commerce-closed"));
  column->addWidget(_closed);
  _orders = new QVBoxLayout();
  _orders->setSpacing(12);
  column->addLayout(_orders);
  column->addStretch(1);
  // `_commerce` is still empty at this point, so this only clears the order layout.
  showCommerce();
  render();
}

void LearningCommercePage::resetAccount() {
  // The membership label keeps its old text, but `render()` hides it while `_commerce` is empty.
  _commerce.reset();
  _status = {};
  showCommerce();
}

void LearningCommercePage::load() {
  (void)loadOwned(_status, QStringLiteral("/api/v1/learning/commerce"), JsonValue::Type::Object,
                  [this](JsonValue commerce) {
                    // The callback runs only when the answer is an object, so `showCommerce()` can
                    // index it with field names.
                    _commerce = std::move(commerce);
                    showCommerce();
                  });
}

void LearningCommercePage::showCommerce() {
  // Cards are rebuilt from scratch on every call, so repeated loads never duplicate orders.
  clearLayout(_orders);
  if (!_commerce) return;
  const JsonValue& commerce = *_commerce;
  const JsonValue& expires = commerce["membership_expires_at"];
  // A null expiry reads as "no membership yet"; any other value is shown as it comes after the
  // prefix.
  _membership->setText(expires.isNull() ? QStringLiteral(u"尚未开通会员")
                                        : QStringLiteral(u"会员有效期至 ") + shownText(expires));
  QWidget* host = _membership->parentWidget();
  const JsonArray& orders = commerce["orders"].toArray();
  for (qsizetype i = 0; i < orders.size(); ++i) {
    const JsonValue& order = orders.at(i);
    auto* card = new Card(host, 18);
    // Names carry the position in the answer, so order 0 is `learning-order-0` and its button is
    // `learning-order-open-0`.
    card->setObjectName(QStringLiteral("learning-order-%1").arg(i));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(wrappedLabel(order["title"].toString(), "titleMedium", card));
    QLabel* amount = wrappedLabel(QString(), "bodyMedium", card, "muted");
    accessibility::setShownText(amount, amountText(order["amount_cents"]) + QStringLiteral(u" · ") +
                                            orderStatusLabel(order["status"].toString()));
    texts->addWidget(amount);
    row->addLayout(texts, 1);
    const JsonValue& course = order["course_id"];
    // Only an order whose status is exactly "paid" and whose `course_id` is an integer gets an
    // open button; a paid order without an integer course gets none.
    if (order["status"].toString() == u"paid" && course.isInteger()) {
      QPushButton* open = themedButton(QStringLiteral(u"打开课程"), "tonal", card);
      open->setObjectName(QStringLiteral("learning-order-open-%1").arg(i));
      connect(open, &QPushButton::clicked, this,
              [this, id = course.toInt64()] { Navigator::pushFrom(this, new CourseDetailPage(id)); });
      row->addWidget(open, 0, Qt::AlignVCenter);
    }
    card->body()->addLayout(row);
    _orders->addWidget(card);
  }
}

void LearningCommercePage::render() {
  _signInHint->setVisible(!accountId());
  _refresh->setEnabled(!_status.loading);
  _progress->setVisible(_status.loading);
  showOptional(_errorLabel, _status.error);
  _membership->setVisible(_commerce.has_value());
  // The "purchases closed" note appears only once commerce has loaded and its channel list is
  // empty.
  _closed->setVisible(_commerce && (*_commerce)["channels"].toArray().isEmpty());
}
