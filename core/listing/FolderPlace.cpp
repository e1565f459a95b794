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

QUrl FolderPlace::url() const
{
    if (!parent_)
        return url_;
    std::vector<const FolderPlace*> way;
    const FolderPlace* top = this;
    qsizetype length = 0;
    for (; top->parent_; top = top->parent_.get()) {
        way.push_back(top);
        length += top->name_.size() + 1;
    }
    QByteArray path = pathBytes(top->url_);
    path.reserve(path.size() + length);
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
        if (!path.endsWith('/'))
            path += '/';
        path += (*it)->name_;
    }
    return fileUrlFromBytes(path);
}

} // namespace dozi
