#pragma once

#include "search/Workspace.h"
#include "ui/kit/sheet/SheetCancelAction.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dozi {

class AppModel;
class ChoiceGroup;
class SheetHeading;

// Creates a workspace, or edits one: its name, colour and references. Nothing is written
// until a save succeeds; a failed save keeps the sheet and its values.
class WorkspaceSheet : public QWidget, public SheetCancelAction {
    Q_OBJECT

public:
    WorkspaceSheet(AppModel* app, const std::optional<Workspace>& workspace, QWidget* parent = nullptr);

    static const QStringList& colours();
    // Said when Save Changes finds the workspace removed in another window or process.
    static QString removedElsewhereText();
    // Spaces and tabs only do not make a name (the store's line-break rule answers later).
    static bool nameAcceptable(const QString& name);

    const std::optional<Workspace>& workspace() const { return workspace_; }
    QString name() const;
    const QString& colour() const { return colour_; }
    const std::vector<QUrl>& references() const { return references_; }
    std::optional<QString> error() const { return error_; }
    // Save Changes found the workspace removed elsewhere: saving now makes a new workspace
    // ("Keep as New Workspace") and cancelling discards the edit ("Discard Changes").
    bool removedElsewhere() const { return removedElsewhere_; }

    void setColour(const QString& colour);
    // Appends the URLs the list lacks, in order.
    void addReferences(const QList<QUrl>& urls);
    void removeReference(const QUrl& url);
    void chooseReferences();
    void cancel();
    void save();
    // Escape and closing the window are "Cancel".
    bool cancelActionEnabled() const override { return true; }
    void performCancelAction() override { cancel(); }

    QLineEdit* nameField() const { return name_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* addButton() const { return add_; }
    QWidget* referenceArea() const;
    QLabel* errorLabel() const { return errorLabel_; }
    QAbstractButton* colourButton(const QString& colour) const;

private:
    void showArtwork();
    void showReferences();
    void showError();
    void showRemovedElsewhere();
    void updateConfirm();

    QPointer<AppModel> app_;
    std::optional<Workspace> workspace_;
    QString colour_ = QStringLiteral("teal");
    std::vector<QUrl> references_;
    std::optional<QString> error_;
    bool saving_ = false;
    bool removedElsewhere_ = false;

    SheetHeading* heading_;
    QHBoxLayout* nameRow_;
    QWidget* artwork_ = nullptr;
    QLineEdit* name_;
    std::vector<QAbstractButton*> colourButtons_;
    ChoiceGroup* colourGroup_ = nullptr;
    QScrollArea* referenceScroll_;
    QWidget* referenceRows_ = nullptr;
    QPushButton* add_;
    QLabel* errorLabel_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

} // namespace dozi
