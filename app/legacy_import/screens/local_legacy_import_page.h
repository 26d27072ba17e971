#pragma once

#include <qcoro/qcorotask.h>

#include "ui/lifetime.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "legacy_import/local_legacy_importer.h"
#include "plugins/file_selector.h"
#include "ui/navigator.h"

class LocalMediaStore;
class QAbstractItemModel;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeView;
class Card;
class LegacyMediaModel;

// "迁入旧版本地媒体": previews the previous version's library from the database the user picks
// (optionally with the folder its media were moved to) and imports the chosen media into
// `store`. Closes with true from its back buttons once an import has completed; the platform's
// back action gives no result and is refused while an action runs.
class LocalLegacyImportPage : public QWidget, public BackGuard {
  Q_OBJECT
 public:
  // Media rows carry "legacy-media-<key>" in this role.
  static constexpr int rowKeyRole = Qt::UserRole + 1;

  explicit LocalLegacyImportPage(LocalMediaStore& store, QWidget* parent = nullptr);
  ~LocalLegacyImportPage() override;
  LocalMediaStore& store() const { return _store; }

  QCoro::Task<bool> mayLeave() override;

  // The media rows (one per previewed media, its details as children).
  QAbstractItemModel* mediaModel() const;
  bool busy() const { return _busy; }

 signals:
  // The status text shown under the progress bar changed (empty: none).
  void statusChanged(const QString& status);

 private:
  OwnedTask<> chooseDatabase();
  OwnedTask<> chooseMediaDirectory();
  // Shows a dialog; a chosen path is applied and a new preview read. Cancelled: nothing changes.
  OwnedTask<> chooseAndPreview(QWidget* used, std::function<QCoro::Task<FileSelectorResult>()> open,
                               std::function<void(const QString&)> apply);
  OwnedTask<> rereadPreview();
  OwnedTask<> runPreview();
  OwnedTask<> importSelected();
  // What the learner goes on with after a preview; null after a failed one.
  QWidget* afterPreview() const;
  // Gives the focus to `next`, else to `used` (the button that ran the action), and shows it.
  void focusAfterAction(QWidget* next, QWidget* used);
  void setStatus(std::optional<QString> status);
  void close();
  void render();
  LocalLegacyImporter& importer();

  LocalMediaStore& _store;
  std::unique_ptr<LocalLegacyImporter> _importer;
  std::optional<QString> _databasePath;
  std::optional<QString> _mediaDirectory;
  std::optional<QString> _error;
  std::optional<QString> _status;
  std::optional<LegacyImportPreview> _preview;
  std::optional<LegacyImportResult> _result;
  QSet<QString> _selectedKeys;
  bool _busy = false;
  // Set when an import completes, also after the screen is gone.
  std::shared_ptr<bool> _changed = std::make_shared<bool>(false);

  QToolButton* _back;
  QPushButton* _chooseDatabaseButton;
  QPushButton* _relocateButton;
  QPushButton* _rereadButton;
  QLabel* _databaseLabel;
  QLabel* _mediaDirectoryLabel;
  QProgressBar* _progress;
  QLabel* _statusLabel;
  QLabel* _errorLabel;
  Card* _resultCard;
  QLabel* _resultLabel;
  QPlainTextEdit* _resultErrors;
  QLabel* _resultHint;
  QWidget* _previewPanel;
  QLabel* _summary;
  QLabel* _recordsLine;
  QLabel* _missingHint;
  QTreeView* _mediaView;
  LegacyMediaModel* _model;
  QPlainTextEdit* _previewNotes;
  QLabel* _emptyText;
  QPushButton* _confirmButton;
  QPushButton* _closeButton;
};
