/*
 * Tracks whether a file dialog's answer comes from its name field or its lists, with one flag that
 * typing sets and a list selection clears. The inner widgets are found by object name; without the
 * field nothing ever counts as typed.
 */
#include "platform/TypedNameField.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QTreeView>

namespace dozi {

TypedNameField::TypedNameField(QFileDialog* dialog) : QObject(dialog), dialog_(dialog)
{
    field_ = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // textEdited follows the user's edits but not setText, so a name the dialog fills in does not
    // count.
    if (field_)
        connect(field_, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    for (QAbstractItemView* view : lists())
        if (view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
                // Typing can itself move the lists' selection, so a change while the field has
                // focus keeps the flag.
                if (field_ && !field_->hasFocus())
                    typed_ = false;
            });
}

bool TypedNameField::typed() const
{
    return typed_ && !text().trimmed().isEmpty();
}

QString TypedNameField::text() const
{
    return field_ ? field_->text() : QString();
}

std::vector<QAbstractItemView*> TypedNameField::lists() const
{
    std::vector<QAbstractItemView*> found;
    if (auto* list = dialog_->findChild<QListView*>(QStringLiteral("listView")))
        found.push_back(list);
    if (auto* tree = dialog_->findChild<QTreeView*>(QStringLiteral("treeView")))
        found.push_back(tree);
    return found;
}

void TypedNameField::clearListSelection() const
{
    for (QAbstractItemView* view : lists()) {
        const QSignalBlocker quiet(view->selectionModel());
        view->selectionModel()->clearSelection();
    }
}

} // namespace dozi
