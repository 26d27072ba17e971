#pragma once

#include <QWidget>

// The local media library. Embedded it is the home shell's destination "本地媒体" (the shell
// shows no top bar over it); otherwise a pushed page with its own bar (from the sign-in screen
// and the tools index). Its content arrives with the local media library.
class LocalMediaLibraryPage : public QWidget {
  Q_OBJECT
 public:
  explicit LocalMediaLibraryPage(bool embedded, QWidget* parent = nullptr);
  bool embedded() const { return _embedded; }

 private:
  bool _embedded;
};
