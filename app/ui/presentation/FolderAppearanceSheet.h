#pragma once

#include "presentation/FolderAppearance.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace dozi {

class AppModel;
class ChoiceGroup;
class FolderAppearanceStore;
class FolderArtwork;
class SheetHeading;

// One colour choice of the appearance sheet: the colour's folder, the accent wash behind the
// chosen one.
class FolderColourButton : public QAbstractButton {
    Q_OBJECT

public:
    FolderColourButton(const QString& colour, QWidget* parent);
    const QString& colour() const { return colour_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString colour_;
};

// Gives one folder a jewel colour and a symbol, or returns it to its standard look. The folder
// is read again on every use: the first selected real folder, else the active pane's folder.
class FolderAppearanceSheet : public QWidget {
    Q_OBJECT

public:
    FolderAppearanceSheet(AppModel* app, FolderAppearanceStore* appearances, QWidget* parent = nullptr);

    static const QStringList& colourChoices();
    static const QStringList& symbolChoices();
    // ".fill" removed, each letter after a non-letter upper-cased, the others lower-cased.
    static QString symbolLabel(const QString& symbol);
    // The folder the sheet acts on.
    static QUrl target(const AppModel& app);

    FolderAppearanceStore* appearances() const { return appearances_; }
    const QString& color() const { return color_; }
    // Empty for "Automatic".
    const QString& symbol() const { return symbol_; }
    void chooseColour(const QString& colour);
    void chooseSymbol(const QString& symbol);

    // Reads the folder's present appearance into the choices.
    void load();
    void save();
    void restoreDefault();
    void apply(const std::optional<FolderAppearance>& appearance);
    void cancel();

    SheetHeading* heading() const { return heading_; }
    FolderArtwork* preview() const { return preview_; }
    const QList<FolderColourButton*>& colourButtons() const { return colourButtons_; }
    QComboBox* symbolPicker() const { return picker_; }
    QLabel* problemLabel() const { return problem_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showChoices();
    void close();

    QPointer<AppModel> app_;
    QPointer<FolderAppearanceStore> appearances_;
    QString color_ = QStringLiteral("teal");
    QString symbol_;
    SheetHeading* heading_;
    FolderArtwork* preview_;
    QList<FolderColourButton*> colourButtons_;
    ChoiceGroup* colourGroup_ = nullptr;
    QComboBox* picker_;
    QLabel* problem_ = nullptr;
};

} // namespace dozi
