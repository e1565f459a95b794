#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace dozi {

class DoziColor;

// One line of text cut at the end when the width runs short. Its minimum width is near 0,
// so a long text never widens the window; the size hint is the whole text's width.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Repaints and updates the geometry only when the text differs.
    void setText(const QString& text);
    void setColor(const std::optional<QColor>& color);
    // A theme colour, resolved when painting: it follows a switch of appearance.
    void setColor(const DoziColor& color);
    void setAlignment(Qt::Alignment alignment);
    // Where the text is cut: at the end unless set (paths are cut in the middle).
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    std::optional<QColor> color_;
    const DoziColor* themeColor_ = nullptr;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

} // namespace dozi
