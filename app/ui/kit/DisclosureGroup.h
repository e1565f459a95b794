#pragma once

#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

namespace dozi {

// A titled group whose rows show only while it is expanded; it starts collapsed. The rows
// are made when it is first expanded.
class DisclosureGroup : public QWidget {
    Q_OBJECT

public:
    DisclosureGroup(const QString& title, std::function<void(QVBoxLayout* rows, QWidget* parent)> makeRows,
                    QWidget* parent = nullptr);

    QString title() const;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* toggle() const { return toggle_; }
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    std::function<void(QVBoxLayout*, QWidget*)> makeRows_;
    QToolButton* toggle_;
    QWidget* content_;
    bool made_ = false;
};

} // namespace dozi
