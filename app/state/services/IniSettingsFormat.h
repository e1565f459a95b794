#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMetaType>
#include <QSettings>
#include <QString>

namespace dozi {

// A line of the settings file kept as it was: a value that is not UTF-8 text (its key then
// holds this instead of a value) or a line that is no key (a comment, a line without "=").
struct KeptSettingsLine {
    QString section;  // the section it stood in; empty for the first, "General"
    QByteArray text;  // the whole line as stored, without its line break
};

// The settings file's INI text, read as leniently as the format allows and written in the
// encoding QSettings' own INI format uses, so files of either read in the other. Comment
// lines (";" or "#"), lines without "=" and a UTF-8 byte-order mark are read past and kept;
// a value that is not UTF-8 is kept byte for byte and read as no value. Only a file that
// holds a NUL byte or a section line without "]" cannot be read.
namespace IniSettingsFormat {

// The format, registered with QSettings on first use.
QSettings::Format format();

// Keys under which kept lines that are no key sit in the map; never a key of a setting.
bool isKeptLineKey(const QString& key);
// A key whose stored value could not be read as text.
bool isKeptValue(const QVariant& value);

bool read(QIODevice& device, QSettings::SettingsMap& map);
bool write(QIODevice& device, const QSettings::SettingsMap& map);

} // namespace IniSettingsFormat

} // namespace dozi

Q_DECLARE_METATYPE(dozi::KeptSettingsLine)
