#pragma once

#include "search/Workspace.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace dozi {

class AppModel;

// A sheet whose own view is not built yet: its heading and a button that closes it.
class PlaceholderSheet : public QWidget {
    Q_OBJECT

public:
    PlaceholderSheet(AppModel* app, const QString& title, const QString& symbol, QWidget* parent);
    AppModel* app() const { return app_; }

private:
    QPointer<AppModel> app_;
};

class SmartCleanView : public PlaceholderSheet {
    Q_OBJECT
public:
    explicit SmartCleanView(AppModel* app, QWidget* parent = nullptr);
};

} // namespace dozi
