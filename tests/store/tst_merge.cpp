// Merging two versions of the data file message by message, as two computers sharing it make
// them, and writing the result so that a kill part-way leaves the old file or the new one.

#include "DataFile.h"
#include "Merge.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace pinleaf;
namespace df = pinleaf::datafile;
using merge::Message;
using merge::Side;

// Registered so that Side can be the type of a QTest data column.
Q_DECLARE_METATYPE(pinleaf::merge::Side)

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a full-width record with NUMBER, TITLE and a MESSAGE of the title plus " text"; the other
// fields keep their default values.
Record fields(int number, const QString& title) {
    Record record(MessageFieldCount);
    record[NUMBER] = number;
    record[TITLE] = title;
    record[MESSAGE] = title + S(" text");
    return record;
}

// A message made at `created` on `by`, changed since as `versions` says, last at `changed` by
// `changedBy`.
Message msg(const char* id, int number, const char* title, df::Versions versions,
            qint64 changed = 100, const char* changedBy = "a", qint64 created = 1) {
    // The stamp lists the id, creation time, last change time, the changer and the version
    // counters, in that order.
    return {fields(number, S(title)), {S(id), created, changed, S(changedBy), versions}};
}

df::Versions v(std::initializer_list<std::pair<const QString, qint64>> list) {
    return df::Versions(list);
}

Side side(std::vector<Message> messages, std::vector<df::DeletionRecord> deletions = {}) {
    return {std::move(messages), std::move(deletions)};
}

// Every deletion record made here carries the time 500, so deletions differ only by id and
// versions.
df::DeletionRecord gone(const char* id, df::Versions versions) {
    return {S(id), 500, versions};
}

// The messages as "NUMBER title", in the result's order.
QStringList shown(const Side& side) {
    QStringList list;
    for (const Message& m : side.messages)
        list << QStringLiteral("%1 %2")
                    .arg(std::get<int>(m.record[NUMBER]))
                    .arg(std::get<QString>(m.record[TITLE]));
    return list;
}

}  // namespace

// The merge's rules, its symmetry between computers, the renumbering of our messages, and a merge
// save interrupted at various rows.
class TestMerge : public QObject {
    Q_OBJECT

  private slots:
    void rules_data();
    void rules();
    void conflictMessageIsTheSameOnBothComputers();
    void ourNumbersFollowTheirMessages();
    void mergeKilledPartWayLeavesBeforeOrAfter_data();
    void mergeKilledPartWayLeavesBeforeOrAfter();
};

