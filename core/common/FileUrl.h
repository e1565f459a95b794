#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

namespace dozi {

// File URLs carry paths as the file system has them: any byte that is not valid UTF-8
// stays percent-encoded in the URL, so such an item can still be addressed.

// A standardised file URL for an absolute path: "." and ".." resolved, no trailing slash
// (links are not resolved).
QUrl fileUrl(const QString& path);
QUrl fileUrlFromBytes(const QByteArray& path);

// The file URL of a standardised absolute path already written as a URL path (each byte that
// needs it as "%XX"): not standardised again, and the URL keeps the very string given.
QUrl literalFileUrl(const QString& path);

// The raw bytes of a file URL's path, for system calls.
QByteArray pathBytes(const QUrl& url);

// The path as text (what ids, messages and keys show), each stray byte "%XX" (displayPath).
QString urlPath(const QUrl& url);

// The URL's last path component (as text, likewise), and its parent folder's URL.
QString urlName(const QUrl& url);
QByteArray urlNameBytes(const QUrl& url);
QUrl parentUrl(const QUrl& url);
QUrl childUrl(const QUrl& folder, const QString& name);
QUrl childUrlFromBytes(const QUrl& folder, const QByteArray& name);

// The standardised form of a file URL (as fileUrl does for a path).
QUrl standardized(const QUrl& url);

// The absolute URL text stored in records, and its reading; reading accepts only
// absolute file URLs.
QString urlRecordText(const QUrl& url);
bool parseFileUrlRecord(const QString& text, QUrl* out);

bool isValidUtf8(QByteArrayView bytes);

// A path as a message shows it: valid UTF-8 as text, every byte that is not part of a valid
// UTF-8 character as "%XX", so an item whose name cannot be shown is still named exactly.
QString displayPath(const QByteArray& path);
QString displayPath(const QUrl& url);

// Whether every byte is plain ASCII.
bool isAscii(QByteArrayView bytes);
// A name's bytes as displayPath shows them, plain ASCII made at once (a walk shows many).
QString nameText(QByteArrayView name);

// Bytes as text: each valid UTF-8 character as itself, every other byte as `stray` writes it.
QString textOfBytes(const QByteArray& bytes, QString (*stray)(unsigned char byte));

// A name as text that keeps its bytes that are not UTF-8: each such byte travels as a lone
// surrogate U+DC80–U+DCFF, which no typed, pasted or decoded text holds, and nameBytes writes it
// back as that byte. A valid name is its own text.
QString nameCarryingBytes(const QByteArray& name);
QByteArray nameBytes(const QString& name);

} // namespace dozi
