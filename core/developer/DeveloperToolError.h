#pragma once

#include "common/Error.h"

#include <QString>

namespace dozi {

// The developer tools' errors: values of the named domain "Dozi.DeveloperToolError" whose
// text is what the user is shown. The code tells the cases apart.
class DeveloperToolError {
public:
    DeveloperToolError() = delete;

    enum class Case { failed, timedOut, tooMuchOutput, invalidLocation };

    static QString domainName();

    // The message itself.
    static Error failed(const QString& message);
    static Error timedOut();
    static Error tooMuchOutput();
    static Error invalidLocation();

    static bool is(const Error& error, Case errorCase);
};

} // namespace dozi
