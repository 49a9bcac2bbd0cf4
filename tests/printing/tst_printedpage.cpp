// The printed page of one message, through a recording printer: the lines in order with their
// fonts, the job titles, a failing printer, and the message box's word-wrapped lines.

#include "Fonts.h"
#include "PrintedPage.h"
#include "PrinterLinePrinter.h"
#include "RecordingLinePrinter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace pinleaf;
using pinleaf::test::RecordingLinePrinter;

namespace {

// The base message for the page tests: number "7" with the two text lines "milk" and "bread". Rows
// copy it and change one field each.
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
    // Builds the expected page as marked lines: an empty line between blocks, each label in
    // "[12b]" and each value in "[12]". The text lines go right after "Message:". The heading is
    // passed in whole because its marks change when the message is struck out.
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

// One word from pdftotext -bbox. The page count starts at 1, and the box is given in points from
// the page's top left.
struct PdfWord {
    int page;
    double x, y, right, bottom;
    QString text;
};

// The words of a PDF with their boxes in points, read by pdftotext -bbox.
QList<PdfWord> pdfWords(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Waits up to 30 seconds. If pdftotext fails, its output is empty and the returned list is
    // empty.
    process.waitForFinished(30000);
    // Either a page start or a word element, so a single pass over the output keeps the words in
    // page order.
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<PdfWord> words;
    int page = 0;
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.append({page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                      m.captured(3).toDouble(), m.captured(4).toDouble(), m.captured(5)});
    }
    return words;
}

}  // namespace

// Needed so PageMessage can be a QTest data column in pageLines_data().
Q_DECLARE_METATYPE(pinleaf::PageMessage)

class TestPrintedPage : public QObject {
    Q_OBJECT

  private slots:
    void pageLines_data() {
        QTest::addColumn<PageMessage>("message");
        // k and n give the place in a Print All run. An n of 0 leaves the place unset, as for a
        // single Print.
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
        // An empty title prints as an en dash.
        QTest::newRow("empty title: an en dash")
            << untitled << 0 << 0 << "Pinleaf - Message 7"
            << page(heading, "7", QStringLiteral("\u2013"), text, "No", "No");

        PageMessage empty = shopping();
        empty.lines.clear();
        empty.locked = true;
        // With no text, "Message:" is followed directly by the empty separator line before
        // "Locked:".
        QTest::newRow("empty text: the empty line follows the label")
            << empty << 0 << 0 << "Pinleaf - Message 7"
            << page(heading, "7", "Shopping", {}, "Yes", "No");

        PageMessage done = shopping();
        done.finished = true;
        // The box font's strike-out reaches the text lines and the heading's leading spaces
        // ("[12s]"). Labels, values and "Yes" stay plain.
        QTest::newRow("completed: text and heading spaces struck out, Yes plain")
            << done << 0 << 0 << "Pinleaf - Message 7"
            << page("[12s]  [16b]Pinleaf", "7", "Shopping", {"[12s]  milk", "[12s]  bread"}, "No",
                    "Yes");

        // The place "3 of 10" replaces the number 7 in both the job title and the number line.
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
        // The font stands in for the message box's font, and is struck out only for a finished
        // message.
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

    void longMessageGoesOnOnASecondPage() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
        PageMessage message = shopping();
        message.lines.clear();
        // Eighty text lines are more than one page holds, so the page has to continue on a second
        // one.
        for (int i = 1; i <= 80; ++i) {
            message.lines << QStringLiteral("line%1").arg(i);
        }
        // Given a file path, the printer writes a PDF there, which pdfWords() then reads back.
        PrinterLinePrinter printer(pdf);
        PrintMessage(printer, message, QFont());
        const QList<PdfWord> words = pdfWords(pdf);
        QStringList heading;
        int lastPage = 0;
        int completedPage = 0;
        for (const PdfWord& w : words) {
            if (w.text == QLatin1String("Pinleaf")) {
                heading << QString::number(w.page);
            }
            if (w.text == QLatin1String("Completed:")) {
                completedPage = w.page;
            }
            lastPage = qMax(lastPage, w.page);
        }
        // One heading, on the first page; the text and the rest go on on the second.
        QCOMPARE(heading, QStringList{"1"});
        QCOMPARE(lastPage, 2);
        QCOMPARE(completedPage, 2);
        QStringList lines;
        for (const PdfWord& w : words) {
            if (w.text.startsWith(QLatin1String("line"))) {
                lines << w.text;
            }
        }
        // All 80 lines arrive, in order through the last one, across the page break.
        QCOMPARE(lines.size(), 80);
        QCOMPARE(lines.last(), QStringLiteral("line80"));
    }

