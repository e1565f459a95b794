/*
 * Lets libplist parse the bytes into a node tree, then copies the entries of the root dictionary
 * into a Document. Nested containers, numbers and other values keep their key but no content. The
 * tree lives until the function returns, and nothing in the Document points into it.
 */
#include "platform/PropertyListReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace dozi {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

Error unreadable()
{
    return Error::named(QStringLiteral("Dozi.PropertyListReader"), 1,
                        QStringLiteral("The property list could not be read."));
}

} // namespace

Result<PropertyListReader::Document> PropertyListReader::read(QByteArrayView bytes)
{
    // libplist takes a 32-bit length, so a larger size would wrap and only part of the bytes would
    // be parsed.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return unreadable();
    plist_t parsed = nullptr;
    // Version 2.2 reports a failure only by leaving the result empty.
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &parsed);
    if (!parsed)
        return unreadable();
    const std::unique_ptr<void, PlistFree> root(parsed);

    Document document;
    // A valid list with another root is a success with isDictionary false, not an error.
    if (plist_get_node_type(parsed) != PLIST_DICT)
        return document;
    document.isDictionary = true;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(parsed, &iterator);
    if (!iterator)
        return document;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(parsed, iterator, &key, &value);
        // A null value marks the end. The key is a copy to free here, while the value still
        // belongs to the root.
        if (!value) {
            std::free(key);
            break;
        }
        Value entry;
        if (plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            entry.isString = text != nullptr;
            if (text)
                entry.string = QByteArray(text, qsizetype(length));
        }
        document.entries.emplace_back(QByteArray(key ? key : ""), std::move(entry));
        std::free(key);
    }
    std::free(iterator);
    return document;
}

} // namespace dozi
