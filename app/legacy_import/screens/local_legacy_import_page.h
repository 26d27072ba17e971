#pragma once

#include <QWidget>

class LocalMediaStore;

// "迁入旧版本地媒体": brings the previous version's albums and items into `store`. Pushed by the
// library screen, which reloads when it closes. Its content arrives with the legacy import.
class LocalLegacyImportPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalLegacyImportPage(LocalMediaStore& store, QWidget* parent = nullptr);
  LocalMediaStore& store() const { return _store; }

 private:
  LocalMediaStore& _store;
};
