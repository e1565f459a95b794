#pragma once

#include <QFont>
#include <QWidget>

namespace dozi {

// A path on one line, cut in the middle when the width runs short, with the whole path as
// its help tag and accessible name.
class PathLabel : public QWidget {
    Q_OBJECT

public:
    PathLabel(const QString& path, double pixels, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    void setPath(const QString& path);
    QString shownText() const;

    // "Monaco" at the size where it is installed, else the system's fixed-width font, regular.
    static QFont pathFont(double pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

} // namespace dozi
