/*
 * Builds the developer tools' errors and recognises them again. The factories go through make,
 * which puts the case's number under one shared domain name; is compares domain and number but not
 * the message, so a text can be reworded freely.
 */
#include "developer/DeveloperToolError.h"

namespace dozi {

namespace {

Error make(DeveloperToolError::Case errorCase, const QString& message)
{
    // The code is the case's position in the enum, from 0 for failed to 3 for invalidLocation, so
    // reordering the cases changes the codes.
    return Error::named(DeveloperToolError::domainName(), static_cast<int>(errorCase), message);
}

} // namespace

QString DeveloperToolError::domainName() { return QStringLiteral("Dozi.DeveloperToolError"); }

Error DeveloperToolError::failed(const QString& message) { return make(Case::failed, message); }

Error DeveloperToolError::timedOut()
{
    return make(Case::timedOut, QStringLiteral("Git status took too long. Try again when the folder is available."));
}

Error DeveloperToolError::tooMuchOutput()
{
    return make(Case::tooMuchOutput,
                QStringLiteral("This repository has too many changes to summarise in the path bar."));
}

Error DeveloperToolError::invalidLocation()
{
    return make(Case::invalidLocation, QStringLiteral("Choose a readable local folder."));
}

bool DeveloperToolError::is(const Error& error, Case errorCase)
{
    return error.domain() == Error::Domain::named && error.domainName() == domainName()
        && error.code() == static_cast<int>(errorCase);
}

} // namespace dozi
