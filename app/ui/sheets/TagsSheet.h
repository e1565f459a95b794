#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;

namespace dozi {

class AppModel;
class SheetHeading;

// The sheet that sets the tags of the selected items: a comma-separated list prefilled from
// the first selected item, six colour names to add by their swatches, and "Save Tags", which
// closes the sheet and hands a tags plan to the window model. It touches no file itself.
class TagsSheet : public QWidget {
    Q_OBJECT

public:
    struct Suggestion {
        QString name;
        QColor colour;
    };
    static const std::vector<Suggestion>& suggestions();

    explicit TagsSheet(AppModel* app, QWidget* parent = nullptr);

    // The text after a swatch of `tag` is clicked: the entries (blank ones kept) followed by
    // the tag, joined by ", "; unchanged when an entry is exactly the tag.
    static QString addingSuggestion(const QString& names, const QString& tag);
    // The tags saved: the pieces between commas, trimmed of spaces and tabs, empty ones
    // dropped; order, case and repeats as typed.
    static QStringList tagList(const QString& names);

    void cancel();
    void save();
    void addSuggestion(const QString& tag);

    SheetHeading* heading() const { return heading_; }
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    const std::vector<QPushButton*>& swatches() const { return swatches_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    QPointer<AppModel> app_;
    SheetHeading* heading_;
    QLineEdit* field_;
    std::vector<QPushButton*> swatches_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace dozi
