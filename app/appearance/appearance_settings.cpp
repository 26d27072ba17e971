#include "appearance/appearance_settings.h"

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"

namespace {

// Creates the support directory with its parents first, as before every access.
QString appearanceFile(const QString& directory) {
  ensureDirectory(directory);
  return directory + QStringLiteral("/appearance.json");
}

LocalMediaLayout decodeLayout(const CappedRead& file) {
  switch (file.status) {
    case CappedRead::Missing:
      return LocalMediaLayout::classic;
    case CappedRead::TooLarge:
      throw FormatException(QStringLiteral("样式配置过大"));
    case CappedRead::Ok:
      break;
  }
  const JsonValue content = parseJson(file.data);
  // 1.0 is the number 1 too, as for any JSON reader that has a single number type.
  const JsonValue& version = content["version"];
  if (!content.isObject() || !version.isNumber() || version.toDouble() != 1)
    throw FormatException(QStringLiteral("样式配置无效"));
  // An unknown or missing layout is not worth an error: the user just picks again.
  const JsonValue& layout = content["layout"];
  if (!layout.isString()) return LocalMediaLayout::classic;
  return localMediaLayoutFromName(layout.toString()).value_or(LocalMediaLayout::classic);
}

}  // namespace

FileAppearanceStore::FileAppearanceStore(DirectoryProvider directory)
    : _directory(std::move(directory)) {}

QCoro::Task<LocalMediaLayout> FileAppearanceStore::read() {
  // The provider is asked on the caller's thread; everything touching the disk runs on a worker.
  auto work = [directory = _directory()] {
    return decodeLayout(readFileCapped(appearanceFile(directory), maxFileBytes));
  };
  const LocalMediaLayout layout = co_await onWorker(std::move(work));
  co_return layout;
}

QCoro::Task<void> FileAppearanceStore::write(LocalMediaLayout layout) {
  const JsonObject content{{QStringLiteral("version"), 1},
                           {QStringLiteral("layout"), localMediaLayoutName(layout)}};
  auto work = [directory = _directory(), data = toJson(content)] {
    writeFileAtomic(appearanceFile(directory), data);
  };
  co_await onWorker(std::move(work));
}

AppearanceSettings::AppearanceSettings(QObject* parent)
    : AppearanceSettings(applicationSupportDirectory(), parent) {}

AppearanceSettings::AppearanceSettings(DirectoryProvider directory, QObject* parent)
    : AppearanceSettings(std::make_shared<FileAppearanceStore>(std::move(directory)), parent) {}

AppearanceSettings::AppearanceSettings(std::shared_ptr<AppearanceStore> store, QObject* parent)
    : QObject(parent), _store(std::move(store)) {}

AppearanceSettings::~AppearanceSettings() = default;

const QString& AppearanceSettings::readFailedText() {
  static const QString text =
      QStringLiteral("未能读取已保存的样式，暂时使用经典布局。可以重新选择并保存。");
  return text;
}

const QString& AppearanceSettings::saveFailedText() {
  static const QString text =
      QStringLiteral("样式已切换，但保存失败。请检查存储空间后重试；重启后可能恢复原样式。");
  return text;
}

QCoro::Task<void> AppearanceSettings::load() {
  if (!_loaded) {
    _loaded.emplace();
    (void)restore(*_loaded);
  }
  const SharedFuture<void> loaded = *_loaded;
  co_await loaded;
}

OwnedTask<> AppearanceSettings::restore(SharedFuture<void> done) {
  // Completes `done` however this ends, also when the settings are gone meanwhile.
  struct Release {
    SharedFuture<void> future;
    ~Release() { future.complete(); }
  } release{std::move(done)};

  const int selection = _selection;
  _loading = true;
  emit changed();

  std::optional<LocalMediaLayout> stored;
  try {
    auto reading = _store->read();
    stored = co_await std::move(reading);
  } catch (...) {
  }
  if (selection == _selection) {
    if (stored) {
      _layout = *stored;
      _errorText = QString();
    } else {
      _errorText = readFailedText();
    }
  }
  _loading = false;
  emit changed();
}

QCoro::Task<bool> AppearanceSettings::selectLayout(LocalMediaLayout layout) {
  const int selection = ++_selection;
  _layout = layout;
  _errorText = QString();
  ++_pendingSaves;
  emit changed();
  // The answer is the write's, also once the settings are gone; only their state waits for them.
  auto report = whileAlive(this, [this, selection](bool saved) {
    if (selection == _selection) _errorText = saved ? QString() : saveFailedText();
    --_pendingSaves;
    emit changed();
  });

  bool saved = false;
  try {
    auto writing = _writes.run([store = _store, layout] { return store->write(layout); });
    co_await std::move(writing);
    saved = true;
  } catch (...) {
  }
  report(saved);
  co_return saved;
}
