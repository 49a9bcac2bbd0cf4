// The printed page of one message, through a recording printer: the lines in order with their
// fonts, the job titles, a failing printer, and the message box's word-wrapped lines.

#include "Fonts.h"
#include "PrintedPage.h"
#include "RecordingLinePrinter.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace pinleaf;
using pinleaf::test::RecordingLinePrinter;

namespace {

PageMessage shopping() {
    PageMessage m;
    m.number = QStringLiteral("7");
    m.title = QStringLiteral("Shopping");
    m.date = QStringLiteral("5/1/26");
    m.time = QStringLiteral("10:00:00");
    m.lines = QStringList{QStringLiteral("milk"), QStringLiteral("bread")};
    return m;
}

// The page of shopping() with the given number line, title line, text lines and answers.
QStringList page(const QString& heading, const QString& number, const QString& title,
                 const QStringList& text, const QString& locked, const QString& completed) {
    QStringList lines{QString(),         heading,          QString(),       "[12b]  Number:",
                      "[12]  " + number, QString(),        "[12b]  Title:", "[12]  " + title,
                      QString(),         "[12b]  Date:",   "[12]  5/1/26",  QString(),
                      "[12b]  Time:",    "[12]  10:00:00", QString(),       "[12b]  Message:"};
    lines << text;
    lines << QString() << "[12b]  Locked:"
          << "[12]  " + locked << QString() << "[12b]  Completed:"
          << "[12]  " + completed;
    return lines;
}

}  // namespace

Q_DECLARE_METATYPE(pinleaf::PageMessage)

class TestPrintedPage : public QObject {
    Q_OBJECT

  private slots:
    void pageLines_data() {
        QTest::addColumn<PageMessage>("message");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("jobTitle");
        QTest::addColumn<QStringList>("lines");

        const QString heading = QStringLiteral("[12]  [16b]Pinleaf");
        const QStringList text{"[12]  milk", "[12]  bread"};
        QTest::newRow("one message") << shopping() << 0 << 0 << "Pinleaf - Message 7"
                                     << page(heading, "7", "Shopping", text, "No", "No");

        PageMessage untitled = shopping();
        untitled.title.clear();
        QTest::newRow("empty title: an en dash")
            << untitled << 0 << 0 << "Pinleaf - Message 7"
            << page(heading, "7", QStringLiteral("\u2013"), text, "No", "No");

        PageMessage empty = shopping();
        empty.lines.clear();
        empty.locked = true;
        QTest::newRow("empty text: the empty line follows the label")
            << empty << 0 << 0 << "Pinleaf - Message 7"
            << page(heading, "7", "Shopping", {}, "Yes", "No");

        PageMessage done = shopping();
        done.finished = true;
        QTest::newRow("completed: text and heading spaces struck out, Yes plain")
            << done << 0 << 0 << "Pinleaf - Message 7"
            << page("[12s]  [16b]Pinleaf", "7", "Shopping", {"[12s]  milk", "[12s]  bread"}, "No",
                    "Yes");

        QTest::newRow("print all: the place, not the number")
            << shopping() << 3 << 10 << "Pinleaf - Message 3 of 10"
            << page(heading, "3 of 10", "Shopping", text, "No", "No");
    }

    void pageLines() {
        QFETCH(PageMessage, message);
        QFETCH(int, k);
        QFETCH(int, n);
        RecordingLinePrinter printer;
        QFont box;
        box.setStrikeOut(message.finished);
        std::optional<PrintAllPlace> place;
        if (n > 0) {
            place = PrintAllPlace{k, n};
        }
        PrintMessage(printer, message, box, place);
        QCOMPARE(printer.jobs.size(), 1);
        QTEST(printer.jobs[0].title, "jobTitle");
        QVERIFY(printer.jobs[0].closed);
        QVERIFY(!printer.jobs[0].aborted);
        QTEST(printer.marked(0), "lines");
        // Every piece in the skin's face.
        for (const auto& line : printer.jobs[0].lines) {
            for (const auto& piece : line) {
                QCOMPARE(piece.font.family(), SkinFont().family());
            }
        }
    }

    void failingPrinterEndsTheJob_data() {
        QTest::addColumn<int>("failLine");
        QTest::newRow("no printer at the opening") << 0;
        QTest::newRow("a write in the middle") << 9;
    }

    void failingPrinterEndsTheJob() {
        QFETCH(int, failLine);
        RecordingLinePrinter printer;
        printer.failJob = 1;
        printer.failLine = failLine;
        try {
            PrintMessage(printer, shopping(), QFont());
            QFAIL("no error");
        } catch (const PrinterError& error) {
            QCOMPARE(error.text(), printer.failText);
        }
        QCOMPARE(printer.jobs.size(), 1);
        // A job that opened is ended without printing; one that could not open is none.
        QCOMPARE(printer.jobs[0].aborted, failLine > 0);
        QVERIFY(!printer.jobs[0].closed);
        // Nothing after the failing line.
        QCOMPARE(printer.jobs[0].lines.size(), qMax(1, failLine));
    }

    void wrappedLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty text: no lines") << "" << QStringList{};
        QTest::newRow("a trailing empty line left out") << "a\n" << QStringList{"a"};
        QTest::newRow("only one left out") << "a\n\n" << QStringList{"a", ""};
        QTest::newRow("empty lines inside kept") << "a\n\nb" << QStringList{"a", "", "b"};
        QTest::newRow("short words") << "milk and bread" << QStringList{"milk and bread"};
    }

    void wrappedLines() {
        QFETCH(QString, text);
        QPlainTextEdit box;
        box.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box.setGeometry(8, 148, 191, 125);
        QTEST(WrappedLines(text, box), "lines");
    }

    void wrappedLinesFollowTheBoxWidth() {
        // Words wrap at the box's width as the box shows them; a word longer than the box is
        // broken inside.
        QWidget window;
        auto* box = new QPlainTextEdit(&window);
        box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        box->setGeometry(8, 148, 191, 125);
        const QString text = QStringLiteral(
            "The quick brown fox jumps over the lazy dog and runs far away into the woods "
            "Supercalifragilisticexpialidocious-antidisestablishmentarianism end");
        box->setPlainText(text);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList lines = WrappedLines(text, *box);
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        // The same lines as the box lays out itself.
        QTextBlock block = box->document()->firstBlock();
        QCOMPARE(block.layout()->lineCount(), lines.size());
        const QFontMetrics metrics(box->font());
        const int width = box->viewport()->width();
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        }
        QCOMPARE(lines.join(QString()).remove(' '), QString(text).remove(' '));
        QVERIFY(lines.first().startsWith(QStringLiteral("The quick")));
    }
};

QTEST_MAIN(TestPrintedPage)
#include "tst_printedpage.moc"
