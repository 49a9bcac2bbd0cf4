// What the user reads in the program's own windows: the skin's font in every window and
// control, bold where the design asks for it, and questions that keep to two lines.

#include "AboutU.h"
#include "Application.h"
#include "BrowseU.h"
#include "ConfirmU.h"
#include "EditingRules.h"
#include "ErrorU.h"
#include "Fonts.h"
#include "MainWindowStandIn.h"
#include "OpenU.h"
#include "PromptTexts.h"
#include "RecordingSound.h"
#include "Screen.h"
#include "Skin.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace pinleaf;

namespace {

// The ink of `text` drawn in `font`: the summed darkness of its pixels.
qint64 inkOf(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 2 + metrics.ascent(), text);
    painter.end();
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink += 255 - qGray(image.pixel(x, y));
        }
    }
    return ink;
}

// How much more ink the label's text takes in its font than in the same font not bold.
double boldness(const QLabel* label) {
    QFont regular = label->font();
    regular.setBold(false);
    return double(inkOf(label->text(), label->font())) / double(inkOf(label->text(), regular));
}

std::unique_ptr<QWidget> makeWindow(const QString& kind, QWidget* parent) {
    if (kind == QLatin1String("confirmation")) {
        return std::make_unique<TConfirmForm>(parent);
    }
    if (kind == QLatin1String("error")) {
        return std::make_unique<TErrorForm>(parent);
    }
    if (kind == QLatin1String("location prompt")) {
        return std::make_unique<TBrowseForm>(parent);
    }
    if (kind == QLatin1String("open prompt")) {
        return std::make_unique<TOpenForm>(parent);
    }
    auto box = std::make_unique<TAboutBox>(parent);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->UpDownImageClick();  // the credits too
    return box;
}

}  // namespace

