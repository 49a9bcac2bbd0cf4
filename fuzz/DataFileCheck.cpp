/*
 * Checks one fuzz input against the data file's promise: the bytes go to a fresh scratch file and
 * are loaded, and a DataFileError counts as a refusal. Whether refused or accepted, the file must
 * keep its bytes and the scratch folder its listing. An accepted file is written to a second file
 * and loaded again, and every list it holds must come back equal. describe turns the counts of a
 * Contents into the detail of a failed check.
 */
#include "DataFileCheck.h"

#include "DataFile.h"
#include "FuzzSupport.h"

using namespace pinleaf;
namespace df = pinleaf::datafile;
using pinleaf::fuzz::scratch;

namespace {

QString describe(const df::Contents& c) {
    return QStringLiteral("%1 messages, %2 stamps, %3 deletions, %4 unsaved, format %5")
        .arg(c.records.size())
        .arg(c.stamps.size())
        .arg(c.deletions.size())
        .arg(c.unsaved.size())
        .arg(c.formatVersion);
}

}  // namespace

void pinleaf::fuzz::checkDataFile(const QByteArray& bytes) {
    fuzz::clearScratch();
    const QString path = scratch(QStringLiteral("Pinleaf.cds"));
    fuzz::writeBytes(path, bytes);
    // The listing is taken after the input is written, so any entry that loading adds or removes
    // beside the file breaks the next check.
    const QStringList before = fuzz::entries(scratch(QString()));
    df::Contents read;
    bool accepted = true;
    try {
        read = df::load(path);
    } catch (const DataFileError&) {
        accepted = false;
    }
    FUZZ_CHECK(fuzz::readBytes(path) == bytes, QStringLiteral("reading changed the file"));
    FUZZ_CHECK(fuzz::entries(scratch(QString())) == before,
               fuzz::entries(scratch(QString())).join(u' '));
    // A refused file needs nothing more.
    if (!accepted)
        return;
    // Checked before the round trip, so a mismatch is reported with the counts rather than as a
    // failed comparison below.
    FUZZ_CHECK(read.seqs.size() == read.records.size(), describe(read));
    const QString again = scratch(QStringLiteral("again.cds"));
    df::write(again, read.records, read.stamp.changes, read.unsaved, read.seqs, read.stamps,
              read.deletions);
    // This load is outside any try, so a refusal of the rewritten file throws out of the check.
    const df::Contents back = df::load(again);
    FUZZ_CHECK(back.records == read.records,
               describe(read) + QStringLiteral(" / ") + describe(back));
    FUZZ_CHECK(back.seqs == read.seqs, describe(read));
    FUZZ_CHECK(back.unsaved == read.unsaved, describe(read));
    FUZZ_CHECK(back.stamps == read.stamps, describe(read));
    FUZZ_CHECK(back.deletions == read.deletions, describe(read));
}
