#pragma once

#include "common/Sha256.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace dozi {

// The content identity digest of one file: SHA-256 over a fixed domain text, the data fork's
// length and bytes, then a second domain text and the resource fork's length and bytes. Both
// lengths are in the stream, so two files share a digest exactly when both forks are equal.
// The bytes may come in blocks of any size; the result is the same.
class ContentIdentityStream {
public:
    ContentIdentityStream() = default;

    // Rows 1 and 2: the domain text and the data fork's length.
    void start(quint64 dataLength);
    // Row 3, in order.
    void data(QByteArrayView bytes);
    // Rows 4 and 5: the fork's domain text and length.
    void startFork(quint64 forkLength);
    // Row 6, in order.
    void fork(QByteArrayView bytes);
    // The digest as 64 lower-case hexadecimal digits; nothing when the bytes fed differ from a
    // declared length, or a step came out of order.
    std::optional<QString> finish();

private:
    enum class Stage { idle, data, fork, finished };

    Sha256 sha_;
    Stage stage_ = Stage::idle;
    quint64 declared_ = 0;
    quint64 fed_ = 0;
    bool refused_ = false;
};

} // namespace dozi
