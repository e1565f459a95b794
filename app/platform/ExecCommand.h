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
    // letter).
    struct Piece {
        QString text;
        QChar code; // null for literal text
    };
    using Argument = QList<Piece>;

    // The key's arguments; none for unbalanced quotes, a reserved character outside quotes,
    // an unknown field code, or a list code (%F, %U, %i) sharing its argument.
    static std::optional<QList<Argument>> split(const QString& exec);

    // The argv lists that open `urls` with the entry: one per file for %f and %u, one with
    // every file for %F and %U (or none of them when the key names no file). Files are
    // their path bytes, URIs the encoded file URLs. None when the key is unusable.
    static std::optional<QList<Argv>> expand(const DesktopEntry& entry, const QList<QUrl>& urls);
};

} // namespace dozi
