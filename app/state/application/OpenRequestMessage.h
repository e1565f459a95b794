#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QStringList>

namespace dozi {

// What a second `dozi` sends the running one: "DOZI1", a 32-bit count, then per argument a
// 32-bit length and its UTF-8 bytes (big-endian numbers). Both sides hold the same limits, so
// a message from anyone else on the machine is bounded before it is read.
struct OpenRequestMessage {
    static constexpr int maxArguments = 256;
    static constexpr qsizetype maxArgumentBytes = 16 * 1024;
    static constexpr qsizetype maxMessageBytes = 1024 * 1024;
    static inline const QByteArray magic = QByteArrayLiteral("DOZI1");
    static inline const QByteArray answer = QByteArrayLiteral("OK");

    enum class State { incomplete, complete, malformed };
    struct Decoded {
        State state = State::incomplete;
        QStringList arguments;
    };

    // The message for these arguments, or why it cannot be sent.
    static Result<QByteArray> encode(const QStringList& arguments);
    // Reads what arrived so far: more is needed, a whole message (nothing may follow it), or
    // a message that breaks the format or its limits.
    static Decoded decode(const QByteArray& received);

    // A command-line argument as the running instance takes it: a URL as it stands, a path
    // (relative ones against `workingFolder`) as a file URL whose bytes that are not UTF-8 stay
    // percent-encoded. `exists` tells whether a relative name is an item, so a file named
    // like "a:b" is still a path.
    static QString argumentURL(const QByteArray& argument, const QByteArray& workingFolder, bool existsAsPath);
};

} // namespace dozi
