#pragma once

#include <QByteArray>
#include <QUrl>

#include <memory>

namespace dozi {

// Where a folder met in a walk is: the URL the walk was given, or a name in the folder above.
// A folder deep in a tree costs its own name, not its path: its URL is made only when asked
// for (an issue to name, a file to show), from the names on the way down.
class FolderPlace : public std::enable_shared_from_this<FolderPlace> {
    struct Token {};

public:
    using Ptr = std::shared_ptr<const FolderPlace>;

    FolderPlace(Token, QUrl url, Ptr parent, QByteArray name, int depth);
    // Lets go of the folders above without recursing once per level.
    ~FolderPlace();
    FolderPlace(const FolderPlace&) = delete;
    FolderPlace& operator=(const FolderPlace&) = delete;

    // A folder at a URL (standardised).
    static Ptr at(QUrl url);
    // The subfolder `name` (one plain name as the folder's read gives it) of `parent`.
    static Ptr child(Ptr parent, QByteArray name);

    // The folder above, or null for a folder placed by its URL.
    const Ptr& parent() const { return parent_; }
    // The folder's name in the folder above (empty for a folder placed by its URL).
    const QByteArray& name() const { return name_; }
    // How many names lie below the folder placed by its URL.
    int depth() const { return depth_; }

    // The standardised URL, made afresh on each call: as long as the path. Each thread starts
    // from the path it made last where it can, so the places of a walk taken in its order cost
    // the names between them, not their whole paths.
    QUrl url() const;
    QByteArray pathBytes() const;

private:
    QUrl url_;
    Ptr parent_;
    QByteArray name_;
    int depth_;
};

} // namespace dozi
