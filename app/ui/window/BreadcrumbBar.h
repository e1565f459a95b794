#pragma once

#include "state/window/PaneModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace dozi {

class FolderReferenceArtwork;

// One crumb: a flat button whose title is cut at the end on one line.
class CrumbButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CrumbButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The pane's folder and up to three ancestors as clickable crumbs, after the folder's artwork.
class BreadcrumbBar : public QWidget {
    Q_OBJECT

public:
    explicit BreadcrumbBar(PaneModel* pane, QWidget* parent = nullptr);

    // The folder and at most three ancestors, outermost first, stopping at "/".
    static std::vector<QUrl> components(const QUrl& location);
    const std::vector<QUrl>& shownComponents() const { return shown_; }
    QList<CrumbButton*> crumbs() const { return crumbs_; }
    // Rebuilds the crumbs when the location changed.
    void refresh();

private:
    QPointer<PaneModel> pane_;
    QHBoxLayout* layout_;
    FolderReferenceArtwork* artwork_;
    QList<CrumbButton*> crumbs_;
    QList<QWidget*> chevrons_;
    std::vector<QUrl> shown_;
};

} // namespace dozi
