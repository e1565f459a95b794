#include "ui/collection/FileDisplaySection.h"

#include <array>

namespace dozi {

namespace {

std::vector<FileDisplaySection> untitled(const EntryList& entries)
{
    FileDisplaySection section;
    section.items.resize(entries.size());
    for (uint32_t i = 0; i < section.items.size(); ++i)
        section.items[i] = i;
    return {std::move(section)};
}

std::vector<FileDisplaySection> byKind(const EntryList& entries)
{
    std::array<std::vector<uint32_t>, 8> buckets;
    for (uint32_t i = 0; i < entries.size(); ++i)
        buckets[size_t(entries[i].kind.value())].push_back(i);
    std::vector<FileDisplaySection> sections;
    for (const FileKind kind : FileKind::allCases()) {
        auto& bucket = buckets[size_t(kind.value())];
        if (!bucket.empty())
            sections.push_back({FileDisplaySection::kindTitle(kind), std::move(bucket)});
    }
    return sections;
}

std::vector<FileDisplaySection> byDate(const EntryList& entries, const QDateTime& now, const QTimeZone& zone)
{
    // Local midnights: a day that changes the clock keeps its own start.
    const QDate day = now.toTimeZone(zone).date();
    const auto start = [&](int back) {
        const QDate date = day.addDays(-back);
        const QDateTime moment = date.isValid() ? date.startOfDay(zone) : QDateTime();
        return moment.isValid() ? moment : day.startOfDay(zone);
    };
    const std::array<double, 4> marks{start(0).toMSecsSinceEpoch() / 1000.0, start(1).toMSecsSinceEpoch() / 1000.0,
                                      start(7).toMSecsSinceEpoch() / 1000.0, start(30).toMSecsSinceEpoch() / 1000.0};
    static const std::array<QString, 7> titles{
        QStringLiteral("Folders"),          QStringLiteral("Today"), QStringLiteral("Yesterday"),
        QStringLiteral("Previous 7 Days"),  QStringLiteral("Previous 30 Days"), QStringLiteral("Older"),
        QStringLiteral("Date Unavailable")};
    std::array<std::vector<uint32_t>, 7> buckets;
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const FileEntry& entry = entries[i];
        size_t bucket = 6;
        if (entry.isNavigable()) {
            bucket = 0;
        } else if (const auto& date = entry.addedAt ? entry.addedAt : entry.modifiedAt) {
            const double at = date->unixSeconds();
            bucket = 5;
            for (size_t m = 0; m < marks.size(); ++m) {
                if (at >= marks[m]) {
                    bucket = m + 1;
                    break;
                }
            }
        }
        buckets[bucket].push_back(i);
    }
    std::vector<FileDisplaySection> sections;
    for (size_t b = 0; b < buckets.size(); ++b) {
        if (!buckets[b].empty())
            sections.push_back({titles[b], std::move(buckets[b])});
    }
    return sections;
}

} // namespace

QString FileDisplaySection::kindTitle(FileKind kind)
{
    switch (kind.value()) {
    case FileKind::folder: return QStringLiteral("Folders");
    case FileKind::image: return QStringLiteral("Images");
    case FileKind::document: return QStringLiteral("Documents");
    case FileKind::video: return QStringLiteral("Video");
    case FileKind::audio: return QStringLiteral("Audio");
    case FileKind::archive: return QStringLiteral("Archives");
    case FileKind::installer: return QStringLiteral("Installers");
    case FileKind::other: break;
    }
    return QStringLiteral("Other");
}

std::vector<FileDisplaySection> FileDisplaySection::make(const EntryList& entries, FileGrouping grouping,
                                                         const QDateTime& now, const QTimeZone& zone)
{
    if (entries.empty())
        return {FileDisplaySection{}};
    switch (grouping) {
    case FileGrouping::none: return untitled(entries);
    case FileGrouping::kind: return byKind(entries);
    case FileGrouping::date: return byDate(entries, now, zone);
    }
    return untitled(entries);
}

} // namespace dozi
