#include "platform/ExecCommand.h"

#include "common/FileUrl.h"

namespace dozi {

namespace {

const QString reserved = QStringLiteral("\t\n\"'\\><~|&;$*?#()`");
const QString quotedEscapes = QStringLiteral("\"`$\\");
const QString fileCodes = QStringLiteral("fFuU");
const QString deprecatedCodes = QStringLiteral("dDnNvm");
const QString knownCodes = QStringLiteral("fFuUick%") + deprecatedCodes;

void appendText(ExecCommand::Argument& argument, QChar c)
{
    if (argument.isEmpty() || !argument.last().code.isNull())
        argument.append(ExecCommand::Piece{QString(), QChar()});
    argument.last().text.append(c);
}

} // namespace

std::optional<QList<ExecCommand::Argument>> ExecCommand::split(const QString& exec)
{
    QList<Argument> arguments;
    Argument current;
    bool started = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() && quotedEscapes.contains(exec[i + 1])) {
                appendText(current, exec[++i]);
            } else if (c == QLatin1Char('%')) {
                if (i + 1 == exec.size())
                    return std::nullopt;
                current.append(Piece{QString(), exec[++i], true});
            } else {
                appendText(current, c);
            }
            continue;
        }
        if (c == QLatin1Char(' ')) {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
            continue;
        }
        started = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('%')) {
            if (i + 1 == exec.size())
                return std::nullopt;
            current.append(Piece{QString(), exec[++i]});
        } else if (reserved.contains(c)) {
            return std::nullopt;
        } else {
            appendText(current, c);
        }
    }
    if (quoted)
        return std::nullopt;
    if (started)
        arguments.append(current);
    for (const Argument& argument : arguments) {
        for (const Piece& piece : argument) {
            if (piece.code.isNull())
                continue;
            if (!knownCodes.contains(piece.code))
                return std::nullopt;
            const bool listCode = piece.code == QLatin1Char('F') || piece.code == QLatin1Char('U')
                                  || piece.code == QLatin1Char('i');
            if (listCode && !piece.quoted && argument.size() != 1)
                return std::nullopt;
        }
    }
    return arguments;
}

std::optional<QList<ExecCommand::Argv>> ExecCommand::expand(const DesktopEntry& entry, const QList<QUrl>& urls)
{
    const std::optional<QList<Argument>> arguments = split(entry.exec);
    if (!arguments || arguments->isEmpty())
        return std::nullopt;
    bool perFile = false;
    for (const Argument& argument : *arguments)
        for (const Piece& piece : argument)
            if (piece.code == QLatin1Char('f') || piece.code == QLatin1Char('u'))
                perFile = true;

    const auto fileBytes = [](const QUrl& url) { return pathBytes(url); };
    const auto uriBytes = [](const QUrl& url) { return url.toEncoded(QUrl::FullyEncoded); };
    // One command line, with `single` the file of %f and %u (none: they give nothing).
    const auto commandLine = [&](const std::optional<QUrl>& single) {
        Argv argv;
        if (entry.terminal)
            argv << QByteArrayLiteral("x-terminal-emulator") << QByteArrayLiteral("-e");
        for (const Argument& argument : *arguments) {
            const Piece& first = argument.first();
            if (argument.size() == 1 && !first.code.isNull() && !first.quoted) {
                // Codes alone in their argument: lists expand to several, the rest may vanish.
                switch (first.code.unicode()) {
                case 'F':
                    for (const QUrl& url : urls)
                        argv << fileBytes(url);
                    continue;
                case 'U':
                    for (const QUrl& url : urls)
                        argv << uriBytes(url);
                    continue;
                case 'i':
                    if (!entry.icon.isEmpty())
                        argv << QByteArrayLiteral("--icon") << entry.icon.toUtf8();
                    continue;
                case 'f':
                case 'u':
                    if (!single)
                        continue;
                    break;
                default:
                    if (deprecatedCodes.contains(first.code))
                        continue;
                    break;
                }
            }
            QByteArray bytes;
            for (const Piece& piece : argument) {
                if (piece.code.isNull()) {
                    bytes += piece.text.toUtf8();
                    continue;
                }
                if (piece.code == QLatin1Char('%')) {
                    bytes += '%';
                    continue;
                }
                QByteArrayList values;
                switch (piece.code.unicode()) {
                case 'f':
                    if (single)
                        values << fileBytes(*single);
                    break;
                case 'u':
                    if (single)
                        values << uriBytes(*single);
                    break;
                case 'F':
                    for (const QUrl& url : urls)
                        values << fileBytes(url);
                    break;
                case 'U':
                    for (const QUrl& url : urls)
                        values << uriBytes(url);
                    break;
                case 'i':
                    if (!entry.icon.isEmpty())
                        values << QByteArrayLiteral("--icon") << entry.icon.toUtf8();
                    break;
                case 'c': values << entry.name.toUtf8(); break;
                case 'k': values << entry.path.toUtf8(); break;
                default: break; // deprecated codes are dropped
                }
                if (piece.quoted) {
                    for (QByteArray& value : values)
                        value = shellQuoted(value);
                }
                bytes += values.join(' ');
            }
            argv << bytes;
        }
        return argv;
    };

    QList<Argv> lines;
    if (perFile && !urls.isEmpty()) {
        for (const QUrl& url : urls)
            lines.append(commandLine(url));
    } else {
        lines.append(commandLine(std::nullopt));
    }
    for (const Argv& argv : lines)
        if (argv.isEmpty() || argv.first().isEmpty())
            return std::nullopt;
    return lines;
}

QByteArray ExecCommand::shellQuoted(const QByteArray& value)
{
    QByteArray quoted = value;
    quoted.replace('\'', QByteArrayLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

} // namespace dozi
