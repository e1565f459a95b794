#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace dozi {

// A vertical list that makes row widgets only for the rows in view, so a list of many
// thousands of rows opens at once while each row stays a real widget (selectable labels,
// check boxes). Row heights start from the source's estimate and become the row widget's
// own height once it has been made; widgets are kept by row key while they stay in view.
// Without a key, a row is known by its index (rows that never move): nothing is then made
// for each row but its height, so a list of hundreds of thousands opens as quickly.
class LazyRowList : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Source {
        std::function<int()> count;
        // A stable identity of row `index` (widgets are reused by it); none: the index.
        std::function<QString(int index)> key;
        // The row's height before its widget exists; asked of every row, so it must be cheap.
        std::function<int(int index, int width)> estimatedHeight;
        std::function<QWidget*(int index, QWidget* parent)> make;
        // Brings an existing row widget up to date (optional).
        std::function<void(int index, QWidget* row)> update;
        // Rows whose widget outlives scrolling out of view (optional): hidden, not deleted.
        std::function<bool(const QString& key)> persistent;
    };

    explicit LazyRowList(QWidget* parent = nullptr);

    void setSource(Source source);
    void setSpacing(int spacing);
    void setHeightLimits(int minimum, int maximum);
    // The rows changed (count, order or content): rebuilds the geometry, keeps widgets by key.
    void reload();
    // One row's content changed: its widget is updated and measured again.
    void refreshRow(int index);

    int contentHeight() const;
    // The widgets that exist now (the visible range), by row index.
    std::vector<std::pair<int, QWidget*>> visibleRows() const;
    QWidget* rowWidget(int index) const;
    void scrollToRow(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString keyAt(size_t index) const;
    std::optional<size_t> indexOf(const QString& key) const;
    void rebuildOffsets();
    void layoutRows();
    int measure(QWidget* row, int width) const;
    int rowWidth() const;

    Source source_;
    int spacing_ = 0;
    int minimumHeight_ = 0;
    int maximumHeight_ = QWIDGETSIZE_MAX;
    size_t count_ = 0;
    std::vector<QString> keys_;  // when the source names its rows
    QHash<QString, int> indexOfKey_;
    std::vector<int> heights_;
    std::vector<int> tops_;
    QHash<QString, int> measured_;
    QHash<QString, QPointer<QWidget>> widgets_;
    int measuredWidth_ = -1;
    bool laying_ = false;
};

} // namespace dozi
