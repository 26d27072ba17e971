#pragma once

// A FileSelector for tests, published as the file selection plug-in's service while it lives.
// Answers are given ahead (queued) or later (answer()), and every call is logged. An answer
// arrives on a later turn of the event loop, as a real dialog's does.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "plugins/file_selector.h"

class FakeFileSelector : public FileSelector {
 public:
  struct Call {
    QString kind;  // "openFiles", "chooseDirectory" or "saveLocation"
    QList<FileTypeGroup> groups;
    bool multiple = false;
    QString confirmLabel;
    QString suggestedName;
  };

  // Publishes itself under plugin_names::fileSelector; the destructor removes it and cancels every
  // call still open.
  FakeFileSelector();
  ~FakeFileSelector() override;
  FakeFileSelector(const FakeFileSelector&) = delete;
  FakeFileSelector& operator=(const FakeFileSelector&) = delete;

  QCoro::Task<FileSelectorResult> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
  QCoro::Task<FileSelectorResult> chooseDirectory(QString confirmLabel) override;
  QCoro::Task<FileSelectorResult> saveLocation(QList<FileTypeGroup> groups, QString suggestedName) override;

  // Answers for the next calls, in order.
  void queue(FileSelectorResult result);
  void queuePaths(QStringList paths) { queue(FileSelectorResult::chosen(std::move(paths))); }
  void queueCancel() { queue(FileSelectorResult::cancelled()); }
  void queueFailure(QString error) { queue(FileSelectorResult::failed(std::move(error))); }

  // Completes the oldest call that is still open (one made while nothing was queued); false
  // when none is open.
  bool answer(FileSelectorResult result);
  int openCalls() const;

  const QList<Call>& calls() const;

  struct State;

 private:
  QCoro::Task<FileSelectorResult> call(Call call);

  std::shared_ptr<State> _state;
};
