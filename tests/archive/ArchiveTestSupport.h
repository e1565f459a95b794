#pragma once

#include "support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <sys/stat.h>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace dozi::test {

// A stand-in archiver: a shell script with `body` after its "#!/bin/sh" line. It runs with the
// same fixed environment and arguments as the real one; the last argument of an extraction is
// the staging folder.
inline QString fakeArchiver(const TempDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.file(name);
    writeFile(path, "#!/bin/sh\nfor last; do :; done\n" + body + "\n");
    ::chmod(path.toUtf8().constData(), 0755);
    return path;
}

} // namespace dozi::test
