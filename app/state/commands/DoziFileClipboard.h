#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace dozi {

// The system clipboard as the file clipboard sees it.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Clears the clipboard and writes the URLs; false when it refused them.
    virtual bool writeUrls(const QList<QUrl>& urls) = 0;
    // The file URLs on the clipboard; empty when there are none, when it cannot be read, or
    // when any URL on it is not a file URL.
    virtual QList<QUrl> readFileUrls() = 0;
    // Raised by every change of the clipboard's contents, ours included.
    virtual qint64 changeCount() const = 0;
};

// The one file clipboard of the process. A cut is remembered inside this process only, tied
// to the clipboard's change count: other programs see a plain list of files.
class DoziFileClipboard {
public:
    struct PendingMove {
        qint64 changeCount = 0;
        QList<QUrl> urls;
    };
    struct Contents {
        QList<QUrl> urls;
        bool move = false;
    };

    explicit DoziFileClipboard(std::shared_ptr<Pasteboard> pasteboard) : pasteboard_(std::move(pasteboard)) {}

    // Writes the file URLs among `urls` (false, and nothing changed, when there are none);
    // a successful cut becomes the pending move, anything else clears it.
    bool write(const QList<QUrl>& urls, bool moving);
    // The clipboard's file URLs, and whether they are still the pending move.
    Contents read();
    // After a move ran: a pending move that still owns the clipboard and has moved items is
    // written again with their new places, as a plain copy. Keys are the items' former
    // paths as movedKey gives them.
    void completedMove(const std::map<QString, QUrl>& moved);
    // An item's exact path as a key of `moved`: its bytes, never the text shown.
    static QString movedKey(const QUrl& url);

    const std::optional<PendingMove>& pendingMove() const { return pendingMove_; }

private:
    std::shared_ptr<Pasteboard> pasteboard_;
    std::optional<PendingMove> pendingMove_;
};

} // namespace dozi
