#pragma once

// The file selection plug-in's service: the platform's dialogs for opening files, choosing a
// directory and choosing where to save. Every call completes when the user answers; nothing
// waits inside a nested event loop. Results are values, not exceptions, so nothing is thrown
// across the library boundary.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One entry of a dialog's file type list: a label and extensions without the dot ("srt").
struct FileTypeGroup {
  QString label;
  QStringList extensions;

  friend bool operator==(const FileTypeGroup&, const FileTypeGroup&) = default;
};

struct FileSelectorResult {
  bool ok = false;                   // false: the dialog could not be shown; `error` says why
  std::optional<QStringList> paths;  // none when the user cancelled; else the chosen paths
  QString error;

  static FileSelectorResult chosen(QStringList paths) { return {true, std::move(paths), {}}; }
  static FileSelectorResult cancelled() { return {true, std::nullopt, {}}; }
  static FileSelectorResult failed(QString error) { return {false, std::nullopt, std::move(error)}; }
};

class FileSelector {
 public:
  // Published with the service; a change that breaks callers gives the interface a new id.
  static constexpr char interfaceId[] = "mirevale.FileSelector/1";

  virtual ~FileSelector() = default;
  // Existing files of the groups' extensions; one file unless `multiple`.
  virtual QCoro::Task<FileSelectorResult> openFiles(QList<FileTypeGroup> groups, bool multiple) = 0;
  // One existing directory; `confirmLabel` is the accepting button's text (empty: the platform's).
  virtual QCoro::Task<FileSelectorResult> chooseDirectory(QString confirmLabel) = 0;
  // One path to write to, proposed as `suggestedName`; an existing file is confirmed by the
  // dialog before it is given.
  virtual QCoro::Task<FileSelectorResult> saveLocation(QList<FileTypeGroup> groups, QString suggestedName) = 0;
};
