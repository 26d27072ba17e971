#pragma once

// The record readers' shared key and text rules, and the index reader the store uses.

#include <QByteArray>
#include <QStringView>
#include <optional>

#include "base/files.h"
#include "library/local_media.h"

namespace local_media_detail {

bool isBlank(QStringView text);
// A sentence index: an integer in decimal digits, optionally signed, naming one of `count` cues.
std::optional<int> indexKey(QStringView key, qsizetype count);
// Four digits, "-", two digits, "-", two digits; the date itself is not checked.
bool isDayKey(QStringView key);

// readLocalMediaIndex, read in place when the read keeps simdjson's padding after its bytes, else
// from a padded copy.
LocalMediaIndexRecords readLocalMediaIndexInPlace(const PaddedRead& read);
// readLocalMediaIndex with its items read in `parts` runs on threads of their own (1: in one run on
// this thread), whatever the document's size.
LocalMediaIndexRecords readLocalMediaIndexInParts(QByteArrayView utf8, int parts);
// How many indexes this thread read in parts from their outline in the store's own layout.
qint64 localMediaIndexOutlinedReads();

}  // namespace local_media_detail
