#pragma once

#include "AppModelFixture.h"

#include "model/FileEntry.h"
#include "ui/collection/DoziCollectionView.h"
#include "ui/collection/NativeFileCollection.h"
#include "ui/collection/NativeFileCollectionCoordinator.h"

#include <QLineEdit>
#include <QWidget>

#include <memory>

namespace dozi::test {

// An entry made in memory, for the pure tables.
FileEntry entryNamed(const QString& name, bool folder = false, std::optional<Date> modified = std::nullopt,
                     std::optional<Date> added = std::nullopt, qint64 size = 0,
                     FileAvailability availability = FileAvailability::local, bool package = false);

// A real window model on a folder of the test's own, listed by the real listing, with a text
// field above the collection of its active pane in a 600-point-wide window.
struct CollectionFixture : AppModelFixture {
    CollectionFixture();
    ~CollectionFixture() override;

    // Makes the folder's files (names ending in "/" are folders), opens the window on it and
    // waits for the listing and the first update.
    void open(const QStringList& names, const QString& folder = QStringLiteral("Folder"));
    // Pumps events until pending updates ran.
    void settleView();
    int flatOf(const QString& name) const;
    QString nameAt(int flat) const;
    QStringList selectedNames() const;
    QPoint centreOf(const QString& name) const;

    PaneModel* pane() const { return app->activePane(); }
    NativeFileCollection::Coordinator& coordinator() const { return collection->coordinator(); }
    DoziCollectionView* view() const { return collection->collectionView(); }

    std::unique_ptr<AppModel> app;
    std::unique_ptr<QWidget> window;
    NativeFileCollection* collection = nullptr;
    // Something else in the window that can hold the focus.
    QLineEdit* field = nullptr;
    QString root;
};

} // namespace dozi::test
