# Precompiled headers for the sources that include the same heavy headers again and again: Qt,
# QCoro and, in the tests, GoogleTest. Only headers from outside the project go in, so editing a
# header of ours never rebuilds more than before. A target whose compile definitions match
# another's reuses that one's header (clang refuses a header built with other definitions).
#
# They are for builds without a compiler cache (a fresh machine, CI): where ccache is in use, its
# hits beat them, and a header every source includes would keep it from hitting.
if(CCACHE_PROGRAM AND NOT "$ENV{CCACHE_DISABLE}")
  set(mirevale_pch_default OFF)
else()
  set(mirevale_pch_default ON)
endif()
option(MIREVALE_PRECOMPILED_HEADERS "Precompile Qt, QCoro and GoogleTest headers" ${mirevale_pch_default})

set(MIREVALE_PCH_QT
  <algorithm> <chrono> <functional> <memory> <optional> <utility> <vector>
  <QApplication> <QByteArray> <QComboBox> <QDateTime> <QDir> <QFile> <QHBoxLayout> <QHash>
  <QLabel> <QLineEdit> <QList> <QObject> <QPainter> <QPlainTextEdit> <QPointer> <QProgressBar>
  <QPushButton> <QScrollArea> <QSet> <QString> <QStringList> <QTimer> <QToolButton>
  <QVBoxLayout> <QWidget>
  <qcoro/qcorotask.h>)
set(MIREVALE_PCH_TESTS ${MIREVALE_PCH_QT} <QTest> <QTemporaryDir> <gtest/gtest.h>)

# mirevale_precompile(<target> <header list variable>): the target builds its own header.
function(mirevale_precompile target headers)
  if(MIREVALE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${${headers}})
  endif()
endfunction()

# mirevale_precompile_from(<target> <from>): the target reuses <from>'s header.
function(mirevale_precompile_from target from)
  if(MIREVALE_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

