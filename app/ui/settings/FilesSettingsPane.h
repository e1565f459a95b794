#pragma once

#include "ui/settings/SettingsForm.h"

#include <QPointer>

class QPushButton;

namespace dozi {

class DoziServices;
class DoziSettingsView;

// The Files tab: the current folder's view options and hidden files, and the rules of file
// operations with the way to Activity & Recovery.
class FilesSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    FilesSettingsPane(DoziSettingsView& view, QWidget* parent = nullptr);

private:
    void followActiveModel();
    void toggleHidden();

    QPointer<DoziServices> services_;
    QPushButton* viewOptions_ = nullptr;
    QPushButton* hidden_ = nullptr;
};

} // namespace dozi
