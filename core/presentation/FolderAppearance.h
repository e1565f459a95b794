#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

namespace dozi {

// A folder's jewel colour name and the symbol the user chose, with the symbol its name
// suggests. Colour names are plain strings: any name is kept, and drawn as teal when unknown.
struct FolderAppearance {
    // Teal, no symbol, no default symbol.
    FolderAppearance();
    FolderAppearance(QString color, std::optional<QString> symbol, std::optional<QString> defaultSymbol);

    QString color;
    std::optional<QString> symbol;
    std::optional<QString> defaultSymbol;
    // Fields of a later version, written back as they were read.
    QJsonObject unknownFields = {};

    // The colour and default symbol a folder's last path component gives it (whole-name
    // matches, case ignored); the file system is never touched.
    static FolderAppearance standard(const QUrl& url);
    static FolderAppearance standardForName(QStringView name);

    // "color" always; "symbol" and "defaultSymbol" only when present. Reading takes null as
    // absent and refuses an object without "color".
    QJsonObject toJson() const;
    static Result<FolderAppearance> fromJson(const QJsonValue& value);

    // The fields this version knows; a later version's fields make no difference.
    bool operator==(const FolderAppearance& other) const
    {
        return color == other.color && symbol == other.symbol && defaultSymbol == other.defaultSymbol;
    }
};

size_t qHash(const FolderAppearance& appearance, size_t start = 0) noexcept;

} // namespace dozi
