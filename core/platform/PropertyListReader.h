#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>
#include <vector>

namespace dozi {

// Reads property lists, XML or binary (libplist). Only what metadata readers need is kept: is
// the top level a dictionary, and which of its values are strings.
class PropertyListReader {
public:
    struct Value {
        bool isString = false;
        // The string's bytes, taken with their length (an embedded NUL stays in).
        QByteArray string;
    };

    struct Document {
        bool isDictionary = false;
        // The top-level dictionary's entries, keys as UTF-8.
        std::vector<std::pair<QByteArray, Value>> entries;
    };

    // "The property list could not be read." when the bytes are not a property list.
    static Result<Document> read(QByteArrayView bytes);
};

} // namespace dozi
