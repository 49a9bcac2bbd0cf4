// The note windows' rules without a window: the caption, the title strip, the number on the
// icon, keeping a note on the screen, the view filter and the "UndockedNotes" records.

#include "NoteRules.h"

#include <QTest>

using namespace pinleaf;
using namespace pinleaf::notes;

// The metatype lets SavedNote, and lists of it, serve as QTest column types.
Q_DECLARE_METATYPE(pinleaf::notes::SavedNote)

class TestNoteRules : public QObject {
    Q_OBJECT

  private slots:
    // A title of up to 26 characters is shown whole, and a longer one is cut to 26 and followed by
    // "...". Only an empty title becomes "Untitled", so a single space is kept as it is.
    void caption_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        const QString t26 = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("empty") << QString() << "Untitled";
        QTest::newRow("short") << "Shopping"
                               << "Shopping";
        QTest::newRow("26 whole") << t26 << t26;
        QTest::newRow("27 cut") << t26 + "!" << t26 + "...";
        QTest::newRow("one space is a title") << " "
                                              << " ";
    }
    void caption() {
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QCOMPARE(NoteCaption(title), caption);
    }

    // Worked for the odd row: (207 - 41) div 2 = 83, the left rule is 83 - 5 = 78, and the right
    // rule starts at 83 + 41 + 1 = 125 and is 207 - 125 - 33 = 49 wide. The wide caption row shows
    // that the right rule's width goes to -16 without being clamped.
    void titleStrip_data() {
        QTest::addColumn<int>("labelWidth");
        QTest::addColumn<int>("labelLeft");
        QTest::addColumn<int>("leftRule");
        QTest::addColumn<int>("rightLeft");
        QTest::addColumn<int>("rightWidth");
        // (207 - w) div 2; rules: left - 5; left + w + 1; 207 - that - 33.
        QTest::newRow("even width") << 40 << 83 << 78 << 124 << 50;
        QTest::newRow("odd width truncates") << 41 << 83 << 78 << 125 << 49;
        QTest::newRow("wide caption") << 171 << 18 << 13 << 190 << -16;
    }
    void titleStrip() {
        QFETCH(int, labelWidth);
        QFETCH(int, labelLeft);
        QFETCH(int, leftRule);
        QFETCH(int, rightLeft);
        QFETCH(int, rightWidth);
        const TitleStripLayout layout = titleStripLayout(kNoteWidth, labelWidth);
        QCOMPARE(layout.labelLeft, labelLeft);
        QCOMPARE(layout.leftRuleWidth, leftRule);
        QCOMPARE(layout.rightRuleLeft, rightLeft);
        QCOMPARE(layout.rightRuleWidth, rightWidth);
    }

    // A one-digit number sits one pixel in and a two-digit one at 0, while three or more digits
    // are replaced by "...".
    void iconLabel_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("left");
        QTest::newRow("7") << 7 << "7" << 1;
        QTest::newRow("0") << 0 << "0" << 1;
        QTest::newRow("42") << 42 << "42" << 0;
        QTest::newRow("123") << 123 << "..." << 0;
        QTest::newRow("4711") << 4711 << "..." << 0;
    }
    void iconLabel() {
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(int, left);
        const IconCaption icon = iconCaption(number);
        QCOMPARE(icon.text, text);
        QCOMPARE(icon.left, left);
    }

    // A point outside the screen is pulled back so that the window ends 10 pixels inside the edge
    // it crossed: 1200 + 207 passes 1280, so x becomes 1280 - 207 - 10 = 1063. A window already
    // inside is left where it is, even flush at 1073 + 207 = 1280. The check uses the size passed
    // in, so an icon keeps a place near the edge that a note could not keep.
    void keepOnScreen_data() {
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("kept");
        const QSize note(kNoteWidth, kNoteHeight);
        const QSize icon(kIconSize, kIconSize);
        const QRect screen(0, 0, 1280, 1024);
        QTest::newRow("inside stays") << QPoint(100, 100) << note << screen << QPoint(100, 100);
        QTest::newRow("negative comes 10 in")
            << QPoint(-50, -1) << note << screen << QPoint(10, 10);
        QTest::newRow("past right and bottom")
            << QPoint(1200, 900) << note << screen << QPoint(1280 - 207 - 10, 1024 - 183 - 10);
        QTest::newRow("flush right stays")
            << QPoint(1073, 841) << note << screen << QPoint(1073, 841);
        QTest::newRow("icon uses its own size")
            << QPoint(1260, 1000) << icon << screen << QPoint(1242, 986);
        QTest::newRow("icon fits where a note would not")
            << QPoint(1200, 600) << icon << screen << QPoint(1200, 600);
        QTest::newRow("monitor unplugged: far off comes back")
            << QPoint(3000, 200) << note << screen << QPoint(1063, 200);
        // The second-monitor rows show that the given screen's own left edge is used: 1200 lies
        // left of 1280, so x becomes 1280 + 10.
        QTest::newRow("second monitor")
            << QPoint(1300, 50) << note << QRect(1280, 0, 800, 600) << QPoint(1300, 50);
        QTest::newRow("left of second monitor")
            << QPoint(1200, 50) << note << QRect(1280, 0, 800, 600) << QPoint(1290, 50);
    }
    void keepOnScreen() {
        QFETCH(QPoint, place);
        QFETCH(QSize, size);
        QFETCH(QRect, screen);
        QFETCH(QPoint, kept);
        QCOMPARE(notes::keepOnScreen(place, size, screen), kept);
    }

    // New notes cascade 10 pixels per place, so place n stands at (10n, 10n).
    void cascade() {
        QCOMPARE(cascadePlace(1), QPoint(10, 10));
        QCOMPARE(cascadePlace(3), QPoint(30, 30));
    }

    // The numbers are written in ascending order whatever the insert order, each as "(NUMBER <>
    // n)" and joined by AND; an empty set gives an empty filter, so nothing is hidden.
    void filter_data() {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("expression");
        QTest::newRow("none") << QList<int>{} << "";
        QTest::newRow("one") << QList<int>{5} << "(NUMBER <> 5)";
        QTest::newRow("ascending") << QList<int>{12, 3} << "(NUMBER <> 3) AND (NUMBER <> 12)";
        QTest::newRow("above 255") << QList<int>{300, 0} << "(NUMBER <> 0) AND (NUMBER <> 300)";
    }
    void filter() {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, expression);
        UndockedNumberSet set;
        for (int n : numbers) {
            set.insert(n);
        }
        QCOMPARE(undockedFilter(set), expression);
    }

    // The note shows the stored message when its text equals the stored MESSAGE, with line breaks
    // compared alike (CRLF and CR match LF), and its locked state matches the stored one. A null
    // field stands for empty text and for false.
    void showsMessage_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<FieldValue>("stored");  // MESSAGE
        QTest::addColumn<FieldValue>("storedLocked");
        QTest::addColumn<bool>("shows");
        const FieldValue none;
        QTest::newRow("same text")
            << "milk" << false << FieldValue(QStringLiteral("milk")) << FieldValue(false) << true;
        QTest::newRow("no text, no flags") << "" << false << none << none << true;
        QTest::newRow("line breaks of any kind")
            << "a\nb\nc" << false << FieldValue(QStringLiteral("a\r\nb\rc")) << none << true;
        QTest::newRow("text typed")
            << "milk and bread" << false << FieldValue(QStringLiteral("milk")) << none << false;
        QTest::newRow("locked in the note")
            << "milk" << true << FieldValue(QStringLiteral("milk")) << none << false;
    }
    void showsMessage() {
        QFETCH(QString, text);
        QFETCH(bool, locked);
        QFETCH(FieldValue, stored);
        QFETCH(FieldValue, storedLocked);
        QFETCH(bool, shows);
        // Only MESSAGE and LOCKED are set; every other field stays null.
        Record record(MessageFieldCount);
        record[MESSAGE] = stored;
        record[LOCKED] = storedLocked;
        QCOMPARE(noteShowsMessage(text, locked, false, record), shows);
    }

    // A record is 13 digits: the number in three, x and y in four each, then minimised and on-top
    // as 0 or 1. For example, SavedNote{3, {10, 10}, false, true} gives 003, 0010, 0010, 0, 1. A
    // number above 999 writes nothing, a coordinate above 9999 is written as 9999, and a negative
    // one as 0.
    void recordWritten_data() {
        QTest::addColumn<SavedNote>("note");
        QTest::addColumn<QString>("record");
        QTest::newRow("restored on top") << SavedNote{3, {10, 10}, false, true} << "0030010001001";
        QTest::newRow("minimised not on top")
            << SavedNote{12, {1200, 600}, true, false} << "0121200060010";
        QTest::newRow("999 fits") << SavedNote{999, {0, 0}, false, false} << "9990000000000";
        QTest::newRow("above 999 not kept") << SavedNote{1000, {10, 10}, false, true} << "";
        QTest::newRow("10000 and more as 9999")
            << SavedNote{7, {10000, 12345}, false, true} << "0079999999901";
        QTest::newRow("negative as 0") << SavedNote{7, {-5, 3}, true, true} << "0070000000311";
    }
    void recordWritten() {
        QFETCH(SavedNote, note);
        QFETCH(QString, record);
        QCOMPARE(undockedNoteRecord(note), record);
    }

    // The entry is read in 13-character blocks. A leftover shorter than 13 is ignored, and a block
    // holding any character other than a digit, a minus sign included, is skipped without losing
    // the blocks around it.
    void recordRead_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<SavedNote>>("notes");
        QTest::newRow("empty") << QString() << QList<SavedNote>{};
        QTest::newRow("two notes, 26 characters")
            << "00300100010010121200060010"
            << QList<SavedNote>{{3, {10, 10}, false, true}, {12, {1200, 600}, true, false}};
        QTest::newRow("14 characters: the 14th ignored")
            << "00300100010010" << QList<SavedNote>{{3, {10, 10}, false, true}};
        QTest::newRow("12 characters: nothing") << "003001000100" << QList<SavedNote>{};
        QTest::newRow("non-digits skipped, others kept")
            << "0x30010001001" + QStringLiteral("0050020002000")
            << QList<SavedNote>{{5, {20, 20}, false, false}};
        QTest::newRow("sign in a position skipped") << "003-010001001" << QList<SavedNote>{};
    }
    void recordRead() {
        QFETCH(QString, entry);
        QFETCH(QList<SavedNote>, notes);
        const std::vector<SavedNote> read = parseUndockedNotes(entry);
        QCOMPARE(QList<SavedNote>(read.begin(), read.end()), notes);
    }

    // A three-digit number, a minimised icon and four-digit coordinates all survive a write and a
    // read back.
    void roundTrip() {
        const SavedNote note{250, {1919, 1079}, true, false};
        const std::vector<SavedNote> read = parseUndockedNotes(undockedNoteRecord(note));
        QCOMPARE(read.size(), std::size_t(1));
        QVERIFY(read.front() == note);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating any application object, so these rules are
// checked with none.
QTEST_APPLESS_MAIN(TestNoteRules)
#include "tst_noterules.moc"
