#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>


namespace dozi {

// How planning and execution compare and split paths.
class PathKeys {
public:
    PathKeys() = delete;

    // The form in which destinations are compared for name clashes: the path in Unicode
    // canonical composition (NFC), then lowercased. A path that is not valid UTF-8 is
    // compared by its exact bytes.
    static QString destinationKey(const QUrl& url);

    // The destinations a plan has reserved, compared by destinationKey. Each key is kept as
    // the first 16 bytes of its SHA-256 rather than as its text: a plan of 200,000 items
    // would otherwise hold as many path texts until it is made. Two different keys share
    // those bytes with odds of 2^-128 a pair.
    class Reserved {
    public:
        void insert(const QUrl& url) { digests_.insert(digestOf(url)); }
        bool contains(const QUrl& url) const { return digests_.contains(digestOf(url)); }

    private:
        struct Digest {
            quint64 high = 0;
            quint64 low = 0;
            friend bool operator==(const Digest&, const Digest&) = default;
            friend size_t qHash(const Digest& digest, size_t seed) noexcept { return size_t(digest.low) ^ seed; }
        };
        static Digest digestOf(const QUrl& url);
        QSet<Digest> digests_;
    };

    // Two paths name the same text under canonical equivalence, letter case counting.
    static bool canonicallyEqual(const QUrl& a, const QUrl& b);
    // A key equal for two paths exactly when canonicallyEqual holds for them.
    static QString canonicalKey(const QUrl& url);

    // A name's extension by the usual rules: the text after the last "." unless that dot
    // starts the name or ends it ("a.tar.gz" -> "gz", ".profile" -> none).
    static QByteArray extension(const QByteArray& name);
    // The name without ".extension" when it has one, else the whole name.
    static QByteArray baseName(const QByteArray& name);

    // Whether `destination`, a different spelling of `source` under the destination key,
    // reaches the source item itself the way a case-insensitive folder resolves another
    // spelling: the same identity, and no entry of that exact name in the folder. Hard links
    // whose names differ only in case are two entries and do not count.
    static bool namesItemItself(const QUrl& destination, const QString& sourceIdentity);

    // Tests only: this kernel folds no case, so a test stands in for a case-insensitive
    // folder by answering namesItemItself itself while the object lives.
    class ScopedCaseRule {
    public:
        using Rule = bool (*)(const QUrl& destination, const QString& sourceIdentity);
        explicit ScopedCaseRule(Rule rule);
        ~ScopedCaseRule();
        ScopedCaseRule(const ScopedCaseRule&) = delete;
        ScopedCaseRule& operator=(const ScopedCaseRule&) = delete;

    private:
        Rule previous_;
    };
};

} // namespace dozi
