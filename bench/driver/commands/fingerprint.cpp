#include "BenchCommand.h"

#include "common/FileUrl.h"
#include "common/JsonRecord.h"
#include "operations/OperationFiles.h"

#include <QDir>

// Fingerprints one item as the engine does (normalised location, then the walk) and prints
// the record: identity, the three digests, byte count and kind.
DOZI_BENCH_COMMAND("fingerprint", "PATH", [](const QStringList& arguments) {
    if (arguments.size() != 1) {
        dozi::bench::printError(QStringLiteral("usage: dozi-bench fingerprint PATH"));
        return 2;
    }
    const QString path = QDir::current().absoluteFilePath(arguments.first());
    const dozi::Result<dozi::FileFingerprint> fingerprint =
        dozi::OperationFiles::normalizedFingerprint(dozi::fileUrlFromBytes(QFile::encodeName(path)));
    if (!fingerprint.ok()) {
        dozi::bench::printError(fingerprint.error().text());
        return 1;
    }
    dozi::bench::printOut(dozi::encodeRecord(*fingerprint));
    return 0;
});
