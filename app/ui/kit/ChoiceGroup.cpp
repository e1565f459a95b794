#include "ui/kit/ChoiceGroup.h"

#include <QAbstractButton>
#include <QSignalBlocker>

namespace dozi {

ChoiceGroup::ChoiceGroup(QObject* parent) : QButtonGroup(parent)
{
    setExclusive(true);
    connect(this, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on)
            return;
        ++checks_;
        Q_EMIT chosen(id);
    });
    // A press and its click with no check between them: the chosen button picked again.
    connect(this, &QButtonGroup::idPressed, this, [this] { checksAtPress_ = checks_; });
    connect(this, &QButtonGroup::idClicked, this, [this](int id) {
        if (checks_ == checksAtPress_)
            Q_EMIT chosen(id);
    });
}

void ChoiceGroup::show(int id)
{
    const QSignalBlocker quiet(this);
    if (QAbstractButton* button = this->button(id)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group keeps its checked button: let go of it to check none.
    setExclusive(false);
    for (QAbstractButton* each : buttons())
        each->setChecked(false);
    setExclusive(true);
}

} // namespace dozi
