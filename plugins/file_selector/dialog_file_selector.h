#pragma once

#include <QObject>

#include "plugins/file_selector.h"

// The platform's file dialogs through QFileDialog (the desktop's own dialogs where the platform
// theme offers them). Each dialog is opened with open(), modal to the active window, and the
// call completes when it is answered; a dialog destroyed unanswered (its window closed) counts
// as cancelled.
class DialogFileSelector : public QObject, public FileSelector {
 public:
  explicit DialogFileSelector(QObject* parent = nullptr);

  QCoro::Task<FileSelectorResult> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
  QCoro::Task<FileSelectorResult> chooseDirectory(QString confirmLabel) override;
  QCoro::Task<FileSelectorResult> saveLocation(QList<FileTypeGroup> groups, QString suggestedName) override;
};

// "SRT 字幕 (*.srt)": one name filter per group, as QFileDialog takes them.
QStringList fileDialogNameFilters(const QList<FileTypeGroup>& groups);