class TestLooks : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        setScreenSizeForTesting(QSize(1024, 768));
        skinFamily_ = QFontInfo(SkinFont()).family();
        if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
            QCOMPARE(skinFamily_, QStringLiteral("Tahoma"));
        }
    }

    // Whatever the desktop's own font, every control made at any time, menus and tips
    // included, starts out in the skin's font.
    void programFontReachesEveryKindOfControl() {
        const auto check = [this](const QFont& font, const char* what) {
            QVERIFY2(QFontInfo(font).family() == skinFamily_, what);
            QVERIFY2(QFontInfo(font).pointSize() == 8, what);
            QVERIFY2(!font.bold(), what);
        };
        QLabel label(QStringLiteral("Title:"));
        check(label.font(), "label");
        QLineEdit edit;
        check(edit.font(), "edit box");
        QMenu menu;
        menu.addAction(QStringLiteral("&About..."));
        check(menu.font(), "menu");
        check(QToolTip::font(), "tool tip");
        QCalendarWidget calendar;
        calendar.show();
        check(calendar.font(), "calendar");
        auto* days = calendar.findChild<QTableView*>();
        QVERIFY(days);
        check(days->font(), "calendar days");
    }

    void windowFonts_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("bold");
        QTest::addColumn<QStringList>("smallPrint");  // 9 pixels high

        QTest::newRow("confirmation")
            << "confirmation" << QStringList{"OkLabel", "CancelLabel"} << QStringList{};
        QTest::newRow("error") << "error" << QStringList{"OkLabel"} << QStringList{};
        QTest::newRow("location prompt")
            << "location prompt" << QStringList{"OkLabel", "CancelLabel"} << QStringList{};
        QTest::newRow("open prompt")
            << "open prompt" << QStringList{"OkLabel", "CancelLabel"} << QStringList{};
        QTest::newRow("about box")
            << "about box" << QStringList{"LinkLabel1", "Label1", "Label4", "OkLabel"}
            << QStringList{"Label3"};
    }

    // Every text of the window in the skin's font at 8 points (the about box's notice in its
    // small print), bold exactly where the design says, and bold that shows.
    void windowFonts() {
        QFETCH(QString, window);
        QFETCH(QStringList, bold);
        QFETCH(QStringList, smallPrint);
        RecordingSound sound;
        MainWindowStandIn main;
        main.show();
        std::unique_ptr<QWidget> w = makeWindow(window, &main);
        w->show();

        QList<QWidget*> controls;
        for (QLabel* label : w->findChildren<QLabel*>()) {
            controls << label;
        }
        for (QLineEdit* edit : w->findChildren<QLineEdit*>()) {
            controls << edit;
        }
        QVERIFY(controls.size() >= 5);
        QStringList boldSeen;
        for (QWidget* control : controls) {
            const QString name = control->objectName();
            const QFont font = control->font();
            QVERIFY2(QFontInfo(font).family() == skinFamily_,
                     qPrintable(name + QLatin1String(": ") + QFontInfo(font).family()));
            if (smallPrint.contains(name)) {
                QCOMPARE(QFontInfo(font).pixelSize(), 9);
            } else {
                QVERIFY2(QFontInfo(font).pointSize() == 8,
                         qPrintable(name + QLatin1String(": ") +
                                    QString::number(QFontInfo(font).pointSizeF())));
            }
            QVERIFY2(font.bold() == bold.contains(name), qPrintable(name));
            if (font.bold()) {
                boldSeen << name;
                auto* label = qobject_cast<QLabel*>(control);
                QVERIFY(label && !label->text().isEmpty());
                // A bold face that draws no heavier than the regular one reads as regular.
                QVERIFY2(boldness(label) > 1.2,
                         qPrintable(name + QLatin1String(": ") + QString::number(boldness(label))));
            }
        }
        boldSeen.sort();
        bold.sort();
        QCOMPARE(boldSeen, bold);
        w->hide();
    }

    void questionsKeepToTwoLines_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");

        QTest::newRow("delete, widest number and time")
            << false << DeleteQuestion(-32768, QDate(2025, 12, 28), QStringLiteral("23:58:58"));
        QTest::newRow("unlock") << false << UnlockQuestion(-32768);
        QTest::newRow("dock all") << false << dockAllQuestion();
        QTest::newRow("no free number") << true << NoFreeNumberText();
    }

    // The program's questions take two lines with room to spare above the buttons.
    void questionsKeepToTwoLines() {
        QFETCH(bool, error);
        QFETCH(QString, text);
        RecordingSound sound;
        MainWindowStandIn main;
        main.show();
        TConfirmForm confirm(&main);
        TErrorForm errorForm(&main);
        QDialog* dialog = error ? static_cast<QDialog*>(&errorForm) : &confirm;
        auto* shown = dialog->findChild<TStaticText*>(error ? "ErrorText" : "ConfirmText");
        auto* ok = dialog->findChild<QWidget*>(QStringLiteral("OkImage"));
        QVERIFY(shown && ok);
        shown->setText(text);
        dialog->show();

        const int lineHeight = shown->fontMetrics().height();
        const int twoLines = 2 * lineHeight;
        QVERIFY2(shown->textHeight() <= twoLines,
                 qPrintable(QStringLiteral("%1 pixels where two lines take %2")
                                .arg(shown->textHeight())
                                .arg(twoLines)));
        QVERIFY(shown->textWidth() <= shown->width());
        QVERIFY(shown->y() + shown->textHeight() + lineHeight <= ok->y());
        dialog->hide();
    }

    // Edit boxes and menus under the main window, also in the windows made over it and when
    // made later, are drawn in the skin's colours; others keep their own look.
    void editsAndMenusTakeTheSkinsLook() {
        MainWindowStandIn main;
        skin::keepEditAndMenuLook(&main);
        const QColor panel(255, 255, 225);
        const QString sheet = skin::editAndMenuSheet();

        auto* edit = new QLineEdit(&main);
        auto* menu = new QMenu(&main);
        QDialog dialog(&main);
        auto* memo = new QPlainTextEdit(&dialog);
        auto* ownLook = new QLineEdit(&dialog);
        ownLook->setStyleSheet(QStringLiteral("QLineEdit { background: white; }"));
        auto* calendar = new QCalendarWidget(&main);
        calendar->setStyleSheet(sheet + QStringLiteral("QToolButton { color: blue; }"));
        QLineEdit elsewhere;
        main.show();
        dialog.show();
        calendar->show();
        elsewhere.show();

        for (QWidget* skinned : std::initializer_list<QWidget*>{edit, menu, memo}) {
            QCOMPARE(skinned->styleSheet(), sheet);
        }
        QCOMPARE(edit->grab().toImage().pixelColor(edit->width() / 2, edit->height() / 2), panel);
        // An edit box's own menu, made at the right click.
        std::unique_ptr<QMenu> editMenu(ownLook->createStandardContextMenu());
        editMenu->ensurePolished();
        QCOMPARE(editMenu->styleSheet(), sheet);
        QCOMPARE(ownLook->styleSheet(), QStringLiteral("QLineEdit { background: white; }"));
        QVERIFY(calendar->findChild<QLineEdit*>()->styleSheet().isEmpty());
        QVERIFY(elsewhere.styleSheet().isEmpty());
    }

  private:
    QString skinFamily_;
};

int main(int argc, char** argv) {
    // The program's own application object, which gives the program its font.
    TApplication app(argc, argv);
    TestLooks test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_looks.moc"
