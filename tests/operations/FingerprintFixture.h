#pragma once

#include <QByteArray>
#include <QString>

namespace dozi::test {

// A small tree with fixed names, data, modes, times, tags and user attributes, so that its
// content and metadata digests are the same on every machine:
//   root/ notes.txt (tags, an attribute), empty, big (1.5 MiB), link -> notes.txt,
//   sub/ B, a10, a2, "é" in composed and decomposed spelling, deep/ (attributes, empty)
void makeFingerprintFixture(const QString& root);

// Small helpers for fixtures.
void setTimes(const QString& path, long long seconds, long nanoseconds);
void setAttribute(const QString& path, const char* name, const QByteArray& value);
void setMode(const QString& path, unsigned mode);

} // namespace dozi::test
