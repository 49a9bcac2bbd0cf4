#pragma once
// The per-user settings store, laid out as a registry of keys and named text values.
//
// All keys of a user live in one text file, $XDG_CONFIG_HOME/pinleaf/registry.txt
// (~/.config/pinleaf/registry.txt by default). It looks like this and may be read and
// edited by a person while Pinleaf is not running:
//
//   ; Pinleaf settings
//
//   [Software\Corvane Software™\Pinleaf]
//   "Left"="807"
//   "FileLocation"="/home/ann/Pinleaf.cds"
//
//   [AppEvents\Schemes\Apps\Pinleaf\Alarm\.Default]
//   @="/usr/share/sounds/alarm.wav"
//
// Key and entry names compare without regard to letter case, as registry names do. Entries
// keep the order in which they were first written. In a quoted text, \\ stands for a
// backslash, \" for a quotation mark, \n for a line feed and \r for a carriage return; @ is
// the unnamed (default) entry. Every write replaces the file atomically.
//
// A line that cannot be understood (not UTF-8, not a [key] line nor a "name"="value" line, or
// an entry under a [key] line that could not be read) is skipped; every other line is read.
// The file as it was is then copied at once, byte for byte, to registry.txt.damaged, before
// anything can replace it. A copy of an earlier damage that is still there and differs is first
// renamed to registry.txt.damaged.1 (or the next free number), so no copy is ever
// overwritten; the same damaged file read again (nothing written in between) makes no second
// copy. While no copy could be made, or the file could not be read at all, the store does not
// replace the file. loadProblem() has the text for the user, and a warning goes to stderr.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace pinleaf {

class RegistryStore;

// One opened key. Like an initialisation file: a section is a subkey of the key, an entry a
// named value in it; the section "" is the key itself.
class TRegIniFile {
  public:
    // Opens `keyPath` (backslash-separated, under the current user), creating it when
    // missing.
    explicit TRegIniFile(const QString& keyPath);
    // The same on a given store (tests).
    TRegIniFile(std::shared_ptr<RegistryStore> store, const QString& keyPath);
    ~TRegIniFile();

    QString KeyPath() const { return keyPath_; }

    QString ReadString(const QString& section, const QString& ident,
                       const QString& defaultValue) const;
    // A missing entry or a text that is not a whole number (optional sign, decimal digits,
    // within the range of int) gives the default.
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    // Read as a number with the default 0 or 1; on when not 0.
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);  // decimal
    void WriteBool(const QString& section, const QString& ident, bool value);    // "0"/"1"

    // Names of the section's entries, in the order they were first written.
    QStringList ReadSection(const QString& section) const;
    // Deletes the section's subkey with its entries and subkeys.
    void EraseSection(const QString& section);
    // Whether the section's subkey exists.
    bool SectionExists(const QString& section) const;
    // Whether the section holds the entry `ident` ("" for the unnamed entry).
    bool ValueExists(const QString& section, const QString& ident) const;

  private:
    QString pathOf(const QString& section) const;

    std::shared_ptr<RegistryStore> store_;
    QString keyPath_;
};

// The store behind every TRegIniFile of the process: one per file, loaded once, written
// through on every change.
class RegistryStore {
  public:
    // The current user's store (the file named above), shared by the whole process.
    static std::shared_ptr<RegistryStore> currentUser();
    // The file the current user's store lives in.
    static QString currentUserFile();

    explicit RegistryStore(const QString& filePath);
    ~RegistryStore();

    QString filePath() const;

    bool keyExists(const QString& keyPath) const;
    void createKey(const QString& keyPath);
    void deleteKey(const QString& keyPath);  // with its subkeys
    bool hasValue(const QString& keyPath, const QString& name) const;
    QString value(const QString& keyPath, const QString& name) const;  // "" when missing
    void setValue(const QString& keyPath, const QString& name, const QString& value);
    // In order of first writing; the unnamed entry, when set, is listed as "".
    QStringList valueNames(const QString& keyPath) const;
    QStringList subkeyNames(const QString& keyPath) const;

    // How the file read when the store was made: "" when it read cleanly or did not exist;
    // otherwise one sentence for an error dialog that names the settings file, the lines
    // skipped (how many, and the numbers of the first few) and the copy of the file as it
    // was. A line break in it is a carriage return; paths show as "/.../" and the file name.
    // It stays the same for the life of the store; showing it once is up to the caller.
    QString loadProblem() const;
    // Whether lines were skipped, or the file could not be read at all, when the store was
    // made.
    bool damaged() const;
    // The numbers (from 1) of the lines skipped, in file order.
    QList<int> skippedLines() const;
    // Where the damaged file was copied, or "" when no copy was made.
    QString damagedCopyPath() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The current user's store's loadProblem(): "" when the settings file read cleanly.
QString settingsLoadProblem();

}  // namespace pinleaf
