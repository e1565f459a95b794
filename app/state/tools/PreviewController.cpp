#include "state/tools/PreviewController.h"

#include <algorithm>

namespace dozi {

void PreviewController::show(const std::vector<FileEntry>& entries, std::optional<std::vector<FileEntry>> context)
{
    if (entries.empty())
        return;
    items_ = context ? std::move(*context) : entries;
    if (items_.empty() || !panel_)
        return;
    panel_->setDataSource(this);
    panel_->reloadData();
    // An entry's id is its item and path, as its URL is.
    const QString& firstId = entries.front().id();
    const auto first = std::find_if(items_.begin(), items_.end(),
                                    [&firstId](const FileEntry& entry) { return entry.id() == firstId; });
    panel_->setCurrentIndex(first == items_.end() ? 0 : int(first - items_.begin()));
    panel_->bringToFront();
}

std::vector<QUrl> PreviewController::urls() const
{
    std::vector<QUrl> urls;
    urls.reserve(items_.size());
    for (const FileEntry& entry : items_)
        urls.push_back(entry.url());
    return urls;
}

std::optional<QUrl> PreviewController::url(int index) const
{
    if (index < 0 || index >= int(items_.size()))
        return std::nullopt;
    return items_[size_t(index)].url();
}

} // namespace dozi
