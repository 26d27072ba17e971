#pragma once

#include <qcoro/qcorotask.h>

#include "ui/lifetime.h"

#include <QWidget>
#include <vector>

#include "base/clock.h"
#include "library/local_media.h"

class LocalMediaStore;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// "本地学习统计": today's and the total study time of every local item on this device, the
// practice counters of the study screen's current item and of each of its sentences, and the
// study time per day. `item` is the study screen's in-memory item, which may hold changes not
// yet saved; it stands in for its stored version. The store is read once, when the screen is
// first shown; the screen changes nothing.
class LocalMediaHistoryPage : public QWidget {
  Q_OBJECT
 public:
  // The store must outlive the screen (the study screen passes the shared store).
  LocalMediaHistoryPage(LocalMediaStore& store, LocalMediaItem item, Clock clock = systemClock(),
                        QWidget* parent = nullptr);

  LocalMediaStore& store() const { return _store; }
  const LocalMediaItem& item() const { return _item; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One line of the long part of the list, built only when it is about to scroll into view.
  struct Row {
    enum Kind { Entry, Section, Note };
    Kind kind = Entry;
    QString name;  // objectName
    QString title;
    QString subtitle;
    QString trailing;
  };

  OwnedTask<> load();
  void showItems(const QList<LocalMediaItem>& stored);
  void buildMoreRows();
  void buildRows(qsizetype count);

  LocalMediaStore& _store;
  LocalMediaItem _item;
  Clock _clock;
  bool _started = false;

  QStackedWidget* _body;
  QScrollArea* _scroll;
  QWidget* _content = nullptr;
  QVBoxLayout* _column = nullptr;
  std::vector<Row> _rows;
  size_t _builtRows = 0;
};
