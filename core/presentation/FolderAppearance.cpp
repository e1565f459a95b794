#include "presentation/FolderAppearance.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"

#include <QHash>
#include <QHashFunctions>

namespace dozi {

namespace {

// Both tables at once: each name with its colour and its default symbol (either may be
// missing). The tables are not aligned: "docs" has the documents symbol but stays teal.
struct NameRow {
    const char* name;
    const char* colour;
    const char* symbol;
};

constexpr NameRow nameRows[] = {
    {"documents", "sapphire", "doc.text"},
    {"document", nullptr, "doc.text"},
    {"docs", nullptr, "doc.text"},
    {"pictures", "saffron", "photo"},
    {"images", "saffron", "photo"},
    {"photos", "saffron", "photo"},
    {"movies", "coral", "film"},
    {"videos", "coral", "film"},
    {"music", "coral", "music.note"},
    {"audio", nullptr, "music.note"},
    {"archives", "plum", "archivebox"},
    {"archive", "plum", "archivebox"},
    {"applications", "graphite", "app"},
    {"library", "graphite", "books.vertical"},
    {"system", "graphite", "gearshape"},
    {"design", nullptr, "pencil.and.outline"},
    {"designs", nullptr, "pencil.and.outline"},
    {"artwork", nullptr, "pencil.and.outline"},
    {"creative", nullptr, "pencil.and.outline"},
    {"downloads", nullptr, "arrow.down.circle"},
    {"download", nullptr, "arrow.down.circle"},
    {"desktop", nullptr, "display"},
    {"projects", nullptr, "chevron.left.forwardslash.chevron.right"},
    {"code", nullptr, "chevron.left.forwardslash.chevron.right"},
    {"development", nullptr, "chevron.left.forwardslash.chevron.right"},
    {"developer", nullptr, "chevron.left.forwardslash.chevron.right"},
    {"screenshots", nullptr, "camera.viewfinder"},
    {"screen shots", nullptr, "camera.viewfinder"},
};
constexpr qsizetype longestName = 12;

// The rows' texts as shared strings, so that an appearance costs no allocation.
struct NameTexts {
    QString teal = QStringLiteral("teal");
    QHash<const char*, QString> texts;

    NameTexts()
    {
        for (const NameRow& row : nameRows) {
            for (const char* text : {row.colour, row.symbol}) {
                if (text)
                    texts.insert(text, QString::fromLatin1(text));
            }
        }
    }
    static const NameTexts& shared()
    {
        static const NameTexts instance;
        return instance;
    }
};

const NameRow* findRow(QLatin1StringView lowered)
{
    for (const NameRow& row : nameRows) {
        if (QLatin1StringView(row.name) == lowered)
            return &row;
    }
    return nullptr;
}

// The table row of a name, case ignored (Unicode lower-casing).
const NameRow* rowForName(QStringView name)
{
    if (name.size() > longestName * 2)
        return nullptr;
    char buffer[longestName];
    bool ascii = name.size() <= longestName;
    for (qsizetype i = 0; ascii && i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80)
            ascii = false;
        else
            buffer[i] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    if (ascii)
        return findRow(QLatin1StringView(buffer, name.size()));
    // Some characters lower-case to ASCII (the Kelvin sign, for one).
    const QString lowered = name.toString().toLower();
    if (lowered.size() > longestName)
        return nullptr;
    const QByteArray latin = lowered.toLatin1();
    return lowered == QLatin1StringView(latin) ? findRow(QLatin1StringView(latin)) : nullptr;
}

} // namespace

FolderAppearance::FolderAppearance() : color(NameTexts::shared().teal) {}

FolderAppearance::FolderAppearance(QString color, std::optional<QString> symbol, std::optional<QString> defaultSymbol)
    : color(std::move(color)), symbol(std::move(symbol)), defaultSymbol(std::move(defaultSymbol))
{
}

FolderAppearance FolderAppearance::standard(const QUrl& url) { return standardForName(urlName(standardized(url))); }

FolderAppearance FolderAppearance::standardForName(QStringView name)
{
    FolderAppearance appearance;
    const NameRow* row = rowForName(name);
    if (!row)
        return appearance;
    const NameTexts& texts = NameTexts::shared();
    if (row->colour)
        appearance.color = texts.texts.value(row->colour);
    if (row->symbol)
        appearance.defaultSymbol = texts.texts.value(row->symbol);
    return appearance;
}

QJsonObject FolderAppearance::toJson() const
{
    JsonWriter w;
    w.put("color", color);
    w.put("symbol", symbol);
    w.put("defaultSymbol", defaultSymbol);
    w.keep(unknownFields);
    return w.object();
}

Result<FolderAppearance> FolderAppearance::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FolderAppearance appearance;
    appearance.color = r.string("color");
    appearance.symbol = r.optionalString("symbol");
    appearance.defaultSymbol = r.optionalString("defaultSymbol");
    if (!r.ok())
        return r.error();
    appearance.unknownFields = r.unknownFields();
    return appearance;
}

size_t qHash(const FolderAppearance& a, size_t start) noexcept
{
    return qHashMulti(start, a.color, a.symbol.value_or(QString()), a.symbol.has_value(),
                      a.defaultSymbol.value_or(QString()), a.defaultSymbol.has_value());
}

} // namespace dozi
