#pragma once

#include <QTextEdit>

namespace dozi {

// Read-only text the user can select and copy; wraps between words and after each "/" (so a
// path breaks between its components), anywhere only inside a word longer than a line. With a
// line limit, text that needs more lines is cut at the last break of the last line that leaves
// room for an ellipsis.
class SelectableText : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // What the view shows: the text, cut to the line limit at the view's width.
    QString shownText() const;
    void setText(const QString& text);
    // 0: as many lines as the text needs.
    void setLineLimit(int lines);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The text with its break opportunities, cut to `lines` lines of `width` in `font`
    // (0 lines: not cut).
    static QString laidOut(const QString& text, const QFont& font, int width, int lines);

protected:
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void showCut();

    QString text_;
    int lineLimit_ = 0;
};

} // namespace dozi
