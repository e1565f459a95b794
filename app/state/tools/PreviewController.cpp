#include "state/tools/PreviewController.h"

#include <algorithm>

namespace dozi {

void PreviewController::show(const std::vector<FileEntry>& entries,
                             const std::optional<std::vector<FileEntry>>& context)
{
    if (entries.empty())
        return;
    const std::vector<FileEntry>& listed = context ? *context : entries;
    urls_.clear();
    for (const FileEntry& entry : listed)
        urls_.push_back(entry.url());
    if (urls_.empty() || !panel_)
        return;
    panel_->setDataSource(this);
    panel_->reloadData();
    const auto first = std::find(urls_.begin(), urls_.end(), entries.front().url());
    panel_->setCurrentIndex(first == urls_.end() ? 0 : int(first - urls_.begin()));
    panel_->bringToFront();
}

std::optional<QUrl> PreviewController::url(int index) const
{
    if (index < 0 || index >= int(urls_.size()))
        return std::nullopt;
    return urls_[size_t(index)];
}

} // namespace dozi
