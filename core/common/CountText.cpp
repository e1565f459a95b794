/*
 * Joins number and noun with a space; -1 takes the plural.
 */
#include "common/CountText.h"

namespace dozi {

QString countText(qint64 count, const QString& singular, const QString& plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

} // namespace dozi
