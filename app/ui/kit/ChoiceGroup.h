#pragma once

#include <QButtonGroup>

namespace dozi {

// Checkable buttons of which one at a time is chosen: segments, tabs, colour swatches.
// `chosen` comes from the checked state, so a click, Space and an assistive tool's Toggle
// action (which checks the button without clicking it) take one path; a click on the button
// already chosen says it again. `show` sets what the model holds and says nothing.
class ChoiceGroup : public QButtonGroup {
    Q_OBJECT

public:
    explicit ChoiceGroup(QObject* parent);

    // Checks the button of `id`, or none for an id no button has.
    void show(int id);

Q_SIGNALS:
    void chosen(int id);

private:
    quint64 checks_ = 0;
    quint64 checksAtPress_ = 0;
};

} // namespace dozi
