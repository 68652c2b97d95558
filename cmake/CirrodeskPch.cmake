# One precompiled header for the whole tree. It is built once, by
# cirrodesk_core, and every other target reuses it. It holds only headers that
# every target can see (Qt Core, QCoro's task, the json forward header and the
# standard library), so that it stays valid for all of them: GCC rejects a
# precompiled header when a macro it depends on differs, which is why targets
# must not add definitions that Qt's headers look at (per-target values go into
# generated headers instead). The list names headers, not a file of ours, so
# that the generated header is the same in every clone and ccache can share it.
#
# Larger headers do not pay here: a unity batch parses each header once
# anyway, and most of a batch's time is instantiation and code generation.
# Headers of their own for the widget code (this list plus Qt Widgets and the
# full json header) and for the tests (plus GoogleTest, Qt Test and Qt
# Network) left the ui library's compile time as it was (264 s of CPU without
# them, 261 s with them including the header itself) and made the ui tests'
# slower (193 s, then 203 s plus 18 s for the header): GCC loads a
# precompiled header into its collected heap, which each collection walks.
set(CIRRODESK_PCH_HEADERS
  <QtCore/QByteArray>
  <QtCore/QCoreApplication>
  <QtCore/QDateTime>
  <QtCore/QDebug>
  <QtCore/QDir>
  <QtCore/QElapsedTimer>
  <QtCore/QFile>
  <QtCore/QFileInfo>
  <QtCore/QHash>
  <QtCore/QList>
  <QtCore/QMap>
  <QtCore/QObject>
  <QtCore/QPointer>
  <QtCore/QRegularExpression>
  <QtCore/QSet>
  <QtCore/QString>
  <QtCore/QStringList>
  <QtCore/QTimer>
  <QtCore/QUrl>
  <QtCore/QVariant>
  <qcoro/qcorotask.h>
  <nlohmann/json_fwd.hpp>
  <algorithm>
  <chrono>
  <functional>
  <memory>
  <optional>
  <stdexcept>
  <string>
  <utility>
  <vector>)

set(CIRRODESK_PCH_OWNER cirrodesk_core)

function(cirrodesk_use_pch target)
  if(target STREQUAL CIRRODESK_PCH_OWNER)
    target_precompile_headers(${target} PRIVATE ${CIRRODESK_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM ${CIRRODESK_PCH_OWNER})
  endif()
endfunction()
