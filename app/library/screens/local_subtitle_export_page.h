#pragma once

#include <qcoro/qcorotask.h>

#include "ui/lifetime.h"

#include <QString>
#include <QWidget>
#include <optional>

#include "library/local_subtitle_export.h"
#include "library/local_media.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// Writes the cues of one item, as corrected on the study screen, to a new SRT file (through the
// file selection plug-in's save dialog) or to the clipboard. The item is taken as it was when the
// screen opened; nothing is stored and the imported subtitle files stay as they are.
class LocalSubtitleExportPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int previewLimit = 3000;  // UTF-16 code units

  explicit LocalSubtitleExportPage(LocalMediaItem item, QWidget* parent = nullptr);

 private:
  LocalSubtitleExport currentExport() const;
  void render();
  OwnedTask<> save();
  void copy();

  LocalMediaItem _item;
  LocalSubtitleExportKind _kind = LocalSubtitleExportKind::original;
  bool _applyOffset = true;
  bool _saving = false;
  std::optional<QString> _notice;

  QComboBox* _kindField;
  QCheckBox* _offsetSwitch;
  QLabel* _summary;
  QPushButton* _saveButton;
  QPushButton* _copyButton;
  QLabel* _noticeLabel;
  QLabel* _preview;
};
