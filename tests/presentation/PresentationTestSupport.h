#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace dozi::test {

// Runs the event loop until `done` holds or ten seconds pass; false on time-out.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the event loop for a while, for checks that something does not happen.
void spinFor(int ms);

// An empty file, made without the helpers' checks (fixtures of thousands of files).
void touch(const QString& path);
void symlinkTo(const QString& target, const QString& link);

} // namespace dozi::test