void TestMerge::rules_data() {
    QTest::addColumn<Side>("ours");
    QTest::addColumn<Side>("theirs");
    QTest::addColumn<QStringList>("expected");
    // The number of messages the merge took from theirs.
    QTest::addColumn<int>("fromTheirs");

    const Message base = msg("m1", 1, "one", v({{S("a"), 1}}));
    const Message other = msg("m2", 2, "two", v({{S("a"), 1}}));
    // changedA raises a's counter to 2 at time 200. changedB has seen a:1 and adds b:1 at time
    // 300. Neither has seen the other's change, so together they conflict.
    const Message changedA = msg("m1", 1, "one by a", v({{S("a"), 2}}), 200, "a");
    const Message changedB = msg("m1", 1, "one by b", v({{S("a"), 1}, {S("b"), 1}}), 300, "b");

    QTest::newRow("unchanged") << side({base, other}) << side({base, other})
                               << QStringList{"1 one", "2 two"} << 0;
    QTest::newRow("created here") << side({base, other}) << side({base})
                                  << QStringList{"1 one", "2 two"} << 0;
    QTest::newRow("created there")
        << side({base}) << side({base, other}) << QStringList{"1 one", "2 two"} << 1;
    QTest::newRow("changed here") << side({changedA, other}) << side({base, other})
                                  << QStringList{"1 one by a", "2 two"} << 0;
    QTest::newRow("changed there") << side({base, other}) << side({changedB, other})
                                   << QStringList{"1 one by b", "2 two"} << 1;
    // The deletion has seen a:1, exactly what base carries, so the deletion wins.
    QTest::newRow("deleted here") << side({other}, {gone("m1", v({{S("a"), 1}}))})
                                  << side({base, other}) << QStringList{"2 two"} << 0;
    QTest::newRow("deleted there")
        << side({base, other}) << side({other}, {gone("m1", v({{S("a"), 1}}))})
        << QStringList{"2 two"} << 1;
    QTest::newRow("deleted on both sides")
        << side({other}, {gone("m1", v({{S("a"), 1}}))})
        << side({other}, {gone("m1", v({{S("a"), 1}}))}) << QStringList{"2 two"} << 0;
    // changedA's a:2 is newer than the deletion's a:1, so the change survives the deletion.
    QTest::newRow("changed here, deleted there")
        << side({changedA, other}) << side({other}, {gone("m1", v({{S("a"), 1}}))})
        << QStringList{"1 one by a", "2 two"} << 0;
    QTest::newRow("deleted here, changed there")
        << side({other}, {gone("m1", v({{S("a"), 1}}))}) << side({changedB, other})
        << QStringList{"1 one by b", "2 two"} << 1;
    // The later change, b's at 300, keeps NUMBER 1. Our version becomes a copy titled "Conflict: "
    // and takes the next free number, 3.
    QTest::newRow("changed on both sides")
        << side({changedA, other}) << side({changedB, other})
        << QStringList{"1 one by b", "2 two", "3 Conflict: one by a"} << 1;
    // Equal contents reached by different paths count as no conflict, and nothing is taken from
    // theirs.
    QTest::newRow("changed alike on both sides")
        << side({msg("m1", 1, "same", v({{S("a"), 2}}), 200, "a")})
        << side({msg("m1", 1, "same", v({{S("a"), 1}, {S("b"), 1}}), 300, "b")})
        << QStringList{"1 same"} << 0;
    // Both sides made a NUMBER 2. The one created earlier, at 10, keeps it, and the one created at
    // 20 moves to 3.
    QTest::newRow("same NUMBER created on both sides")
        << side({base, msg("x", 2, "made here", v({{S("a"), 1}}), 10, "a", 10)})
        << side({base, msg("y", 2, "made there", v({{S("b"), 1}}), 20, "b", 20)})
        << QStringList{"1 one", "2 made here", "3 made there"} << 1;
    // "Conflict: " takes 10 of TITLE's 50 characters, so 40 of the 50 digits remain.
    QTest::newRow("conflict title cut to the field")
        << side({msg("m1", 1, "12345678901234567890123456789012345678901234567890",
                     v({{S("a"), 2}}), 200, "a")})
        << side({msg("m1", 1, "later", v({{S("a"), 1}, {S("b"), 1}}), 300, "b")})
        << QStringList{"1 later", "2 Conflict: 1234567890123456789012345678901234567890"} << 1;
}

void TestMerge::rules() {
    QFETCH(Side, ours);
    QFETCH(Side, theirs);
    QFETCH(QStringList, expected);
    QFETCH(int, fromTheirs);

    // Besides the expected result, both computers must produce the same file, and merging a result
    // again must change nothing.
    const merge::Result forward = merge::merge(ours, theirs);
    QCOMPARE(shown(forward.merged), expected);
    QCOMPARE(forward.fromTheirs(), fromTheirs);
    // The other computer merges the other way round and gets the same file contents.
    const merge::Result backward = merge::merge(theirs, ours);
    QCOMPARE(backward.merged, forward.merged);
    // Merging again changes nothing.
    QCOMPARE(merge::merge(forward.merged, backward.merged).merged, forward.merged);
    QCOMPARE(merge::merge(forward.merged, theirs).merged, forward.merged);
}

void TestMerge::conflictMessageIsTheSameOnBothComputers() {
    const Side ours = side({msg("m1", 4, "here", v({{S("a"), 2}}), 200, "a")});
    const Side theirs = side({msg("m1", 4, "there", v({{S("a"), 1}, {S("b"), 1}}), 300, "b")});
    const merge::Result result = merge::merge(ours, theirs);
    QCOMPARE(result.conflicts, 1);
    QCOMPARE(result.merged.messages.size(), std::size_t(2));
    const Message& kept = result.merged.messages[0];
    const Message& copy = result.merged.messages[1];
    // The later version stays in place, having seen both; the other keeps its text and stamp.
    QCOMPARE(kept.stamp.id, S("m1"));
    // The kept version carries both sides' counters, a:2 and b:1.
    QCOMPARE(kept.stamp.versions, (v({{S("a"), 2}, {S("b"), 1}})));
    QCOMPARE(copy.record[MESSAGE], FieldValue(S("here text")));
    QCOMPARE(copy.stamp.versions, ours.messages[0].stamp.versions);
    // The copy gets an id of its own, and the other computer derives the same id.
    QVERIFY(copy.stamp.id != kept.stamp.id);
    QCOMPARE(merge::merge(theirs, ours).merged.messages[1].stamp.id, copy.stamp.id);
}

