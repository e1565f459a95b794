#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dozi {

class AppModel;
class SheetHeading;

// The sheet that takes a name: renaming the selection (a pattern for several items) or
// creating a folder. It only collects the text and hands the request to the window model.
class NameActionSheet : public QWidget {
    Q_OBJECT

public:
    NameActionSheet(AppModel* app, bool rename, QWidget* parent = nullptr);

    // The text a showing starts with, for the sheet and the selection's size and first name.
    static QString initialName(bool rename, int selectedCount, const QString& onlyName);
    // False for a name that is blank after trimming spaces and tabs, or holds "/".
    static bool acceptable(const QString& name);

    bool rename() const { return rename_; }
    // Closes the sheet, then plans with the name exactly as typed.
    void submit();

    SheetHeading* heading() const { return heading_; }
    QLabel* fieldLabel() const { return label_; }
    QLabel* hint() const { return hint_; }
    QLineEdit* field() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    QPointer<AppModel> app_;
    bool rename_;
    SheetHeading* heading_;
    QLabel* label_;
    QLineEdit* field_;
    QLabel* hint_;
    QPushButton* confirm_;
};

} // namespace dozi
