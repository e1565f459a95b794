#pragma once

#include <QObject>

#include <vector>

class QAbstractItemView;
class QFileDialog;
class QLineEdit;

namespace dozi {

// Whether a person typed the answer into a widget file dialog's name field rather than chose it
// in the dialog's lists: typing makes the field the answer, choosing in the lists gives it back.
class TypedNameField : public QObject {
public:
    explicit TypedNameField(QFileDialog* dialog);

    // Typed, and not blank.
    bool typed() const;
    QString text() const;
    std::vector<QAbstractItemView*> lists() const;
    // Qt answers with the lists' selection before the field: without one it reads the field.
    void clearListSelection() const;

private:
    QFileDialog* dialog_;
    QLineEdit* field_ = nullptr;
    bool typed_ = false;
};

} // namespace dozi
