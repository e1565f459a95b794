#include "listing/FolderPlace.h"

#include "common/FileUrl.h"

#include <vector>

namespace dozi {

FolderPlace::FolderPlace(Token, QUrl url, Ptr parent, QByteArray name, int depth)
    : url_(std::move(url)), parent_(std::move(parent)), name_(std::move(name)), depth_(depth)
{
}

FolderPlace::~FolderPlace()
{
    // A chain held by nobody else is taken apart from the top down, one level at a time.
    Ptr above = std::move(parent_);
    while (above && above.use_count() == 1) {
        Ptr next = std::move(const_cast<FolderPlace&>(*above).parent_);
        above = std::move(next);
    }
}

FolderPlace::Ptr FolderPlace::at(QUrl url)
{
    return std::make_shared<const FolderPlace>(Token{}, std::move(url), nullptr, QByteArray(), 0);
}

FolderPlace::Ptr FolderPlace::child(Ptr parent, QByteArray name)
{
    const int depth = parent->depth_ + 1;
    return std::make_shared<const FolderPlace>(Token{}, QUrl(), std::move(parent), std::move(name), depth);
}

namespace {

// The place a thread made a path for last, and that path.
struct LastPath {
    std::weak_ptr<const FolderPlace> place;
    QByteArray path;
};

thread_local LastPath lastPath;

// The path one level up from `path`, the path of a folder named `name` in it.
void dropLastName(QByteArray& path, const QByteArray& name)
{
    qsizetype length = path.size() - name.size();
    // The separator goes too, unless it is the "/" everything starts from.
    if (length > 1)
        --length;
    path.truncate(length);
}

} // namespace

QUrl FolderPlace::url() const
{
    if (!parent_)
        return url_;
    return fileUrlFromBytes(pathBytes());
}

QByteArray FolderPlace::pathBytes() const
{
    if (!parent_)
        return dozi::pathBytes(url_);
    // Up from here and from the place made last to the folder they share; its path is the
    // last path cut back, and the names from there down to here are added to it.
    std::vector<const FolderPlace*> way;
    const FolderPlace* here = this;
    QByteArray path;
    const std::shared_ptr<const FolderPlace> last = lastPath.place.lock();
    const FolderPlace* there = last.get();
    if (there) {
        path = std::move(lastPath.path);
        while (there->depth_ > here->depth_) {
            dropLastName(path, there->name_);
            there = there->parent_.get();
        }
        while (here->depth_ > there->depth_) {
            way.push_back(here);
            here = here->parent_.get();
        }
        while (here != there && here->parent_ && there->parent_) {
            way.push_back(here);
            here = here->parent_.get();
            dropLastName(path, there->name_);
            there = there->parent_.get();
        }
    }
    if (here != there) {
        // Not in the same walk: from the top.
        way.clear();
        for (here = this; here->parent_; here = here->parent_.get())
            way.push_back(here);
        path = dozi::pathBytes(here->url_);
    }
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
        if (!path.endsWith('/'))
            path += '/';
        path += (*it)->name_;
    }
    lastPath.place = weak_from_this();
    lastPath.path = path;
    return path;
}

} // namespace dozi
