#include "state/services/AppEnvironment.h"

namespace dozi {

namespace {

std::optional<QString> variable(const QProcessEnvironment& environment, const QString& name)
{
    if (!environment.contains(name))
        return std::nullopt;
    return environment.value(name);
}

} // namespace

AppEnvironment AppEnvironment::from(const QProcessEnvironment& environment)
{
    AppEnvironment result;
    result.dataDirectory = variable(environment, QStringLiteral("DOZI_DATA_DIRECTORY"));
    result.startDirectory = variable(environment, QStringLiteral("DOZI_START_DIRECTORY"));
    result.desktopDirectory = variable(environment, QStringLiteral("DOZI_DESKTOP_DIRECTORY"));
    result.appearance = variable(environment, QStringLiteral("DOZI_APPEARANCE"));
    return result;
}

AppEnvironment AppEnvironment::fromProcess()
{
    AppEnvironment result = from(QProcessEnvironment::systemEnvironment());
    // Qt's environment reads a value as text; the start folder keeps its exact bytes.
    if (result.startDirectory) {
        const QByteArray raw = qgetenv("DOZI_START_DIRECTORY");
        if (raw != result.startDirectory->toUtf8())
            result.startDirectoryBytes = raw;
    }
    return result;
}

QByteArray AppEnvironment::startDirectoryPath() const
{
    if (!startDirectoryBytes.isEmpty())
        return startDirectoryBytes;
    return startDirectory ? startDirectory->toUtf8() : QByteArray();
}

} // namespace dozi
