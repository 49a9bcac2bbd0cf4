#pragma once
// What the message table's tests share: a sample of messages whose every order differs from
// the file order, walks over the view, and a log of the event hooks.

#include "ClientDataSet.h"
#include "DataFile.h"

#include <QStringList>
#include <QTest>

using namespace pinleaf;

Q_DECLARE_METATYPE(pinleaf::FieldValue)

// Operations that finish an edit in progress.
enum class Op { First, Last, Next, Prior, FindKey, IndexName, IndexFieldNames, Filter, Edit };
Q_DECLARE_METATYPE(Op)

inline QString S(const char* text) {
    return QString::fromUtf8(text);
}

inline Record message(FieldValue number, FieldValue title, FieldValue date, FieldValue time,
                      const char* url, FieldValue locked = {}) {
    return {number, title, FieldValue{}, date, time, S(url), locked, FieldValue{}};
}

// Seven messages, identified by URL, chosen so that every order differs from the file order
// and has ties and nulls:
//   url  NUMBER  TITLE     DATE        TIME      LOCKED
//   r1   5       "B"       2024-01-02  12:30:00  true
//   r2   2       "a"       null        08:00:00  false
//   r3   5       "B"       2023-12-31  null      true
//   r4   null    "A"       2024-01-02  23:59:59  false
//   r5   -3      null      2024-05-01  08:00:00  null
//   r6   9       U+1F600   2024-01-03  12:30:00  false
//   r7   7       U+FF01    1999-12-31  00:00:01  false
inline const std::vector<Record>& sample() {
    static const std::vector<Record> rows = {
        message(5, S("B"), QDate(2024, 1, 2), S("12:30:00"), "r1", true),
        message(2, S("a"), {}, S("08:00:00"), "r2", false),
        message(5, S("B"), QDate(2023, 12, 31), {}, "r3", true),
        message({}, S("A"), QDate(2024, 1, 2), S("23:59:59"), "r4", false),
        message(-3, {}, QDate(2024, 5, 1), S("08:00:00"), "r5"),
        message(9, S("\U0001F600"), QDate(2024, 1, 3), S("12:30:00"), "r6", false),
        message(7, S("\uFF01"), QDate(1999, 12, 31), S("00:00:01"), "r7", false),
    };
    return rows;
}

inline void fill(TClientDataSet& table, const std::vector<Record>& rows = sample()) {
    table.CreateDataSet();
    for (const Record& r : rows) {
        table.InsertRecord(r);
    }
}

// The named indexes the program adds after every opening.
inline void addIndexes(TClientDataSet& table) {
    table.AddIndex(S("TitleDe"), S("TITLE"), true);
    table.AddIndex(S("NumberAs"), S("NUMBER"), false);
    table.AddIndex(S("NumberDe"), S("NUMBER"), true);
    table.AddIndex(S("DateDe"), S("DATE"), true);
    table.AddIndex(S("TimeDe"), S("TIME"), true);
}

// "" for the file order, "+FIELD" for a temporary order on FIELD, else an index name.
inline void putOrder(TClientDataSet& table, const QString& order) {
    if (order.startsWith(QLatin1Char('+'))) {
        table.SetIndexFieldNames(order.mid(1));
    } else {
        table.SetIndexName(order);
    }
}

inline QString current(TClientDataSet& table) {
    return table.FieldByName(S("URL")).AsString();
}

// The URLs met by First and Next until Eof (at most 100, so a faulty Eof cannot hang a test).
inline QStringList walk(TClientDataSet& table) {
    QStringList urls;
    table.First();
    while (!table.Eof() && urls.size() < 100) {
        urls << current(table);
        table.Next();
    }
    return urls;
}

inline QStringList walkBack(TClientDataSet& table) {
    QStringList urls;
    table.Last();
    while (!table.Bof() && urls.size() < 100) {
        urls << current(table);
        table.Prior();
    }
    return urls;
}

inline QStringList reversed(QStringList list) {
    std::reverse(list.begin(), list.end());
    return list;
}

// Makes the record with `url` current, in whatever order is in force.
inline bool goTo(TClientDataSet& table, const QString& url) {
    table.First();
    while (!table.Eof()) {
        if (current(table) == url) {
            return true;
        }
        table.Next();
    }
    return false;
}

// Counts the runs of each event hook.
struct EventLog {
    QStringList events;
    void attach(TClientDataSet& table) {
        auto log = [this](const char* name) {
            return [this, name](TClientDataSet&) { events << S(name); };
        };
        table.BeforeOpen = log("BeforeOpen");
        table.AfterOpen = log("AfterOpen");
        table.AfterScroll = log("AfterScroll");
        table.AfterPost = log("AfterPost");
        table.AfterInsert = log("AfterInsert");
        table.AfterDelete = log("AfterDelete");
    }
    int count(const char* name) const { return events.count(S(name)); }
};
