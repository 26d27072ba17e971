#pragma once

// Occupies every thread of the global pool, so work handed to a worker stays pending until
// release(): a small file is otherwise often read before its caller suspends, and a test that
// looks at a state "while the read runs" would race the worker.

#include <QSemaphore>
#include <QThreadPool>

class WorkerPoolGate {
 public:
  WorkerPoolGate() : _threads(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < _threads; ++i) {
      QThreadPool::globalInstance()->start([this] {
        _started.release();
        _open.acquire();
        _left.release();
      });
    }
    _started.acquire(_threads);
  }
  // Waits until every blocker has left: a semaphore destroyed while a woken thread is still
  // inside acquire() can keep that pool thread blocked, and the next gate would never fill.
  ~WorkerPoolGate() {
    release();
    _left.acquire(_threads);
  }
  void release() {
    if (_released) return;
    _released = true;
    _open.release(_threads);
  }

 private:
  const int _threads;
  bool _released = false;
  QSemaphore _started;
  QSemaphore _open;
  QSemaphore _left;
};
