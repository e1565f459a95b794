#pragma once

#include <QWidget>

class QLabel;

namespace dozi {

// The common heading at the top of a sheet: a symbol, a title and a subtitle that wraps
// onto as many lines as it needs.
class SheetHeading : public QWidget {
    Q_OBJECT

public:
    SheetHeading(const QString& title, const QString& subtitle, const QString& symbol, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    QLabel* symbolLabel() const { return symbol_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    QString symbolName_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* subtitle_;
};

} // namespace dozi
