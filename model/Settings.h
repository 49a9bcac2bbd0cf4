#pragma once
// Where the program keeps its settings: the keys, the main section, and each entry of the
// main section with its name and default, stated once here. Every value is stored as text:
// flags as "0"/"1", numbers in decimal.
//
//     const bool onTop = settings::read(key, settings::kAlwaysOnTop);
//     settings::write(key, settings::kAlwaysOnTop, true);

#include "RegIniFile.h"

#include <QString>

namespace pinleaf::settings {

// The main window's two keys, under the current user.
inline const QString kCompanyKey = QStringLiteral("Software\\Corvane Software\u2122");
inline const QString kSoundSchemeKey = QStringLiteral("AppEvents\\Schemes\\Apps\\Pinleaf");
// Web addresses typed into the browser, offered as completions of the web address field.
inline const QString kTypedUrlsKey =
    QStringLiteral("Software\\Microsoft\\Internet Explorer\\TypedURLs");

// The main section of kCompanyKey.
inline const QString kSection = QStringLiteral("Pinleaf");

// One entry of the main section: its name and the value it reads as while it is missing
// (or, for numbers, not a number).
template <typename T>
struct Entry {
    QString name;
    T defaultValue;
};

inline const Entry<QString> kFileLocation{QStringLiteral("FileLocation"),
                                          QStringLiteral("Pinleaf.cds")};
// The window's place. The default is larger than any screen, so that a first start lands on
// the default place (Placement.h).
inline const Entry<int> kLeft{QStringLiteral("Left"), 10000};
inline const Entry<int> kTop{QStringLiteral("Top"), 10000};
inline const Entry<bool> kAlarm{QStringLiteral("Alarm"), false};
inline const Entry<bool> kAlwaysOnTop{QStringLiteral("AlwaysOnTop"), false};
inline const Entry<bool> kAnimatedIcon{QStringLiteral("AnimatedIcon"), true};
// The sort order: "SortOn" 1 title, 2 number, 3 date, 4 time (SortOrder.h).
inline const Entry<int> kSortOn{QStringLiteral("SortOn"), 2};
inline const Entry<bool> kAscending{QStringLiteral("Ascending"), true};
inline const Entry<bool> kSliced{QStringLiteral("Sliced"), false};
inline const Entry<bool> kExtracted{QStringLiteral("Extracted"), false};
inline const Entry<bool> kShowing{QStringLiteral("Showing"), true};
inline const Entry<int> kRecordNumber{QStringLiteral("RecordNumber"), 0};
// The notes open at the last exit: 13-character records, see notes/NoteRules.h.
inline const Entry<QString> kUndockedNotes{QStringLiteral("UndockedNotes"), QString()};

// This installation's identity in the data file's change stamps: 16 random bytes as hex, made
// once per settings store.
inline const Entry<QString> kInstallationId{QStringLiteral("InstallationId"), QString()};

// The data file of a new user, in the current folder.
inline const QString& defaultDataFile() {
    return kFileLocation.defaultValue;
}

inline QString read(const TRegIniFile& key, const Entry<QString>& entry) {
    return key.ReadString(kSection, entry.name, entry.defaultValue);
}
inline int read(const TRegIniFile& key, const Entry<int>& entry) {
    return key.ReadInteger(kSection, entry.name, entry.defaultValue);
}
inline bool read(const TRegIniFile& key, const Entry<bool>& entry) {
    return key.ReadBool(kSection, entry.name, entry.defaultValue);
}

inline void write(TRegIniFile& key, const Entry<QString>& entry, const QString& value) {
    key.WriteString(kSection, entry.name, value);
}
inline void write(TRegIniFile& key, const Entry<int>& entry, int value) {
    key.WriteInteger(kSection, entry.name, value);
}
inline void write(TRegIniFile& key, const Entry<bool>& entry, bool value) {
    key.WriteBool(kSection, entry.name, value);
}

}  // namespace pinleaf::settings
