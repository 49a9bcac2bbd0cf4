// A valid data file whose content is changed by SQL taken from the input (wrong kinds of
// values, huge texts, odd numbers, rows and tables dropped or added), then read as the data
// file target reads any bytes: refused and left as it was, or accepted and read back the same.
#include "DataFile.h"
#include "DataFileCheck.h"
#include "FuzzSupport.h"

#include <QDate>
#include <QFile>

#include <sqlite3.h>

using namespace pinleaf;
namespace df = pinleaf::datafile;
using pinleaf::fuzz::scratch;

namespace {

// A small file of each kind of content: messages with every field set and left empty, stamps
// of two installations, a deletion record and an edit kept unsaved.
QByteArray makeTemplate() {
    const QString path = scratch(QStringLiteral("template.cds"));
    std::vector<Record> records;
    std::map<qint64, df::MessageStamp> stamps;
    std::vector<qint64> seqs;
    for (int i = 1; i <= 4; ++i) {
        Record r(MessageFieldCount);
        r[0] = i;
        r[1] = QStringLiteral("Title %1").arg(i);
        if (i != 2) {
            r[2] = QStringLiteral("Text of message %1\r\nsecond line ü").arg(i);
            r[3] = QDate(2024, 1, i);
            r[4] = QStringLiteral("09:3%1:00").arg(i);
            r[5] = QStringLiteral("https://example.org/%1").arg(i);
            r[6] = i % 2 == 0;
            r[7] = i == 3;
        }
        records.push_back(r);
        seqs.push_back(i * 2);
        df::MessageStamp stamp =
            df::newStamp(i % 2 ? QStringLiteral("aa01") : "bb02", 1700000000000 + i);
        df::raiseStamp(stamp, QStringLiteral("bb02"), 1700000500000 + i);
        stamps[i * 2] = stamp;
    }
    const std::vector<df::DeletionRecord> deletions{
        {QStringLiteral("2023-11-14T22:13:20.000Z/aa01"),
         1700000900000,
         {{QStringLiteral("aa01"), 2}}}};
    Record edit = records[0];
    edit[1] = QStringLiteral("Title 1, being typed");
    df::write(path, records, 7, {{QStringLiteral("edit"), edit}}, seqs, stamps, deletions);
    return fuzz::readBytes(path);
}

int denyOutside(void*, int action, const char*, const char*, const char*, const char*) {
    // Nothing the input asks for may reach another file.
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

int stopLongRuns(void* steps) {
    return ++*static_cast<int*>(steps) > 2000 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QByteArray templateBytes = makeTemplate();
    const QString path = scratch(QStringLiteral("changed.cds"));
    fuzz::writeBytes(path, templateBytes);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        fuzz::broken("the template opens");
    }
    // Bounded work per input: texts up to a megabyte, a file up to 4 MB, a few thousand steps.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_exec(db, "PRAGMA max_page_count = 1024", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, &denyOutside, nullptr);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, &stopLongRuns, &steps);
    const QByteArray sql = fuzz::input(data, size);
    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const QByteArray changed = fuzz::readBytes(path);
    fuzz::checkDataFile(changed);
    return 0;
}
