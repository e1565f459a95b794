/*
 * Refuses a review root by comparing its path with two lists built from the home folder and login
 * name, and by asking PseudoFileSystems. One list matches whole paths only, the other also
 * everything below its entries. Paths are compared as text, so a link is not followed to its
 * target.
 */
#include "platform/ReviewScopeProfile.h"

#include "common/FileUrl.h"
#include "platform/PseudoFileSystems.h"

#include <pwd.h>
#include <unistd.h>

namespace dozi {

namespace {

// Both sides of a comparison go through this, so an accented letter matches whether it is stored
// as one code point or as a letter plus a combining mark.
QString nfc(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QString under(const QUrl& home, const char* relative)
{
    return urlPath(home) + QLatin1Char('/') + QLatin1String(relative);
}

} // namespace

QString ReviewScopeProfile::loginName()
{
    // getpwuid's result lies in static storage that a later call may overwrite, so the name is
    // copied at once.
    if (const struct passwd* user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QStringList ReviewScopeProfile::exactPaths(const QUrl& home)
{
    QStringList paths{QStringLiteral("/home"), QStringLiteral("/media"), QStringLiteral("/mnt"),
                      QStringLiteral("/run/media"), QStringLiteral("/usr"), QStringLiteral("/etc"),
                      QStringLiteral("/var"), QStringLiteral("/opt"), QStringLiteral("/srv"),
                      QStringLiteral("/root"), QStringLiteral("/boot"), under(home, ".local")};
    const QString user = loginName();
    // An empty name would add "/media/" and "/run/media/", which name no user's folder.
    if (!user.isEmpty())
        paths << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    return paths;
}

QStringList ReviewScopeProfile::privateStores(const QUrl& home)
{
    return {under(home, ".thunderbird"), under(home, ".local/share/evolution"), under(home, ".var/app"),
            under(home, "snap"),         under(home, ".ssh"),                   under(home, ".gnupg"),
            under(home, ".local/share/keyrings"), under(home, ".pki")};
}

bool ReviewScopeProfile::refused(const QUrl& root, const QUrl& home)
{
    return refusedPlace(root, home) || inPrivateStore(root, home);
}

bool ReviewScopeProfile::refusedPlace(const QUrl& root, const QUrl& home)
{
    const QString path = nfc(urlPath(root));
    for (const QString& exact : exactPaths(home)) {
        if (path == nfc(exact))
            return true;
    }
    // The root is where a walk starts, with no parent device to compare, so its type is always
    // read.
    return PseudoFileSystems::neverListed(root, true);
}

bool ReviewScopeProfile::inPrivateStore(const QUrl& root, const QUrl& home)
{
    const QString path = nfc(urlPath(root));
    for (const QString& store : privateStores(home)) {
        const QString prefix = nfc(store);
        // The added slash keeps a sibling such as ".ssh-old" from matching ".ssh".
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return true;
    }
    return false;
}

} // namespace dozi
