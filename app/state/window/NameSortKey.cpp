#include "state/window/NameSortKey.h"

#include "listing/AsciiNameKeys.h"
#include "listing/NameSort.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <memory>

namespace dozi {

namespace {

// The byte keys hold where the name order is English, as in the core's listing sort.
const AsciiNameKeys* asciiKeys()
{
    thread_local const std::unique_ptr<AsciiNameKeys> keys = []() -> std::unique_ptr<AsciiNameKeys> {
        const QCollator& collator = NameSort::collator();
        if (collator.locale().language() != QLocale::English)
            return nullptr;
        return AsciiNameKeys::derive(collator);
    }();
    return keys.get();
}

} // namespace

NameSortKey::NameSortKey(const NameSortKey& other) : hasBytes_(other.hasBytes_)
{
    setBytes(other.bytes());
    if (other.collated_)
        collated_ = std::make_unique<QCollatorSortKey>(*other.collated_);
}

NameSortKey::NameSortKey(NameSortKey&& other) noexcept
    : size_(other.size_), hasBytes_(other.hasBytes_), collated_(std::move(other.collated_))
{
    if (size_ <= inlineRoom)
        std::copy(other.inline_, other.inline_ + size_, inline_);
    else
        heap_ = other.heap_;
    other.size_ = 0;
    other.hasBytes_ = false;
}

NameSortKey& NameSortKey::operator=(const NameSortKey& other)
{
    if (this != &other)
        *this = NameSortKey(other);
    return *this;
}

NameSortKey& NameSortKey::operator=(NameSortKey&& other) noexcept
{
    if (this == &other)
        return *this;
    releaseBytes();
    size_ = other.size_;
    if (size_ <= inlineRoom)
        std::copy(other.inline_, other.inline_ + size_, inline_);
    else
        heap_ = other.heap_;
    hasBytes_ = other.hasBytes_;
    collated_ = std::move(other.collated_);
    other.size_ = 0;
    other.hasBytes_ = false;
    return *this;
}

NameSortKey::~NameSortKey() { releaseBytes(); }

void NameSortKey::setBytes(std::string_view bytes)
{
    releaseBytes();
    size_ = std::uint32_t(bytes.size());
    char* target = inline_;
    if (size_ > inlineRoom) {
        heap_ = new char[size_];
        target = heap_;
    }
    std::copy(bytes.begin(), bytes.end(), target);
}

void NameSortKey::releaseBytes()
{
    if (size_ > inlineRoom)
        delete[] heap_;
    size_ = 0;
}

NameSortKey NameSortKey::make(const QString& name)
{
    NameSortKey key;
    if (const AsciiNameKeys* ascii = asciiKeys()) {
        // Each thread reuses one buffer, so that a key allocates only when it does not fit.
        thread_local std::string bytes;
        bytes.clear();
        if (ascii->key(name, bytes)) {
            key.setBytes(bytes);
            key.hasBytes_ = true;
            return key;
        }
    }
    key.collated_ = std::make_unique<QCollatorSortKey>(NameSort::collator().sortKey(name));
    return key;
}

void NameSortKey::completeCollated(const QString& name) const
{
    if (!collated_)
        collated_ = std::make_unique<QCollatorSortKey>(NameSort::collator().sortKey(name));
}

int NameSortKey::compare(const NameSortKey& a, const NameSortKey& b)
{
    if (a.hasBytes_ && b.hasBytes_) {
        const int byBytes = a.bytes().compare(b.bytes());
        return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
    }
    const int byCollator = a.collated_->compare(*b.collated_);
    return byCollator < 0 ? -1 : (byCollator > 0 ? 1 : 0);
}

} // namespace dozi
