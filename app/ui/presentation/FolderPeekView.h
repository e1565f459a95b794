#pragma once

#include "model/FileEntry.h"
#include "presentation/FolderInsight.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace dozi {

class AppModel;
class FolderInsightCache;

// "Folder at a Glance": a folder's direct item count and scanned size, a two-level preview
// whose subfolders open in place, the counts by kind and how complete the scan was. All of it
// comes from the folder's insight; an answer is taken only for the folder shown now. Which
// subfolders are open lives as long as the panel, whichever folder it shows.
class FolderPeekView : public QWidget {
    Q_OBJECT

public:
    static constexpr int shownNodes = 12;
    static constexpr int shownChildren = 12;

    FolderPeekView(const FileEntry& entry, AppModel* app, QWidget* parent = nullptr);
    // The same over the given cache (tests).
    FolderPeekView(const FileEntry& entry, AppModel* app, FolderInsightCache& insights, QWidget* parent = nullptr);

    // Shows another folder (or the same one changed); a new key asks again.
    void setEntry(const FileEntry& entry);
    const FileEntry& entry() const { return entry_; }

    const std::optional<FolderInsight>& insight() const { return insight_; }
    const QString& requestedID() const { return requestedID_; }
    bool isCalculating() const;
    bool isExpanded(const QString& id) const { return expanded_.contains(id); }
    void setExpanded(const QString& id, bool expanded);

    // "N+ more entries" for a node's children beyond those shown, or empty.
    static QString moreEntriesText(qsizetype children);
    // "Showing N of <count>. Open the folder to see everything." when more than 12 direct
    // items, or empty.
    static QString showingText(const FolderInsight& insight);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void rebuild();
    QWidget* peekRow(const FileEntry& item, const FolderInsight& insight, int indent, QWidget* parent);
    QWidget* kindRow(FileKind kind, const FolderInsight& insight, QWidget* parent);

    FileEntry entry_;
    QPointer<AppModel> app_;
    FolderInsightCache& insights_;
    std::optional<FolderInsight> insight_;
    QString requestedID_;
    QSet<QString> expanded_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
};

} // namespace dozi
