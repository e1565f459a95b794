#pragma once

#include "platform/DesktopEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace dozi {

// The command lines of a desktop entry's Exec key, by the Desktop Entry quoting rules: no
// shell ever reads them.
struct ExecCommand {
    using Argv = QList<QByteArray>;

    // One argument of the key: literal text and field codes, in order (a code is "%" and its
    // letter). A code written inside double quotes is `quoted`: the argument is then most
    // likely read by a shell, so its value goes in single-quoted.
    struct Piece {
        QString text;
        QChar code; // null for literal text
        bool quoted = false;
    };
    using Argument = QList<Piece>;

    // The key's arguments; none for unbalanced quotes, a reserved character outside quotes,
    // an unknown field code, or an unquoted list code (%F, %U, %i) sharing its argument.
    static std::optional<QList<Argument>> split(const QString& exec);

    // The argv lists that open `urls` with the entry: one per file for %f and %u, one with
    // every file for %F and %U (or none of them when the key names no file). Files are
    // their path bytes, URIs the encoded file URLs. A code inside quotes gives the
    // single-quoted form of its value (a list: each value so, separated by spaces), so a
    // name never becomes shell syntax. None when the key is unusable.
    static std::optional<QList<Argv>> expand(const DesktopEntry& entry, const QList<QUrl>& urls);

    // `value` as one single-quoted shell word, each `'` written as `'\''`.
    static QByteArray shellQuoted(const QByteArray& value);
};

} // namespace dozi
