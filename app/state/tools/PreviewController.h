#pragma once

#include "model/FileEntry.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace dozi {

class PreviewController;

// The desktop's preview window as the controller drives it.
class PreviewPanel {
public:
    virtual ~PreviewPanel() = default;
    virtual void setDataSource(PreviewController* source) = 0;
    virtual void reloadData() = 0;
    virtual void setCurrentIndex(int index) = 0;
    virtual void bringToFront() = 0;
};

// The one preview controller of the process: the items the preview pages through, and the
// panel's data source.
class PreviewController {
public:
    // With no panel registered, show() stops once the items are taken.
    void setPanel(std::shared_ptr<PreviewPanel> panel) { panel_ = std::move(panel); }

    // Shows the first entry, paging through `context` when given (else through the entries).
    void show(const std::vector<FileEntry>& entries, std::optional<std::vector<FileEntry>> context);

    std::vector<QUrl> urls() const;
    // The data source: the count and the item at a position (nothing outside the list).
    int count() const { return int(items_.size()); }
    std::optional<QUrl> url(int index) const;

private:
    // The entries, not their URLs: a folder of 200,000 pages through them, and a URL is made
    // for the one shown.
    std::vector<FileEntry> items_;
    std::shared_ptr<PreviewPanel> panel_;
};

} // namespace dozi
