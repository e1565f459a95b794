#pragma once

#include <QTextEdit>

namespace dozi {

// Read-only text the user can select and copy; wraps anywhere (long paths have no spaces),
// optionally capped at a number of lines.
class SelectableText : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // 0: as many lines as the text needs.
    void setLineLimit(int lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int lineLimit_ = 0;
};

} // namespace dozi
