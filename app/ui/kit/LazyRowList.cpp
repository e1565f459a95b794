#include "ui/kit/LazyRowList.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace dozi {

LazyRowList::LazyRowList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void LazyRowList::setSource(Source source)
{
    source_ = std::move(source);
    reload();
}

void LazyRowList::setSpacing(int spacing)
{
    spacing_ = spacing;
    reload();
}

void LazyRowList::setHeightLimits(int minimum, int maximum)
{
    minimumHeight_ = minimum;
    maximumHeight_ = maximum;
    if (maximum < QWIDGETSIZE_MAX)
        setMaximumHeight(maximum + 2 * frameWidth());
    updateGeometry();
}

int LazyRowList::rowWidth() const { return viewport()->width(); }

int LazyRowList::contentHeight() const { return tops_.empty() ? 0 : tops_.back() + heights_.back(); }

QSize LazyRowList::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return QSize(400, std::clamp(contentHeight(), minimumHeight_, maximumHeight_) + frame);
}

QSize LazyRowList::minimumSizeHint() const { return QSize(100, minimumHeight_ + 2 * frameWidth()); }

QString LazyRowList::keyAt(size_t index) const
{
    return source_.key ? keys_[index] : QString::number(index);
}

std::optional<size_t> LazyRowList::indexOf(const QString& key) const
{
    if (source_.key) {
        const auto found = indexOfKey_.constFind(key);
        return found == indexOfKey_.constEnd() ? std::nullopt : std::optional<size_t>(size_t(*found));
    }
    bool number = false;
    const qulonglong index = key.toULongLong(&number);
    return number && index < count_ ? std::optional<size_t>(size_t(index)) : std::nullopt;
}

void LazyRowList::reload()
{
    const int oldHeight = contentHeight();
    keys_.clear();
    indexOfKey_.clear();
    const int count = source_.count ? source_.count() : 0;
    count_ = size_t(count);
    const int width = rowWidth();
    if (width != measuredWidth_) {
        measured_.clear();
        measuredWidth_ = width;
    }
    heights_.resize(count_);
    for (int i = 0; i < count; ++i)
        heights_[size_t(i)] = source_.estimatedHeight(i, width);
    if (source_.key) {
        keys_.reserve(count_);
        for (int i = 0; i < count; ++i) {
            keys_.push_back(source_.key(i));
            indexOfKey_.insert(keys_.back(), i);
        }
    }
    // What was measured stays: rows are known by their keys.
    for (auto it = measured_.cbegin(); it != measured_.cend(); ++it)
        if (const std::optional<size_t> index = indexOf(it.key()))
            heights_[*index] = it.value();
    // Existing widgets are brought up to date: their row may have moved or changed.
    if (source_.update)
        for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it)
            if (const std::optional<size_t> index = indexOf(it.key()); index && it.value())
                source_.update(int(*index), it.value());
    rebuildOffsets();
    layoutRows();
    if (contentHeight() != oldHeight)
        updateGeometry();
}

void LazyRowList::refreshRow(int index)
{
    if (index < 0 || size_t(index) >= count_)
        return;
    const QString key = keyAt(size_t(index));
    if (QWidget* row = widgets_.value(key)) {
        if (source_.update)
            source_.update(index, row);
        measured_.remove(key);
    }
    layoutRows();
}

void LazyRowList::rebuildOffsets()
{
    tops_.resize(heights_.size());
    int top = 0;
    for (size_t i = 0; i < heights_.size(); ++i) {
        tops_[i] = top;
        top += heights_[i] + spacing_;
    }
}

int LazyRowList::measure(QWidget* row, int width) const
{
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

void LazyRowList::layoutRows()
{
    if (laying_)
        return;
    laying_ = true;
    const int oldHeight = contentHeight();
    const int width = rowWidth();
    const int viewHeight = viewport()->height();
    QSet<QString> kept;
    // Measuring rows may change heights above the fold; two passes settle the geometry.
    for (int pass = 0; pass < 2; ++pass) {
        const int scroll = verticalScrollBar()->value();
        kept.clear();
        bool moved = false;
        // The first row whose bottom is below the top of the view.
        auto first = std::upper_bound(tops_.begin(), tops_.end(), scroll) - tops_.begin();
        size_t index = first > 0 ? size_t(first - 1) : 0;
        for (; index < count_ && tops_[index] < scroll + viewHeight; ++index) {
            const QString key = keyAt(index);
            QPointer<QWidget>& row = widgets_[key];
            if (!row) {
                row = source_.make(int(index), viewport());
                row->installEventFilter(this);
            }
            const int height = measure(row, width);
            if (height != heights_[index]) {
                heights_[index] = height;
                moved = true;
            }
            measured_.insert(key, height);
            kept.insert(key);
        }
        if (moved)
            rebuildOffsets();
        if (!moved)
            break;
    }
    const int scroll = verticalScrollBar()->value();
    for (auto it = widgets_.begin(); it != widgets_.end();) {
        if (*it && !kept.contains(it.key()) && source_.persistent && source_.persistent(it.key())) {
            (*it)->hide();
            ++it;
            continue;
        }
        if (!kept.contains(it.key()) || !*it) {
            if (*it) {
                // Gone from view now, not when the event loop gets to deleting it.
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = widgets_.erase(it);
            continue;
        }
        ++it;
    }
    for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it) {
        const std::optional<size_t> index = indexOf(it.key());
        if (!index || !it.value() || !kept.contains(it.key()))
            continue;
        it.value()->setGeometry(0, tops_[*index] - scroll, width, heights_[*index]);
        it.value()->show();
    }
    verticalScrollBar()->setPageStep(viewHeight);
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - viewHeight));
    laying_ = false;
    // Rows measured taller or shorter than guessed: a list sized to its rows grows or shrinks.
    if (contentHeight() != oldHeight)
        updateGeometry();
}

std::vector<std::pair<int, QWidget*>> LazyRowList::visibleRows() const
{
    std::vector<std::pair<int, QWidget*>> rows;
    for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it)
        if (const std::optional<size_t> index = indexOf(it.key());
            index && it.value() && it.value()->isVisibleTo(viewport()))
            rows.emplace_back(int(*index), it.value());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

QWidget* LazyRowList::rowWidget(int index) const
{
    if (index < 0 || size_t(index) >= count_)
        return nullptr;
    return widgets_.value(keyAt(size_t(index)));
}

void LazyRowList::scrollToRow(int index)
{
    if (index < 0 || size_t(index) >= tops_.size())
        return;
    verticalScrollBar()->setValue(tops_[size_t(index)]);
    layoutRows();
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        reload();
    else
        layoutRows();
}

void LazyRowList::scrollContentsBy(int, int) { layoutRows(); }

bool LazyRowList::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event)
{
    // A row whose content grew or shrank (a disclosure opened) is measured again.
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() && !laying_) {
        const int oldHeight = contentHeight();
        layoutRows();
        if (contentHeight() != oldHeight)
            updateGeometry();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace dozi
