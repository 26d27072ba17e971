#pragma once

#include <QToolButton>
#include <functional>

#include "appearance/local_media_layout.h"

// The layout switch of the library and study screens: a menu button ("local-layout-menu") with
// one checkable entry per layout ("local-layout-classic", "local-layout-cards"). Choosing an
// entry reports it, also the current one, so the study screen can refocus its input.
class LocalMediaLayoutMenu : public QToolButton {
  Q_OBJECT
 public:
  LocalMediaLayoutMenu(LocalMediaLayout layout, std::function<void(LocalMediaLayout)> onChanged,
                       QWidget* parent = nullptr);
  LocalMediaLayout layout() const { return _layout; }
  void setLayout(LocalMediaLayout layout);
  void setOnChanged(std::function<void(LocalMediaLayout)> onChanged) { _onChanged = std::move(onChanged); }

 private:
  LocalMediaLayout _layout;
  std::function<void(LocalMediaLayout)> _onChanged;
};
