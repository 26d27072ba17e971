#pragma once

#include <QWidget>
#include <functional>

#include "library/local_media.h"
#include "appearance/local_media_layout.h"

class LocalMediaStore;

// The study screen of one local item, pushed by the library screen. `onLayoutChanged` reports a
// layout chosen here so the library follows it. Its content arrives with the study screen.
class LocalMediaLearningPage : public QWidget {
  Q_OBJECT
 public:
  LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                         std::function<void(LocalMediaLayout)> onLayoutChanged, QWidget* parent = nullptr);
  const LocalMediaItem& item() const { return _item; }
  LocalMediaStore& store() const { return _store; }
  LocalMediaLayout layout() const { return _layout; }

 private:
  LocalMediaItem _item;
  LocalMediaStore& _store;
  LocalMediaLayout _layout;
  std::function<void(LocalMediaLayout)> _onLayoutChanged;
};
