#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace dozi {

class AppModel;

// One quick action: a title, a symbol name and what it does to the window.
struct QuickAction {
    QString title;
    QString symbol;
    std::function<void()> run;
};

// A row of the palette: the action's symbol and title, clickable across the whole row.
class QuickActionRow : public QAbstractButton {
    Q_OBJECT

public:
    QuickActionRow(const QString& title, const QString& symbol, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    bool hovered_ = false;
};

// The small command palette: a search field over the window's eleven quick actions.
class QuickActionsSheet : public QWidget {
    Q_OBJECT

public:
    explicit QuickActionsSheet(AppModel* app, QWidget* parent = nullptr);

    // The eleven actions, in their fixed order, each acting on `app`.
    static std::vector<QuickAction> actions(AppModel* app);
    // The actions whose title contains the query ignoring case; all of them for "".
    static std::vector<QuickAction> filtered(std::vector<QuickAction> actions, const QString& query);

    QLineEdit* field() const { return field_; }
    QString query() const;
    std::vector<QuickActionRow*> rows() const;
    QLabel* emptyText() const { return empty_; }
    // Runs the first shown action; nothing when none matches.
    void submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showRows();

    QPointer<AppModel> app_;
    QLineEdit* field_;
    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    std::vector<QuickActionRow*> rows_;
};

} // namespace dozi
