#pragma once

#include "ui/window/MainWindowView.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace dozi {


// The typed path row above the panes, shown while the window edits a path. Holds the path
// field; completion and submitting belong to the path bar's own work.
class PathBar : public QWidget {
    Q_OBJECT

public:
    explicit PathBar(MainWindowView* window, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    // Shows the window's path text.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MainWindowView> window_;
    QLineEdit* field_;
};

} // namespace dozi
