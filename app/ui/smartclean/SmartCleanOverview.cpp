#include "ui/smartclean/SmartCleanOverview.h"

#include "common/ByteCount.h"
#include "common/CountText.h"
#include "state/tools/SmartCleanState.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/sheet/SheetStyle.h"
#include "ui/presentation/DoziInteractiveStyle.h"
#include "ui/smartclean/SmartCleanLabels.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace dozi {

namespace {

using SheetStyle::Colour;

} // namespace

// A category card: symbol, title, count and availability, description.
class SmartCleanOverview::Card : public DoziInteractiveStyle {
public:
    Card(SmartReviewCategory category, QWidget* parent) : DoziInteractiveStyle(parent), category(category)
    {
        setMinimumHeight(85);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(11);
        row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        symbol = new QLabel(this);
        symbol->setFixedSize(25, 29);
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(5);
        title = SmartCleanLabels::named(category.title(), 12, QFont::DemiBold, Colour::ink, this);
        column->addWidget(title);
        count = SmartCleanLabels::named(QString(), 10, QFont::Normal, Colour::secondaryInk, this);
        column->addWidget(count);
        detail = SmartCleanLabels::wrapped(QString(), 9, QFont::Normal, Colour::secondaryInk, this);
        // Two lines at most in the 25-point frame: no third line shows cut.
        detail->setFixedHeight(std::min(25, 2 * QFontMetrics(detail->font()).lineSpacing()));
        detail->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(detail);
        row->addLayout(column, 1);
        setAccessibleName(category.title());
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void refresh(const SmartCleanState& state)
    {
        focused = state.category() == category;
        const QColor tint = SheetStyle::colour(Colour::accentText, this);
        if (tint != symbolTint) {
            symbolTint = tint;
            symbol->setPixmap(SheetStyle::symbol(category.symbol(), 19, tint));
        }
        const SmartReviewSection* section = nullptr;
        if (state.result())
            for (const SmartReviewSection& candidate : state.result()->sections)
                if (candidate.category == category) {
                    section = &candidate;
                    break;
                }
        if (section) {
            SheetStyle::setNamedText(count, countText(qint64(section->candidates.size()), QStringLiteral("candidate"),
                                                      QStringLiteral("candidates"))
                                                + QStringLiteral(" · ")
                                                + SmartCleanState::availabilityLabel(section->availability));
            detail->setText(section->summary);
            setToolTip(plainToolTip(section->summary));
        } else {
            SheetStyle::setNamedText(count, QStringLiteral("Not scanned"));
            detail->setText(QStringLiteral("Scan the selected scope to review this category."));
            setToolTip(plainToolTip(category.title()));
        }
        update();
    }

    SmartReviewCategory category;
    bool focused = false;
    QColor symbolTint;
    QLabel* symbol;
    QLabel* title;
    QLabel* count;
    QLabel* detail;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath shape;
            shape.addRoundedRect(box, 11, 11);
            painter.fillPath(shape, SheetStyle::colour(focused ? Colour::selection : Colour::card, this));
            QColor edge = SheetStyle::colour(focused ? Colour::accent : Colour::border, this);
            if (!focused)
                edge.setAlphaF(0.6f);
            painter.setPen(QPen(edge, 0.75));
            painter.drawPath(shape);
        }
        DoziInteractiveStyle::paintEvent(event);
    }
};

SmartCleanOverview::SmartCleanOverview(SmartCleanState* state, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto* summary = new RoundedPanel(Colour::cardElevated, 12, RoundedPanel::Edge::flush, this);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(16);
    symbol_ = new QLabel(summary);
    symbol_->setFixedSize(44, 32);
    symbol_->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(5);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    busy_ = new QProgressBar(summary);
    SheetStyle::makeBusyBar(busy_, {32, 8}, QStringLiteral("Scanning"));
    first->addWidget(busy_);
    headline_ = SmartCleanLabels::named(QString(), 14, QFont::DemiBold, Colour::ink, summary);
    first->addWidget(headline_, 1);
    lines->addLayout(first);
    note_ = SmartCleanLabels::wrapped(QString(), 11, QFont::Normal, Colour::secondaryInk, summary);
    lines->addWidget(note_);
    row->addLayout(lines, 1);
    column->addWidget(summary);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    QPointer<SmartCleanState> guard(state);
    for (SmartReviewCategory category : SmartReviewCategory::allCases()) {
        auto* card = new Card(category, this);
        connect(card, &QAbstractButton::clicked, this, [guard, category] {
            if (guard)
                guard->chooseCard(category);
        });
        cards_.push_back(card);
        grid->addWidget(card, index / 3, index % 3);
        ++index;
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);
    column->addWidget(SheetStyle::divider(this));
}

void SmartCleanOverview::refresh(const SmartCleanState& state)
{
    const QString name = state.scanning() ? QStringLiteral("magnifyingglass") : QStringLiteral("checklist");
    const QColor tint = SheetStyle::colour(Colour::accentText, this);
    if (name != symbolName_ || tint != symbolTint_) {
        symbolName_ = name;
        symbolTint_ = tint;
        symbol_->setPixmap(SheetStyle::symbol(name, 28, tint));
    }
    busy_->setVisible(state.scanning());
    if (state.scanning())
        SheetStyle::setNamedText(headline_, QStringLiteral("Inspecting the chosen scope…"));
    else if (state.result())
        SheetStyle::setNamedText(headline_, countText(state.result()->scannedCount, QStringLiteral("entry"),
                                                      QStringLiteral("entries"))
                                               + QStringLiteral(" inspected · ")
                                               + formattedByteCount(state.result()->hashedBytes)
                                               + QStringLiteral(" compared"));
    else
        SheetStyle::setNamedText(headline_, QStringLiteral("A scoped review, ready when you are"));
    SheetStyle::setNamedText(
        note_, state.result() && state.result()->truncated
                  ? QStringLiteral("Partial review: a scan or hashing limit was reached. Every category reports its "
                                   "coverage below.")
                  : QStringLiteral("Nothing is preselected. Logical sizes are not guaranteed space savings; file "
                                   "system sharing and Trash affect recovered space."));
    for (Card* card : cards_)
        card->refresh(state);
}

} // namespace dozi
