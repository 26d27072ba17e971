#pragma once

// A plug-in that needs a heavy library (libmpv, Qt's OpenGL widgets) keeps it in a module of its
// own beside the plug-in and loads that module on first use, so the program starts without it.

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QString>

#ifndef Q_OS_WIN
#include <dlfcn.h>
#endif

namespace plugin_modules {

// The folder of the library this header is compiled into (a plug-in), else the program's.
static QString ownFolder() {
#ifndef Q_OS_WIN
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) != 0 && info.dli_fname != nullptr)
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
#endif
  return QCoreApplication::applicationDirPath();
}

// Loads `fileName` from beside the plug-in, by full path, and resolves its entry point `symbol`,
// a function taking nothing and returning `T*`. Null with `error` set when either fails; the
// module is never unloaded.
template <class T>
T* loadModule(const char* fileName, const char* symbol, QString* error) {
  QLibrary library(ownFolder() + QLatin1Char('/') + QString::fromUtf8(fileName));
  using Entry = T* (*)();
  auto entry = library.load() ? reinterpret_cast<Entry>(library.resolve(symbol)) : nullptr;
  T* loaded = entry ? entry() : nullptr;
  if (!loaded && error) *error = library.errorString();
  return loaded;
}

// A module loaded on the first get(); a module that fails to load is not tried again, and every
// later get() gives the same reason.
template <class T>
class LazyModule {
 public:
  LazyModule(const char* fileName, const char* symbol) : _fileName(fileName), _symbol(symbol) {}

  // Null with `reason` set when the module cannot be loaded.
  T* get(QString* reason = nullptr) {
    if (!_loaded && !_tried) {
      _tried = true;
      _loaded = loadModule<T>(_fileName, _symbol, &_reason);
    }
    if (!_loaded && reason) *reason = _reason;
    return _loaded;
  }
  // Loaded already (get() gave a module).
  T* loaded() const { return _loaded; }

 private:
  const char* _fileName;
  const char* _symbol;
  T* _loaded = nullptr;
  bool _tried = false;
  QString _reason;
};

}  // namespace plugin_modules
