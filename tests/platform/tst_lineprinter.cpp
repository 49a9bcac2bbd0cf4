// The line printer's page rules, printed to a PDF and read back with pdftotext -bbox: where
// the first lines stand, the line height with its 2 pixels, a line broken inside a word
// without an indent, the page break, the tab stop, the form feed and the ignored carriage
// return, the margin of every page; and the failure without a default printer.

#include "Fonts.h"
#include "PrinterLinePrinter.h"

#include <QFontMetrics>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pinleaf;

namespace {

struct Word {
    int page;
    double x, y, right, bottom;
    QString text;
};

// The least margin, in points (10 mm); the PDF printer reports none of its own.
constexpr double kMargin = 10 * 72 / 25.4;

// The words of `pdf`, with their boxes in points from the page's top-left corner.
QList<Word> readWords(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression tag(
        QStringLiteral("<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        words.append({page, match.captured(1).toDouble(), match.captured(2).toDouble(),
                      match.captured(3).toDouble(), match.captured(4).toDouble(),
                      match.captured(5)});
    }
    return words;
}

}  // namespace

class TestLinePrinter : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed: scripts/setup.sh --tests");
        }
        QVERIFY(dir_.isValid());
        // The printer as the channel sets it up: A4, its device pixels, 10 mm off each edge.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir_.filePath(QStringLiteral("probe.pdf")));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        dpi_ = printer.resolution();
        const int margin = qRound(10 * dpi_ / 25.4);
        pageWidth_ = printer.width() - 2 * margin;
        pageHeight_ = printer.height() - 2 * margin;
        QFontMetrics metrics(font_, &printer);
        height_ = metrics.height();
        ascent_ = metrics.ascent();
        averageWidth_ = metrics.averageCharWidth();
        metricsFont_ = metrics;
    }

    void firstLinesAndLineHeight() {
        // "A", "B", an empty line, "C": the lines move by the text height + 2; the empty line
        // by the text height alone.
        const QList<Word> words = print([](LinePrinter& p) {
            p.WriteLine(QStringLiteral("AAA"));
            p.WriteLine(QStringLiteral("BBB"));
            p.WriteLine();
            p.WriteLine(QStringLiteral("CCC"));
        });
        QCOMPARE(words.size(), 3);
        QVERIFY2(qAbs(words[0].x - kMargin) < 1.0, qPrintable(QString::number(words[0].x)));
        QVERIFY2(words[0].y >= kMargin - 1.0 && words[0].y < kMargin + 3.0,
                 qPrintable(QString::number(words[0].y)));
        QVERIFY(qAbs(words[1].x - kMargin) < 1.0);
        comparePoints(words[1].y - words[0].y, height_ + 2);
        comparePoints(words[2].y - words[1].y, height_ + 2 + height_);
    }

    void textMovesRightAndLineHeightFollowsTheHighest() {
        // Two pieces on one line: the second starts where the first ends; a bigger piece on the
        // line makes the line its height + 2.
        QFont big = font_;
        big.setPointSize(24);
        int bigHeight = 0;
        const QList<Word> words = print([&](LinePrinter& p) {
            p.Write(QStringLiteral("ab"));
            p.Flush();
            p.SetFont(big);
            p.WriteLine(QStringLiteral("CD"));
            p.SetFont(font_);
            p.WriteLine(QStringLiteral("ef"));
        });
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            bigHeight = QFontMetrics(big, &printer).height();
        }
        // pdftotext parts "ab" from "CD" where the size changes, and may list them in any order.
        QCOMPARE(words.size(), 3);
        auto find = [&](const QString& text) {
            for (const Word& w : words) {
                if (w.text == text) {
                    return w;
                }
            }
            return Word{0, -100, -100, -100, -100, QString()};
        };
        const Word ab = find(QStringLiteral("ab"));
        const Word cd = find(QStringLiteral("CD"));
        const Word ef = find(QStringLiteral("ef"));
        QVERIFY2(qAbs(ab.x - kMargin) < 1.0 && qAbs(ef.x - kMargin) < 1.0,
                 qPrintable(QString::number(ef.x)));
        QVERIFY2(qAbs(cd.x - ab.right) < 1.0,
                 qPrintable(QStringLiteral("%1 %2").arg(cd.x).arg(ab.right)));
        // The line moves by the big piece's height + 2: from the top of the line, where the
        // small piece stands.
        comparePoints(ef.y - ab.y, bigHeight + 2, 2.0);
    }

    void longWordBreaksWithoutIndent() {
        // Past the right edge the text goes on at the left edge, broken after the last
        // character that fits.
        const int fit = pageWidth_ / metricsFont_.horizontalAdvance(QStringLiteral("W"));
        const QString word = QStringLiteral("  ") + QString(fit + 5, QLatin1Char('W'));
        const QList<Word> words = print([&](LinePrinter& p) { p.WriteLine(word); });
        QCOMPARE(words.size(), 2);
        int fits = 0;
        while (fits < word.size() &&
               metricsFont_.horizontalAdvance(word.left(fits + 1)) <= pageWidth_) {
            ++fits;
        }
        QCOMPARE(words[0].text, word.left(fits).trimmed());
        QCOMPARE(words[1].text, word.mid(fits));
        QVERIFY2(qAbs(words[1].x - kMargin) < 1.0, qPrintable(QString::number(words[1].x)));
        comparePoints(words[1].y - words[0].y, height_ + 2);
    }

    void pageBreak() {
        // After a line end, a new page starts when the position is below the page height
        // less twice the line's height.
        const int line = height_ + 2;
        int onFirstPage = 0;
        for (int y = 0; y <= pageHeight_ - 2 * line; y += line) {
            ++onFirstPage;
        }
        const QList<Word> words = print([&](LinePrinter& p) {
            for (int i = 1; i <= onFirstPage + 2; ++i) {
                p.WriteLine(QStringLiteral("L%1").arg(i));
            }
        });
        QCOMPARE(words.size(), onFirstPage + 2);
        QCOMPARE(words[onFirstPage - 1].page, 1);
        QCOMPARE(words[onFirstPage].page, 2);
        QCOMPARE(words[onFirstPage].text, QStringLiteral("L%1").arg(onFirstPage + 1));
        QVERIFY(words[onFirstPage].y >= kMargin - 1.0 && words[onFirstPage].y < kMargin + 3.0);
        comparePoints(words[onFirstPage + 1].y - words[onFirstPage].y, line);
    }

    void controlCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("form feed") << "AB\fCD" << QStringList{"AB", "CD"} << QList<int>{1, 2};
        QTest::newRow("carriage return ignored")
            << "AB\rCD" << QStringList{"ABCD"} << QList<int>{1};
        QTest::newRow("tab") << "AB\tCD" << QStringList{"AB", "CD"} << QList<int>{1, 1};
    }

    void controlCharacters() {
        QFETCH(QString, text);
        const QList<Word> words = print([&](LinePrinter& p) { p.WriteLine(text); });
        QStringList texts;
        QList<int> pages;
        for (const Word& w : words) {
            texts << w.text;
            pages << w.page;
        }
        QTEST(texts, "words");
        QTEST(pages, "pages");
        if (text.contains(QLatin1Char('\f'))) {
            // The new page starts at the top-left corner of its printable area.
            QVERIFY(qAbs(words[1].x - kMargin) < 1.0);
            QVERIFY(qAbs(words[1].y - words[0].y) < 1.0);
        }
        if (text.contains(QLatin1Char('\t'))) {
            const int stop = 8 * averageWidth_;
            const int x = metricsFont_.horizontalAdvance(QStringLiteral("AB"));
            comparePoints(words[1].x - kMargin, stop * ((x + 1) / stop + 1));
            QVERIFY(qAbs(words[1].y - words[0].y) < 0.5);
        }
    }

    void everyPageKeepsItsMargin() {
        // Lines broken at the right edge, over pages: no word comes nearer than 10 mm to
        // any edge of the paper, on the continuation pages either.
        const QString line = QString(60, QLatin1Char('W')) + QStringLiteral(" end");
        const QList<Word> words = print([&](LinePrinter& p) {
            for (int i = 0; i < 60; ++i) {
                p.WriteLine(line);
            }
        });
        QVERIFY(!words.isEmpty());
        QVERIFY(words.last().page >= 2);
        const double width = 210 * 72 / 25.4;
        const double height = 297 * 72 / 25.4;
        for (const Word& w : words) {
            const QString where = QStringLiteral("'%1' on page %2 at %3,%4 to %5,%6")
                                      .arg(w.text)
                                      .arg(w.page)
                                      .arg(w.x)
                                      .arg(w.y)
                                      .arg(w.right)
                                      .arg(w.bottom);
            QVERIFY2(w.x >= kMargin - 0.5 && w.y >= kMargin - 0.5, qPrintable(where));
            QVERIFY2(w.right <= width - kMargin + 0.5 && w.bottom <= height - kMargin + 0.5,
                     qPrintable(where));
        }
    }

    void noDefaultPrinter() {
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            QSKIP("this machine has a default printer");
        }
        PrinterLinePrinter printer;
        try {
            printer.Open(QStringLiteral("Pinleaf - Message 1"));
            QFAIL("no error");
        } catch (const PrinterError& error) {
            QVERIFY2(error.text().startsWith(QStringLiteral("No default printer is set up. ")),
                     qPrintable(error.text()));
        }
        QCOMPARE(PrinterLinePrinter::MissingPrinterText().left(30),
                 QStringLiteral("No default printer is set up. "));
    }

  private:
    QList<Word> print(const std::function<void(LinePrinter&)>& write) {
        const QString path = dir_.filePath(QStringLiteral("page%1.pdf").arg(++count_));
        PrinterLinePrinter printer(path);
        printer.Open(QStringLiteral("test"));
        printer.SetFont(font_);
        write(printer);
        printer.Close();
        return readWords(path);
    }

    // Compares a distance in points with one in device pixels.
    void comparePoints(double points, int pixels, double tolerance = 1.0) {
        const double expected = pixels * 72.0 / dpi_;
        QVERIFY2(qAbs(points - expected) <= tolerance,
                 qPrintable(QStringLiteral("%1 pt, expected %2 pt").arg(points).arg(expected)));
    }

    QTemporaryDir dir_;
    QFont font_ = SkinFont(12);
    QFontMetrics metricsFont_{QFont()};
    int count_ = 0;
    int dpi_ = 0;
    int pageWidth_ = 0;
    int pageHeight_ = 0;
    int height_ = 0;
    int ascent_ = 0;
    int averageWidth_ = 0;
};

QTEST_MAIN(TestLinePrinter)
#include "tst_lineprinter.moc"
