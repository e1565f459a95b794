#pragma once

#include <QStringList>
#include <QUrl>

namespace dozi {

// The folders a review must not be pointed at on this system, beyond the common list: the
// places that hold whole disks or every user's data, the system's own trees, pseudo file
// systems and private stores (mail, keys, sandboxed applications' data).
class ReviewScopeProfile {
public:
    // Whether a review of `root` (standardised) is refused for a user whose home is `home`.
    static bool refused(const QUrl& root, const QUrl& home);
    // The two halves of that test: the places (exact paths and pseudo file systems), and the
    // private stores, which a caller may exempt an explicitly known folder from.
    static bool refusedPlace(const QUrl& root, const QUrl& home);
    static bool inPrivateStore(const QUrl& root, const QUrl& home);

    // Paths refused exactly (folders below them are allowed).
    static QStringList exactPaths(const QUrl& home);
    // Paths refused with everything below them.
    static QStringList privateStores(const QUrl& home);

    // The current user's login name.
    static QString loginName();
};

} // namespace dozi
