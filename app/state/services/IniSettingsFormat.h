#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMetaType>
#include <QSettings>
#include <QString>

namespace dozi {

// A key line of the settings file whose value is not text (not UTF-8, or holding a NUL byte):
// the key holds this in place of a value, and the line is written back as it was.
struct KeptSettingsLine {
    QString section;  // the section it stood in; empty for the first, "General"
    QByteArray text;  // the whole line as stored, without its line break

    bool operator==(const KeptSettingsLine&) const = default;
};

// The settings file's INI text, read as leniently as the format allows and written in the
// encoding QSettings' own INI format uses, so files of either read in the other. Lines
// that state no setting (";" and "#" comments, lines without "=", keys that are not text)
// and a UTF-8 byte-order mark are read past; a value that is not text reads as no value; a
// '"' not closed on its line is a character of the value, which never runs on past its
// line (a trailing "\" aside). Writing keeps the file as it was read, byte for byte and in
// order, except the lines of keys that changed or went; new keys follow their section.
// Only a file with a section line without "]" cannot be read.
namespace IniSettingsFormat {

// The format, registered with QSettings on first use.
QSettings::Format format();

// Keys under which the format keeps the file as read in the map; never a key of a setting.
bool isKeptLineKey(const QString& key);
// A key whose stored value could not be read as text.
bool isKeptValue(const QVariant& value);

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace IniSettingsFormat

} // namespace dozi

Q_DECLARE_METATYPE(dozi::KeptSettingsLine)
