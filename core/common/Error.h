#pragma once

#include <QString>

namespace dozi {

// An error as a value: `text()` is what the user is shown. Where a caller needs to tell
// errors apart it looks at the domain and code (POSIX errno, file-read codes, the
// FileOperationError case), never at the text.
class Error {
public:
    enum class Domain {
        posix,          // code = errno; path = the item it concerns, when known
        fileRead,       // platform file-read errors: 256 (unknown), 257 (no permission), 262 (unsupported scheme)
        persistence,    // PersistenceError: the record store and validation messages
        fileOperation,  // FileOperationError: code = FileOperationCase
        json,           // a record that cannot be read or written
        cancelled,      // the running task was cancelled
        named,          // a domain of its own, e.g. "Dozi.FileTagMetadata"
    };

    enum class FileOperationCase { invalid, changed, collision, unavailable, unsupported, busy, missingReceipt };

    static constexpr int fileReadUnknown = 256;
    static constexpr int fileReadNoPermission = 257;
    static constexpr int fileReadUnsupportedScheme = 262;

    Error() = default;

    // ENOSPC reads as diskFullText(), whoever reports it (a system call or the record store).
    static Error posix(int errnoValue, const QString& path = {});
    static QString diskFullText();
    static Error fileRead(int code, const QString& message);
    static Error persistence(const QString& message);
    static Error json(const QString& message);
    static Error cancelled();
    static Error named(const QString& domainName, int code, const QString& message, const QString& path = {});

    // FileOperationError cases.
    static Error invalid(const QString& message);
    static Error changed(const QString& message);
    static Error collision(const QString& message);
    static Error unavailable(const QString& message);
    static Error unsupported(const QString& message);
    static Error busy();
    static Error missingReceipt();

    // The same error with another user-facing text.
    Error withText(const QString& message) const
    {
        Error copy = *this;
        copy.message_ = message;
        return copy;
    }
    // The same error, naming the stored record it concerns (one this version cannot read).
    Error inRecord(const QString& key) const
    {
        Error copy = *this;
        copy.record_ = key;
        return copy;
    }

    Domain domain() const { return domain_; }
    int code() const { return code_; }
    const QString& text() const { return message_; }
    // The item's path for POSIX errors (NSFilePathErrorKey); empty when none was given.
    const QString& path() const { return path_; }
    // For named errors: the domain's name.
    const QString& domainName() const { return domainName_; }
    // The key of the stored record the error concerns; empty when it names none.
    const QString& record() const { return record_; }

    bool isPosix(int errnoValue) const { return domain_ == Domain::posix && code_ == errnoValue; }
    bool isFileOperation(FileOperationCase c) const
    {
        return domain_ == Domain::fileOperation && code_ == static_cast<int>(c);
    }
    bool isCancelled() const { return domain_ == Domain::cancelled; }
    // A stored record that cannot be read: JSON this version cannot read, or a record that
    // names itself (an empty value among them).
    bool isUnreadableRecord() const { return domain_ == Domain::json || !record_.isEmpty(); }

    bool operator==(const Error& other) const = default;

private:
    Error(Domain domain, int code, QString message, QString path = {}, QString domainName = {});
    static Error operationError(FileOperationCase c, const QString& message);

    Domain domain_ = Domain::named;
    int code_ = 0;
    QString message_;
    QString path_;
    QString domainName_;
    QString record_;
};

// Same as Error::posix with the current errno.
Error lastPosixError(const QString& path = {});

} // namespace dozi
