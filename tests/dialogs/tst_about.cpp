// The about box: folding out and back, its keys, its links, the moving logo, and one box at a
// time from either menu.

#include "AboutU.h"
#include "Animate.h"
#include "Application.h"
#include "MainWindowStandIn.h"
#include "Resources.h"
#include "Screen.h"
#include "Skin.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pinleaf;

namespace {

// What folding changes, as a user would see it.
struct Look {
    QSize size;
    // Size of the main outline shape, which must grow and shrink with the box.
    QSize outline;
    QPoint topLeft;
    QPoint ok;
    QRect okCaption;  // on the button
    QImage picture;
    // Whether the first credit line shows, standing for the whole credits panel.
    bool credits;

    // The defaulted comparison compares all seven fields, the images pixel by pixel, so one moved
    // widget or changed picture fails the match.
    bool operator==(const Look&) const = default;
};

// Reads each field from the box's public widgets; topLeft is the box's own position, so a fold
// that moves the window on screen also fails.
Look lookOf(TAboutBox& box) {
    return {box.size(),
            box.MainShape->size(),
            box.pos(),
            box.OkImage->pos(),
            box.OkLabel->geometry(),
            box.UpDownImage->pixmap().toImage(),
            box.Label4->isVisible()};
}

// Expected pictures come through the same LoadBitmap loader, so the comparisons are image to
// image.
QImage picture(const QString& name) {
    return LoadBitmap(name).toImage();
}

// Delivers pending deferred deletes now, so a box that closed and was scheduled for deletion is
// destroyed at once and a QPointer to it reads null without running an event loop.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The help page next to the program, at one of its sections.
QUrl helpPage(const QString& section) {
    // The page is looked for in the test program's own folder, not the working folder, which init
    // moves into a temporary one.
    QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/Pinleaf.html"));
    // The section becomes the fragment, so helpPage("about") ends in #about.
    url.setFragment(section);
    return url;
}

// The columns of `image` that hold ink (a pixel drawn dark enough to read).
QList<int> inkColumns(const QImage& image) {
    // Columns come out in ascending order, each at most once.
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            // A pixel counts as ink when its alpha exceeds 96 and its grey is below 160; the first
            // hit ends the scan of that column. For an image whose only dark pixels lie in columns
            // 3 and 4, the result is {3, 4}.
            if (qAlpha(pixel) > 96 && qGray(pixel) < 160) {
                columns << x;
                break;
            }
        }
    }
    return columns;
}

}  // namespace

// Records the addresses the box asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this slot by the name "open" given in initTestCase, so renaming it
    // stops the recording.
    void open(const QUrl& url) { opened << url; }
};

class TestAbout : public QObject {
    Q_OBJECT