void TestMerge::ourNumbersFollowTheirMessages() {
    // Our message 2 collides with theirs made earlier, our message 3 was deleted there.
    const Side ours = side({msg("k", 1, "kept", v({{S("a"), 1}})),
                            msg("late", 2, "made here later", v({{S("a"), 1}}), 50, "a", 50),
                            msg("old", 3, "deleted there", v({{S("a"), 1}}))});
    const Side theirs = side({msg("k", 1, "kept", v({{S("a"), 1}})),
                              msg("early", 2, "made there first", v({{S("b"), 1}}), 40, "b", 40)},
                             {gone("old", v({{S("a"), 1}}))});
    const merge::Result result = merge::merge(ours, theirs);
    QCOMPARE(shown(result.merged),
             (QStringList{"1 kept", "2 made there first", "3 made here later"}));
    // renumbered maps our old number to the new one. removed lists our numbers that are gone.
    // added and deleted count messages coming in from theirs and going out because of them.
    QCOMPARE(result.renumbered, (std::map<int, int>{{2, 3}}));
    QCOMPARE(result.removed, std::set<int>{3});
    QCOMPARE(result.added, 1);
    QCOMPARE(result.deleted, 1);
    QCOMPARE(result.merged.deletions,
             (std::vector<df::DeletionRecord>{gone("old", v({{S("a"), 1}}))}));
}

void TestMerge::mergeKilledPartWayLeavesBeforeOrAfter_data() {
    // Each row is the write-progress row at which the child stops and waits to be killed; with 300
    // messages written, 0 and 299 are the first and last rows.
    QTest::addColumn<int>("killAtRow");  // -1: not killed
    QTest::newRow("at the first row") << 0;
    QTest::newRow("part-way") << 150;
    QTest::newRow("at the last row") << 299;
    QTest::newRow("not killed") << -1;
}

void TestMerge::mergeKilledPartWayLeavesBeforeOrAfter() {
    QFETCH(int, killAtRow);
    QTemporaryDir dir;
    const QString file = dir.filePath(S("Pinleaf.cds"));
    Side ours, theirs;
    // Theirs has seen every one of our versions and adds b:1, so the merge takes theirs for all
    // 300 messages.
    for (int i = 0; i < 300; ++i) {
        const QByteArray id = "m" + QByteArray::number(i);
        ours.messages.push_back(msg(id.constData(), i + 1, "ours", v({{S("a"), 1}})));
        theirs.messages.push_back(
            msg(id.constData(), i + 1, "theirs", v({{S("a"), 1}, {S("b"), 1}}), 300, "b"));
    }
    merge::writeSide(file, ours, 1);
    // The side is read back from the file so that before is compared in the form readSide
    // produces.
    const Side before = merge::readSide(file);
    const Side after = merge::merge(before, theirs).merged;

    // The child writes the merge; at the row asked it tells the test, which kills it.
    int toTest[2];
    int toChild[2];
    QCOMPARE(::pipe(toTest), 0);
    QCOMPARE(::pipe(toChild), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Reaching the row, the child tells the parent and then blocks, so the kill lands at a
        // known point of the write.
        df::setWriteProgressHookForTesting([&](std::size_t row) {
            if (int(row) == killAtRow) {
                char c = 'k';
                (void)!::write(toTest[1], &c, 1);
                (void)!::read(toChild[0], &c, 1);  // waits to be killed
            }
        });
        merge::writeSide(file, after, 2);
        char c = 'd';
        (void)!::write(toTest[1], &c, 1);
        ::_exit(0);
    }
    ::close(toTest[1]);
    char c = 0;
    // Exactly one byte must arrive; a failed or empty read fails the test.
    QCOMPARE(::read(toTest[0], &c, 1), ssize_t(1));
    // The child is killed only after it reports reaching the row, and only when it did.
    if (c == 'k')
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toTest[0]);
    ::close(toChild[0]);
    ::close(toChild[1]);

    // The byte received shows whether the write was stopped or ran to its end, as the row asked.
    QCOMPARE(c, killAtRow < 0 ? 'd' : 'k');
    const Side now = merge::readSide(file);
    // A kill at any row, the first and the last included, must leave the file exactly as before;
    // an uninterrupted write leaves the merge.
    QCOMPARE(now, killAtRow < 0 ? after : before);
    // Nothing half-written is left where the file is looked for.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{S("Pinleaf.cds")});
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
