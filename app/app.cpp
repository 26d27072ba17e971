/*
 * Creates the application root inside a view and fills it edge to edge.
 */
#include "app.h"

#include <QVBoxLayout>

MirevaleApp::MirevaleApp(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mirevale-root"));
}

MirevaleApp* MirevaleApp::mount(QWidget* view) {
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  // The view owns the root through Qt parenting.
  auto* root = new MirevaleApp(view);
  layout->addWidget(root);
  return root;
}