  private slots:
    // Fixes the screen size before any box is made, then sends every file, http and https address
    // to urls_, so no link opens a real browser and each case can read what was asked.
    void initTestCase() {
        setScreenSizeForTesting(QSize(1024, 768));
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &urls_, "open");
        }
    }

    // The handlers are removed before the test object, and with it urls_, is destroyed.
    void cleanupTestCase() {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        }
    }

    // Each case gets a fresh temporary folder with config and work inside; replacing dir_ destroys
    // the previous QTemporaryDir, which removes its folder. XDG_CONFIG_HOME and the current folder
    // point inside it, so no case sees another's settings or files.
    void init() {
        urls_.opened.clear();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QDir(dir_->path()).mkpath(QStringLiteral("config"));
        QDir(dir_->path()).mkpath(QStringLiteral("work"));
        qputenv("XDG_CONFIG_HOME", dir_->filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(QDir::setCurrent(dir_->filePath(QStringLiteral("work"))));
    }

    // Boxes closed in a case are destroyed before the next case starts.
    void cleanup() { flushDeletes(); }

    void firstLook() {
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        // The box starts folded at 405 by 180; centred on the 1024 by 768 screen that puts it at
        // (309, 294), the halves rounded down by integer division.
        QCOMPARE(box->size(), QSize(405, 180));
        // Centred on the screen.
        QCOMPARE(box->pos(), QPoint((1024 - 405) / 2, (768 - 180) / 2));
        QVERIFY(box->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(box->LinkLabel1->text(), QStringLiteral("Pinleaf"));
        QCOMPARE(box->LinkLabel2->text(), QStringLiteral("Corvane Software\u2122"));
        QVERIFY(box->Label2->text().contains(box->LinkLabel2->text()));
        QCOMPARE(box->Label1->text(), QStringLiteral("Version 3.1"));
        QCOMPARE(box->Label4->text(), QStringLiteral("Special thanks to:"));
        QVERIFY(!box->Label4->isVisible());
        QCOMPARE(box->UpDownImage->pixmap().toImage(), picture(QStringLiteral("DOWN")));
        // The maker's link lies over the maker's name in its line.
        QVERIFY(box->Label2->geometry().contains(box->LinkLabel2->geometry()));
        box->close();
    }

    // Every line stays inside its frame, and the frames inside the box.
    void linesFitTheirFrames() {
        QPointer<TAboutBox> box = new TAboutBox;
        // Unfolding before showing puts the credit widgets in their unfolded places, so both
        // frames can be checked.
        box->UpDownImageClick();
        box->show();
        const QRect info = box->InfoShape->geometry();
        for (QWidget* w : QList<QWidget*>{box->LinkLabel1, box->Label1, box->Label2,
                                          box->LinkLabel2, box->Label3}) {
            QVERIFY2(info.contains(w->geometry()), qPrintable(w->objectName()));
        }
        const QRect credits = box->Shape1->geometry();
        for (QWidget* w :
             QList<QWidget*>{box->Label4, box->Label5, box->Image1, box->Label6, box->Label7,
                             box->Label8, box->Label9, box->Label10, box->Shape2}) {
            QVERIFY2(credits.contains(w->geometry()), qPrintable(w->objectName()));
        }
        const QRect all = box->rect();
        for (QWidget* w :
             QList<QWidget*>{box->TitleImage, box->CloseBtn, box->LogoAnimate, box->InfoShape,
                             box->Shape1, box->OkImage, box->UpDownImage}) {
            QVERIFY2(all.contains(w->geometry()), qPrintable(w->objectName()));
        }
        // The OK button moves when unfolded and must not land on the credits frame.
        QVERIFY(!box->OkImage->geometry().intersects(credits));
        box->close();
    }

    void foldTwiceBackToFirstState() {
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        const Look folded = lookOf(*box);
        QCOMPARE(folded.outline, QSize(405, 180));
        QCOMPARE(folded.ok, QPoint(180, 140));
        QCOMPARE(folded.picture, picture(QStringLiteral("DOWN")));
        // Unfolding grows box and outline from 180 to 263 high, moves OK from (180, 140) to (292,
        // 184) and switches the picture to UP, while the box keeps its place and the caption's
        // geometry stays equal, as it is placed on the button.
        const Look unfolded{QSize(405, 263),
                            QSize(405, 263),
                            folded.topLeft,
                            QPoint(292, 184),
                            folded.okCaption,
                            picture(QStringLiteral("UP")),
                            true};
        // Two rounds show the toggle returns to the very first look and can repeat.
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(box->UpDownImage, Qt::LeftButton);
            QVERIFY(lookOf(*box) == unfolded);
            QVERIFY(box->Unfolded());
            QVERIFY(box->Label10->isVisible() && box->Image1->isVisible() &&
                    box->Shape2->isVisible());
            QTest::mouseClick(box->UpDownImage, Qt::LeftButton);
            QVERIFY(lookOf(*box) == folded);
            QVERIFY(!box->Label10->isVisible() && !box->Shape2->isVisible());
        }
        box->close();
    }

    // Enter from either key and Esc close the box; Space and a letter leave it open.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter) << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << false;
    }

    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        QTest::keyPress(box, Qt::Key(key));
        QVERIFY2(box->isVisible(), "keys act when released");
        QTest::keyRelease(box, Qt::Key(key));
        QCOMPARE(box->isVisible(), !closes);
        // Closing also deletes the box, so after the flush the QPointer is null exactly when the
        // key closed it.
        flushDeletes();
        // A closed box is gone.
        QCOMPARE(box.isNull(), closes);
        if (box) {
            box->close();
        }
    }

    void buttonsClose_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("OK") << "OkImage";
        QTest::newRow("close button") << "CloseBtn";
    }

    void buttonsClose() {
        QFETCH(QString, button);
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        // Both buttons are TImage children found by object name; a click must close and delete the
        // box without opening any address.
        auto* target = box->findChild<TImage*>(button);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
        flushDeletes();
        QVERIFY(box.isNull());
        QVERIFY(urls_.opened.isEmpty());
    }

    void okPressedLook() {
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        const QPoint rest = box->OkLabel->pos();
        // Pressing shifts the caption one pixel right and one down, as a pressed button looks.
        QTest::mousePress(box->OkImage, Qt::LeftButton);
        QCOMPARE(box->OkLabel->pos(), rest + QPoint(1, 1));
        // Released away from the button: the caption goes back and the box stays.
        QTest::mouseRelease(box->OkImage, Qt::LeftButton, {}, QPoint(-30, -30));
        QCOMPARE(box->OkLabel->pos(), rest);
        QVERIFY(box->isVisible());
        box->close();
    }

    void titleDragsTheBox() {
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        const QPoint start = box->pos();
        // Pressing at (10, 4) and moving to (60, 24) is a drag of (50, 20), and the box must move
        // by the same amount.
        QTest::mousePress(box->TitleImage, Qt::LeftButton, {}, QPoint(10, 4));
        QTest::mouseMove(box->TitleImage, QPoint(60, 24));
        QTest::mouseRelease(box->TitleImage, Qt::LeftButton, {}, QPoint(60, 24));
        QCOMPARE(box->pos(), start + QPoint(50, 20));
        box->close();
    }

    void links_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("unfold");
        QTest::addColumn<QUrl>("address");
        // Pages that are there wherever the program runs: the help page's own sections.
        QTest::newRow("Pinleaf") << "LinkLabel1" << false << helpPage(QStringLiteral("about"));
        QTest::newRow("Corvane Software")
            << "LinkLabel2" << false << helpPage(QStringLiteral("maker"));
        // The credit line lives in the panel hidden while folded, so its row unfolds first; it
        // opens the address held in about::kContributorPage.
        QTest::newRow("first credit line") << "Shape2" << true << QUrl(about::kContributorPage);
    }

    void links() {
        QFETCH(QString, link);
        QFETCH(bool, unfold);
        QFETCH(QUrl, address);
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        if (unfold) {
            box->UpDownImageClick();
        }
        auto* target = box->findChild<QWidget*>(link);
        QVERIFY(target && target->isVisible());
        QTest::mouseClick(target, Qt::LeftButton);
        // A click must ask for exactly its one address; afterwards the box may be gone or only
        // hidden, and either passes.
        QCOMPARE(urls_.opened, QList<QUrl>{address});
        QVERIFY(box.isNull() || !box->isVisible());
    }

    // The help page has the sections the links open, and they tell what the links promise.
    void helpPageSections_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("tells");
        QTest::newRow("the program") << "about" << QStringList{"Pinleaf", "3.1"};
        QTest::newRow("its maker") << "maker" << QStringList{"Corvane Software"};
    }

    void helpPageSections() {
        QFETCH(QString, section);
        QFETCH(QStringList, tells);
        QFile page(helpPage(section).toLocalFile());
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        const QString html = QString::fromUtf8(page.readAll());
        const QString anchor = QStringLiteral("id=\"%1\"").arg(section);
        // Reads the real help page next to the test program; the anchor must occur exactly once so
        // the slice below starts at the one section.
        QCOMPARE(html.count(anchor), 1);
        // From the anchor to the next heading.
        const qsizetype start = html.indexOf(anchor);
        // With no later <h2 heading, end is -1 and mid takes the rest of the file.
        const qsizetype end = html.indexOf(QLatin1String("<h2"), start);
        const QString text = html.mid(start, end < 0 ? -1 : end - start);
        for (const QString& word : tells) {
            QVERIFY2(text.contains(word), qPrintable(word));
        }
    }

    // "Made with care by Corvane Software™.": the line reads once, the maker's name drawn
    // only by the link, in the line's own font, with a word's space before it and the full
    // stop right after it.
    void makerLineReadsOnce() {
        MainWindowStandIn main;
        main.show();
        QPointer<TAboutBox> box = new TAboutBox(&main);
        box->show();
        QLabel* line = box->Label2;
        QLabel* link = box->LinkLabel2;
        QCOMPARE(line->text(), QStringLiteral("Made with care by Corvane Software\u2122."));
        // Same family and pixel size, so the name drawn by the link matches the rest of the line.
        QCOMPARE(QFontInfo(link->font()).family(), QFontInfo(line->font()).family());
        QCOMPARE(QFontInfo(link->font()).pixelSize(), QFontInfo(line->font()).pixelSize());
        QVERIFY(line->geometry().contains(link->geometry()));
        QCOMPARE(link->geometry().top(), line->geometry().top());
        QCOMPARE(link->height(), line->height());

        // The line alone, without the link over it.
        const QList<int> lineInk = inkColumns(line->grab().toImage());
        // The link's rectangle moved into the line's coordinates, so both ink lists can be
        // compared column by column.
        const QRect linkPlace = link->geometry().translated(-line->pos());
        QList<int> before;
        QList<int> under;
        QList<int> after;
        // Each ink column of the line is sorted by where it falls against the link: left of it,
        // under it or right of it.
        for (int x : lineInk) {
            (x < linkPlace.left() ? before : x > linkPlace.right() ? after : under) << x;
        }
        QVERIFY2(under.isEmpty(), "the line draws the name under the link");
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        QList<int> linkInk = inkColumns(link->grab().toImage());
        QVERIFY(!linkInk.isEmpty());
        const int space = line->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        // Counts the empty columns between the last ink before the link and the link's first ink,
        // both in line coordinates; last ink at 100 and link ink starting at 105 give 105 - 100 -
        // 1 = 4. It must be at least one column and at most two spaces plus one.
        const int gapBefore = linkPlace.left() + linkInk.first() - before.last() - 1;
        QVERIFY2(gapBefore >= 1 && gapBefore <= 2 * space + 1,
                 qPrintable(QString::number(gapBefore)));
        // Measured the same way after the name; zero is allowed so the full stop may touch it, and
        // at most one space.
        const int gapAfter = after.first() - (linkPlace.left() + linkInk.last()) - 1;
        QVERIFY2(gapAfter >= 0 && gapAfter <= space, qPrintable(QString::number(gapAfter)));
        // After the name only the full stop.
        QVERIFY(after.last() - after.first() < space);
        box->close();
    }

    void linkLooks_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("Pinleaf") << "LinkLabel1";
        QTest::newRow("Corvane Software") << "LinkLabel2";
    }

    void linkLooks() {
        QFETCH(QString, link);
        QPointer<TAboutBox> box = new TAboutBox;
        box->show();
        auto* label = box->findChild<QLabel*>(link);
        QVERIFY(label);
        // Reads the colour afresh on each call, since the label changes it as the mouse acts on
        // it.
        auto colour = [label] { return label->palette().color(QPalette::WindowText); };
        QCOMPARE(colour(), QColor(Qt::blue));
        QVERIFY(!label->font().underline());

        // A hover is sent straight to the label as an enter event with local and scene position
        // (2, 2) and the matching global point.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(label, &enter);
        QVERIFY(label->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(label, &leave);
        QVERIFY(!label->font().underline());

        QTest::mousePress(label, Qt::LeftButton);
        QCOMPARE(colour(), QColor(Qt::red));
        // Released away from the link: blue again, and no click.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(colour(), QColor(Qt::blue));
        QVERIFY(urls_.opened.isEmpty());
        QVERIFY(box->isVisible());
        box->close();
    }

    void logoPlaysWithoutEnd() {
        QPointer<TAboutBox> box = new TAboutBox;
        // The logo is checked without showing the box; frames are stepped by hand with NextFrame
        // rather than waited for.
        TAnimate* logo = box->LogoAnimate;
        QCOMPARE(logo->size(), QSize(48, 48));
        QVERIFY(logo->Active());
        const int count = logo->FrameCount();
        QVERIFY(count > 1);
        QCOMPARE(logo->CurrentPicture().size(), QSize(48, 48));
        QCOMPARE(logo->CurrentFrame(), 0);
        QList<QImage> seen{logo->CurrentPicture().toImage()};
        // Stepping count times wraps around: with 8 frames i runs 1 to 8 and the last step expects
        // 8 % 8 = 0, so seen holds count + 1 pictures and must end on the first.
        for (int i = 1; i <= count; ++i) {
            logo->NextFrame();
            QCOMPARE(logo->CurrentFrame(), i % count);
            seen << logo->CurrentPicture().toImage();
        }
        // It moves, and after the last picture the first comes again.
        QVERIFY(seen.at(1) != seen.at(0));
        QCOMPARE(seen.last(), seen.first());
        box->close();
    }

  private:
    UrlRecorder urls_;
    std::unique_ptr<QTemporaryDir> dir_;
};

int main(int argc, char** argv) {
    // The program's own application object, which gives the program its font.
    TApplication app(argc, argv);
    TestAbout test;
    // Records this file's folder as the test's source path, as QTEST_MAIN would, before every case
    // runs on the test object.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
