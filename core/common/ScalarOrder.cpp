#include "common/ScalarOrder.h"

#include <QList>

namespace dozi {

ScalarOrder::Key ScalarOrder::key(const QString& text)
{
    // ASCII is its own NFC form; most paths are, so they skip the normaliser.
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    Key result;
    if (ascii) {
        result.reserve(size_t(text.size()));
        for (QChar c : text)
            result.push_back(char32_t(c.unicode()));
        return result;
    }
    const QString composed = text.normalized(QString::NormalizationForm_C);
    const QList<uint> scalars = composed.toUcs4();
    result.reserve(size_t(scalars.size()));
    for (uint scalar : scalars)
        result.push_back(char32_t(scalar));
    return result;
}

} // namespace dozi
