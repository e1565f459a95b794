#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;

namespace dozi {

class SmartCleanState;

// The first row of the Smart Clean results: the summary panel (what the scan inspected) and
// the nine category cards, a click on one focusing its category.
class SmartCleanOverview : public QWidget {
public:
    SmartCleanOverview(SmartCleanState* state, QWidget* parent);

    void refresh(const SmartCleanState& state);

private:
    class Card;

    QLabel* symbol_;
    QString symbolName_;
    QColor symbolTint_;
    QProgressBar* busy_;
    QLabel* headline_;
    QLabel* note_;
    std::vector<Card*> cards_;
};

} // namespace dozi
