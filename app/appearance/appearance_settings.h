#pragma once

// The layout the whole application is drawn in, and where it is kept ("appearance.json" in the
// application support directory).

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "base/async.h"
#include "base/clock.h"
#include "appearance/local_media_layout.h"
#include "base/lifetime.h"

// Reads and writes the stored layout; failures are exceptions.
class AppearanceStore {
 public:
  virtual ~AppearanceStore() = default;
  virtual QCoro::Task<LocalMediaLayout> read() = 0;
  virtual QCoro::Task<void> write(LocalMediaLayout layout) = 0;
};

// {"version": 1, "layout": "classic" | "cards"} in "<support>/appearance.json".
class FileAppearanceStore : public AppearanceStore {
 public:
  static constexpr qint64 maxFileBytes = 8192;

  explicit FileAppearanceStore(DirectoryProvider directory);

  // No file gives classic, and so does a layout value it does not know. Fails with a
  // FormatException for a file over 8,192 bytes ("样式配置过大") or one that is not an object of
  // version 1 ("样式配置无效"), and with the parser's or the file system's error otherwise.
  QCoro::Task<LocalMediaLayout> read() override;
  // Replaces the file only once the new content is on disk.
  QCoro::Task<void> write(LocalMediaLayout layout) override;

 private:
  DirectoryProvider _directory;
};

// The user's choice of layout. A selection takes effect at once and is then saved; failures of
// the read or of a save never reach the callers, they leave `errorText` set.
class AppearanceSettings : public QObject {
  Q_OBJECT
 public:
  // Over the real application support directory.
  explicit AppearanceSettings(QObject* parent = nullptr);
  explicit AppearanceSettings(DirectoryProvider directory, QObject* parent = nullptr);
  explicit AppearanceSettings(std::shared_ptr<AppearanceStore> store, QObject* parent = nullptr);
  ~AppearanceSettings() override;

  LocalMediaLayout layout() const { return _layout; }
  // True while the stored layout is being read.
  bool loading() const { return _loading; }
  // Writes queued or running.
  int pendingSaves() const { return _pendingSaves; }
  // The text of the last failed read or save; null when there is none.
  const QString& errorText() const { return _errorText; }

  // Reads the stored layout once per run; every call awaits that one read. Never fails.
  QCoro::Task<void> load();

  // Switches to `layout` at once, then writes it after every earlier write has ended. True when
  // it was saved. Selecting the current layout writes it again.
  QCoro::Task<bool> selectLayout(LocalMediaLayout layout);

  static const QString& readFailedText();
  static const QString& saveFailedText();

 signals:
  void changed();

 private:
  OwnedTask<> restore(SharedFuture<void> done);

  std::shared_ptr<AppearanceStore> _store;
  LocalMediaLayout _layout = LocalMediaLayout::classic;
  bool _loading = false;
  int _pendingSaves = 0;
  // Raised by every selection: a read or write result applies only while it still has the value
  // noted when that work began.
  int _selection = 0;
  QString _errorText;
  std::optional<SharedFuture<void>> _loaded;
  SerialQueue _writes;
};
