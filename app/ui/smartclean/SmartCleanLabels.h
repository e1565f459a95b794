#pragma once

#include "ui/kit/ElidedLabel.h"
#include "ui/kit/sheet/SheetStyle.h"

#include <QFont>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace dozi {

// The labels and small buttons the Smart Clean sheet's regions share.
namespace SmartCleanLabels {

// A label in the sheet's font, named for accessibility after its text.
QLabel* named(const QString& value, double pixels, QFont::Weight weight, SheetStyle::Colour role, QWidget* parent);
// The same, wrapping its words.
QLabel* wrapped(const QString& value, double pixels, QFont::Weight weight, SheetStyle::Colour role, QWidget* parent);
// A path on one line in the monospaced font, cut in the middle, whole in its help tag.
ElidedLabel* pathLabel(const QString& path, double pixels, QWidget* parent);
// A borderless button showing a symbol in the accent colour.
QToolButton* symbolButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent);

} // namespace SmartCleanLabels

} // namespace dozi
