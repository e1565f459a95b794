/*
 * Turns one item's fingerprint into a JSON record and back, and lets equal texts use the same
 * storage. Kind texts from callers and from stored records both pass through knownKind, which
 * gives out one static text for each of the three known kinds. shareTextsWith does the same for
 * two existing fingerprints, and hasSameContent compares only what a copy keeps.
 */
#include "operations/FileFingerprint.h"

namespace dozi {

namespace {

// The two arrays run in parallel: entry i of one must stay the kind of entry i of the other. The
// pointer is to static storage, so it stays valid; it is null for any other kind.
const PackedText* knownKind(QLatin1StringView kind)
{
    static const PackedText known[] = {PackedText(QLatin1StringView("file")),
                                       PackedText(QLatin1StringView("directory")),
                                       PackedText(QLatin1StringView("symbolicLink"))};
    static const QLatin1StringView names[] = {QLatin1StringView("file"), QLatin1StringView("directory"),
                                              QLatin1StringView("symbolicLink")};
    for (size_t i = 0; i < std::size(names); ++i)
        if (names[i] == kind)
            return &known[i];
    return nullptr;
}

} // namespace

PackedText FileFingerprint::kindText(QLatin1StringView kind)
{
    const PackedText* known = knownKind(kind);
    return known ? *known : PackedText(kind);
}

PackedText FileFingerprint::kindText(const QString& kind)
{
    // "symbolicLink", the longest known kind, has 12 characters, so longer text skips the
    // conversion. Text outside ASCII is kept from toLatin1, which cannot represent every
    // character.
    if (kind.size() <= 12) {
        bool latin1 = true;
        for (const QChar c : kind)
            latin1 = latin1 && c.unicode() < 0x80;
        if (latin1) {
            const QByteArray bytes = kind.toLatin1();
            if (const PackedText* known = knownKind(QLatin1StringView(bytes)))
                return *known;
        }
    }
    return PackedText(kind);
}

void FileFingerprint::shareTextsWith(const FileFingerprint& other)
{
    const auto share = [](PackedText& text, const PackedText& same) {
        // Storage already shared needs no comparison. Only equal text is replaced, so the
        // fingerprint's value never changes.
        if (!text.isSharedWith(same) && text == same)
            text = same;
    };
    share(identity, other.identity);
    share(contentDigest, other.contentDigest);
    share(stateDigest, other.stateDigest);
    share(metadataDigest, other.metadataDigest);
    share(kind, other.kind);
}

bool FileFingerprint::hasSameContent(const FileFingerprint& other) const
{
    // The walk starts with an empty relative path, so the item's own name is not in the digest and
    // a copy under another name still matches.
    return kind == other.kind && byteCount == other.byteCount && contentDigest == other.contentDigest;
}

QJsonObject FileFingerprint::toJson() const
{
    JsonWriter w;
    w.put("identity", identity.toString());
    w.put("contentDigest", contentDigest.toString());
    w.put("stateDigest", stateDigest.toString());
    w.put("metadataDigest", metadataDigest.toString());
    w.put("byteCount", byteCount);
    w.put("kind", kind.toString());
    w.keep(unknownFields);
    return w.object();
}

Result<FileFingerprint> FileFingerprint::fromJson(const QJsonValue& value)
{
    JsonReader r(value);
    FileFingerprint f;
    f.identity = r.string("identity");
    f.contentDigest = r.string("contentDigest");
    f.stateDigest = r.string("stateDigest");
    f.metadataDigest = r.string("metadataDigest");
    f.byteCount = r.int64("byteCount");
    f.kind = kindText(r.string("kind"));
    // Checked once after the six reads, so a record with a bad field yields the error, not a
    // half-filled fingerprint.
    if (!r.ok())
        return r.error();
    f.unknownFields = r.unknownFields();
    return f;
}

} // namespace dozi
