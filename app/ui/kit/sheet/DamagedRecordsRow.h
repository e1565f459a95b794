#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace dozi {

// Records that cannot be read, said once where they would be listed and kept as they are
// until removed on purpose: a warning symbol, what was found, and "Remove Damaged Record…",
// which first asks ("Remove Damaged Record?" with `removalText`, Cancel the default) and only
// then calls `remove`. Every text is shown as plain text.
class DamagedRecordsRow : public QWidget {
    Q_OBJECT

public:
    // `accessibleName` names the text for screen readers (and window tests).
    DamagedRecordsRow(const QString& accessibleName, QWidget* parent = nullptr);

    void setText(const QString& text);
    QLabel* label() const { return label_; }
    QPushButton* removeButton() const { return remove_; }

    std::function<QString()> removalText;
    std::function<void()> remove;

private:
    QLabel* label_;
    QPushButton* remove_;
};

} // namespace dozi
