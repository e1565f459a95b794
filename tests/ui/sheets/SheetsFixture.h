#pragma once

#include "AppModelFixture.h"

#include <QWidget>

#include <memory>

namespace dozi::test {

// A window model on the real store and engine, a window widget for it and a folder with
// a few files.
struct SheetsFixture : AppModelFixture {
    SheetsFixture();
    ~SheetsFixture() override;

    // A model on `files/`, settled, in a shown window.
    AppModel& openWindow();
    // Selects the named entries of the active pane, once it has listed them.
    void select(AppModel& app, const QStringList& names);

    std::unique_ptr<AppModel> app;
    std::unique_ptr<QWidget> window;
};

} // namespace dozi::test
