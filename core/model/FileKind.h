#pragma once

#include "common/JsonRecord.h"

#include <QString>
#include <QUrl>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace dozi {

// The category of an item: decides its kind section, icon and shelf. Used like an
// enumeration (`FileKind::image`, switch, ==) and carries its classification, title and
// symbol. The cases are in display order.
class FileKind {
public:
    enum Value : int { folder, image, document, video, audio, archive, installer, other };

    constexpr FileKind() = default;
    constexpr FileKind(Value value) : value_(value) {}
    // For the record encoding's generic case lookup (index in declaration order).
    constexpr explicit FileKind(std::size_t index) : value_(static_cast<Value>(index)) {}

    constexpr operator Value() const { return value_; }
    constexpr Value value() const { return value_; }

    // First rule that applies: a real folder; an archive or installer extension; else the
    // type the extension names, by conformance (image, video, audio, document), or other.
    // Looks at the name only; the item is never opened or followed.
    static FileKind classify(const QUrl& url, bool isDirectory, bool isPackage);
    // The same from the item's name, for callers that have no URL at hand.
    static FileKind classify(QStringView name, bool isDirectory, bool isPackage);

    QString title() const;
    QString symbol() const;

    QString rawValue() const;
    static std::optional<FileKind> fromRawValue(const QString& raw);
    static std::vector<FileKind> allCases();

private:
    Value value_ = other;
};

template <>
struct EnumNames<FileKind> {
    static constexpr std::array<const char*, 8> names{"folder", "image",   "document",  "video",
                                                      "audio",  "archive", "installer", "other"};
};

inline size_t qHash(FileKind kind, size_t hash = 0) noexcept
{
    return hash ^ (static_cast<size_t>(kind.value()) * 0x9E3779B97F4A7C15ull);
}

} // namespace dozi
