#pragma once

#include <QWidget>

namespace dozi {

// A rounded panel on the theme's card colour, behind a receipt's or hand-off's parts.
class SheetCard : public QWidget {
    Q_OBJECT

public:
    explicit SheetCard(QWidget* parent = nullptr, double radius = 10) : QWidget(parent), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

// "12 Dec 2026, 19:30": an abbreviated date and a short time in the user's locale.
QString abbreviatedDateTime(const QDateTime& moment);

} // namespace dozi
