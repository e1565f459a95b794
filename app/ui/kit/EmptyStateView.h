#pragma once

#include <QWidget>

class QLabel;

namespace dozi {

// A centred placeholder: a large symbol, a title and a short description.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(const QString& symbol, const QString& title, const QString& description, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }

private:
    QLabel* title_;
    QLabel* description_;
};

} // namespace dozi
