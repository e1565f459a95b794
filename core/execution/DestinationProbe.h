#pragma once

#include "operations/OperationFiles.h"

#include <QByteArray>
#include <QUrl>

namespace dozi {

// What a folder's file system can hold, found by trying: a hidden probe file is made in the
// folder, its metadata set and read back, a link and names with the characters other systems
// refuse tried beside it, and everything removed again. Never guessed from the file system's
// type name. A folder where nothing can be made reports that it keeps everything, and the
// operation then finds out at its own items.
struct DestinationProbe {
    OperationFiles::KeptMetadata kept;
    bool keepsSymbolicLinks = true;
    bool foldsCase = false;          // "A" and "a" name one item
    bool foldsNormalization = false; // NFC and NFD spellings name one item
    QByteArray refusedCharacters;    // of \ " * : < > ? |
    long nameLimit = 255;            // bytes in one name (fpathconf _PC_NAME_MAX)

    static DestinationProbe of(const QUrl& folder);
    // Only the name length limit, which needs no probe.
    static long nameLimitOf(const QUrl& folder);
};

} // namespace dozi