    void completedMessageIsStruckOutOnPaper_data() {
        QTest::addColumn<bool>("finished");
        QTest::newRow("completed") << true;
        QTest::newRow("not completed") << false;
    }

    void completedMessageIsStruckOutOnPaper() {
        // The page drawn as pixels: a stroke runs through the two spaces before the text line
        // (and the heading) only on a completed message's page; "Yes" under "Completed:" has
        // none.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
            QSKIP("pdftoppm (poppler-utils) is not installed");
        }
        QFETCH(bool, finished);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        PageMessage message = shopping();
        message.finished = finished;
        QFont box;
        box.setStrikeOut(finished);
        PrinterLinePrinter printer(pdf);
        PrintMessage(printer, message, box);
        // At 72 dpi one pixel is one point, so the word boxes from pdftotext index the image
        // directly.
        QCOMPARE(
            QProcess::execute(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                               QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                               dir.filePath(QStringLiteral("page"))}),
            0);
        const QImage image(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!image.isNull());
        // Whether anything is drawn left of `word`, within its line (one point of the word's
        // box kept clear on each side).
        auto inkBefore = [&](const QString& text) {
            for (const PdfWord& w : pdfWords(pdf)) {
                if (w.text != text) {
                    continue;
                }
                // Scans the rows strictly inside the word's box and every column from the left
                // edge up to one point before the word. Any pixel darker than mid-grey counts as
                // ink.
                for (int y = int(w.y) + 1; y < int(w.bottom) - 1; ++y) {
                    for (int x = 0; x < int(w.x) - 1; ++x) {
                        if (qGray(image.pixel(x, y)) < 128) {
                            return true;
                        }
                    }
                }
                // Only the first word with that text is checked.
                return false;
            }
            return false;
        };
        QCOMPARE(inkBefore(QStringLiteral("milk")), finished);
        QCOMPARE(inkBefore(QStringLiteral("bread")), finished);
        QCOMPARE(inkBefore(QStringLiteral("Pinleaf")), finished);
        // The title value is never struck out, even on a completed page.
        QCOMPARE(inkBefore(QStringLiteral("Shopping")), false);
        QCOMPARE(inkBefore(finished ? QStringLiteral("Yes") : QStringLiteral("No")), false);
    }

    void failingPrinterEndsTheJob_data() {
        QTest::addColumn<int>("failLine");
        QTest::newRow("no printer at the opening") << 0;
        QTest::newRow("a write in the middle") << 9;
    }

    void failingPrinterEndsTheJob() {
        // failLine 0 makes the only job fail when it opens; 9 makes its ninth write fail.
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
        // Only one trailing empty line is dropped; empty lines inside the text, and a second
        // trailing one, are kept.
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
        // The box is never shown here; these short texts stay inside its 191 pixel width.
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
        // The box is shown so its viewport has the real width that WrappedLines() and the box's
        // own layout both use.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList lines = WrappedLines(text, *box);
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        // The same lines as the box lays out itself.
        QTextBlock block = box->document()->firstBlock();
        // The text has no newline, so the document has one block, and that block's line count must
        // equal the number of wrapped lines.
        QCOMPARE(block.layout()->lineCount(), lines.size());
        const QFontMetrics metrics(box->font());
        const int width = box->viewport()->width();
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
        }
        // Spaces are removed on both sides before comparing because they may fall at the line
        // breaks. Any other character that was lost or added would still break the comparison.
        QCOMPARE(lines.join(QString()).remove(' '), QString(text).remove(' '));
        QVERIFY(lines.first().startsWith(QStringLiteral("The quick")));
    }
};

QTEST_MAIN(TestPrintedPage)
#include "tst_printedpage.moc"
