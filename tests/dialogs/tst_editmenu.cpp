// The edit menu of a text box, as the main window, the notes and the e-mail window share it:
// which entries are enabled, what they do to the box, and a window's own entry.

#include "EditMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

using namespace pinleaf;

namespace {

// Four states of the clipboard for the enabling rows: cleared, a text/plain entry with no bytes,
// real text, and an image with no text at all.
enum class Clip { Nothing, EmptyText, Text, ImageOnly };

// The clipboard takes the mime data over through setMimeData; only in the Nothing case is the data
// deleted here, since it is never handed on.
void fillClipboard(Clip clip) {
    auto* data = new QMimeData;
    switch (clip) {
        case Clip::Nothing:
            delete data;
            QGuiApplication::clipboard()->clear();
            return;
        case Clip::EmptyText:
            // The text format is present but empty, which the menu must not count as something to
            // paste.
            data->setData(QStringLiteral("text/plain"), QByteArray());
            break;
        case Clip::Text:
            data->setText(QStringLiteral("pasted"));
            break;
        case Clip::ImageOnly:
            data->setImageData(QImage(4, 4, QImage::Format_RGB32));
            break;
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

// The anchor goes to from and the caret to to, keeping the anchor; equal values just place the
// caret.
void select(QPlainTextEdit& box, int from, int to) {
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
}

// Each entry becomes its object name, text and shortcut joined by spaces, and each separator
// becomes "-", so a whole menu compares as one list, e.g. "Undo1 &Undo Ctrl+Z".
QStringList entries(const QMenu& menu) {
    QStringList shown;
    for (QAction* a : menu.actions()) {
        shown << (a->isSeparator() ? QStringLiteral("-")
                                   : a->objectName() + QLatin1Char(' ') + a->text() +
                                         QLatin1Char(' ') + a->shortcut().toString());
    }
    return shown;
}

}  // namespace

class EditMenuTest : public QObject {
    Q_OBJECT
  private slots:
    // The entries are fixed, while the separators take their names from the options: N10 after
    // Undo at index 1, and N11 before Select All at index 6.
    void layout() {
        QPlainTextEdit box;
        EditMenu::Options options;
        options.undoSeparator = QStringLiteral("N10");
        options.clearSeparator = QStringLiteral("N11");
        EditMenu menu(&box, QStringLiteral("PopupMenu2"), nullptr, options);
        QCOMPARE(menu.objectName(), QStringLiteral("PopupMenu2"));
        QCOMPARE(entries(menu),
                 (QStringList{"Undo1 &Undo Ctrl+Z", "-", "Cut1 Cu&t Ctrl+X", "Copy1 &Copy Ctrl+C",
                              "Paste1 &Paste Ctrl+V", "Clear1 Cle&ar Del", "-",
                              "SelectAll1 Select &All Ctrl+A"}));
        QCOMPARE(menu.actions().at(1)->objectName(), QStringLiteral("N10"));
        QCOMPARE(menu.actions().at(6)->objectName(), QStringLiteral("N11"));
        for (QAction* a : menu.actions()) {
            // The keys are the box's: the menu only shows them.
            QVERIFY(a->isSeparator() || a->shortcutContext() == Qt::WidgetShortcut);
        }
        // Building the menu also switches the box to a custom context menu.
        QCOMPARE(box.contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void enabling_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectTo");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<Clip>("clip");
        // Expected: Undo, Cut, Copy, Paste, Clear, Select All.
        QTest::addColumn<QList<bool>>("enabled");

        using L = QList<bool>;
        // Clear stays enabled even in an empty box with nothing selected, but Select All needs
        // text.
        QTest::newRow("empty box, empty clipboard")
            << QString() << 0 << 0 << false << Clip::Nothing << L{0, 0, 0, 0, 1, 0};
        QTest::newRow("text, no selection, text to paste")
            << QStringLiteral("abc") << 1 << 1 << false << Clip::Text << L{0, 0, 0, 1, 1, 1};
        QTest::newRow("selection")
            << QStringLiteral("abc") << 0 << 2 << false << Clip::Nothing << L{0, 1, 1, 0, 1, 1};
        // With the caret at the end and nothing selected, only Undo, Clear and Select All are on.
        QTest::newRow("typed: undo")
            << QStringLiteral("abc") << 3 << 3 << true << Clip::Nothing << L{1, 0, 0, 0, 1, 1};
        QTest::newRow("an empty text is nothing to paste")
            << QStringLiteral("abc") << 0 << 3 << false << Clip::EmptyText << L{0, 1, 1, 0, 1, 1};
        // An image alone leaves Paste disabled; Undo is on only because of the typed change.
        QTest::newRow("a picture is nothing to paste")
            << QString() << 0 << 0 << true << Clip::ImageOnly << L{1, 0, 0, 0, 1, 0};
    }

    void enabling() {
        QFETCH(QString, text);
        QFETCH(int, selectFrom);
        QFETCH(int, selectTo);
        QFETCH(bool, typed);
        QFETCH(Clip, clip);
        QFETCH(QList<bool>, enabled);

        QPlainTextEdit box;
        EditMenu menu(&box, QStringLiteral("PopupMenu1"), nullptr);
        box.setPlainText(text);
        if (typed) {
            // A change and its undoing by hand: the text is as before, and Undo has work.
            QTextCursor cursor(box.document());
            cursor.insertText(QStringLiteral("x"));
            cursor.deletePreviousChar();
        }
        select(box, selectFrom, selectTo);
        fillClipboard(clip);
        // The opposite of what is expected, so that every entry has to be set.
        const QList<QAction*> all{menu.Undo1(),  menu.Cut1(),   menu.Copy1(),
                                  menu.Paste1(), menu.Clear1(), menu.SelectAll1()};
        for (int i = 0; i < all.size(); ++i) {
            all[i]->setEnabled(!enabled[i]);
        }

        // Emitted by hand, as when the menu opens; the menu must then set every entry from the box
        // and the clipboard.
        emit menu.aboutToShow();
        for (int i = 0; i < all.size(); ++i) {
            QVERIFY2(all[i]->isEnabled() == enabled[i], qPrintable(all[i]->objectName()));
        }
    }

    void actsOnBox_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<int>("selectTo");
        QTest::addColumn<QString>("after");

        // The box holds "abc"; the clipboard "d".
        QTest::newRow("clear: the character after the caret") << "Clear1" << 1 << 1 << "ac";
        QTest::newRow("clear: the selection") << "Clear1" << 0 << 2 << "c";
        // At the end there is no character after the caret, so nothing changes.
        QTest::newRow("clear at the end") << "Clear1" << 3 << 3 << "abc";
        QTest::newRow("cut") << "Cut1" << 1 << 3 << "a";
        // "d" replaces the selected "a".
        QTest::newRow("paste over the selection") << "Paste1" << 0 << 1 << "dbc";
        // Inserting "abc" was one undo step, so Undo empties the box.
        QTest::newRow("undo") << "Undo1" << 0 << 0 << "";
    }

    void actsOnBox() {
        QFETCH(QString, entry);
        QFETCH(int, selectFrom);
        QFETCH(int, selectTo);
        QFETCH(QString, after);

        QPlainTextEdit box;
        EditMenu menu(&box, QStringLiteral("PopupMenu1"), nullptr);
        // insertPlainText is used rather than setPlainText, which clears the undo history, so the
        // undo row has a step to undo.
        box.insertPlainText(QStringLiteral("abc"));
        select(box, selectFrom, selectTo);
        QGuiApplication::clipboard()->setText(QStringLiteral("d"));
        // The entry is found by object name among the menu's children.
        auto* action = menu.findChild<QAction*>(entry);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(box.toPlainText(), after);
    }

    void windowEntry() {
        // The main window's menu: its commands are its own, and Undock follows its rule.
        QPlainTextEdit box;
        EditMenu::Options options;
        // With actOnBox off, the standard entries leave the box alone, as the Clear at the end
        // shows.
        options.actOnBox = false;
        EditMenu menu(&box, QStringLiteral("PopupMenu3"), nullptr, options);
        QAction* undock =
            menu.AddEntry("Undock1", QStringLiteral("U&ndock"), QKeySequence(Qt::CTRL | Qt::Key_N));
        bool message = false;
        // The rule is asked at each UpdateEntries and reads message by reference, so the flip
        // below changes its answer.
        menu.SetEnabledRule(undock, [&message] { return message; });
        // The added entry follows the eight standard items, after a separator of its own.
        QCOMPARE(entries(menu).mid(8), (QStringList{"-", "Undock1 U&ndock Ctrl+N"}));

        menu.UpdateEntries();
        QVERIFY(!undock->isEnabled());
        message = true;
        menu.UpdateEntries();
        QVERIFY(undock->isEnabled());

        box.setPlainText(QStringLiteral("abc"));
        menu.Clear1()->trigger();
        QCOMPARE(box.toPlainText(), QStringLiteral("abc"));
    }
};

// QTEST_MAIN makes the application object and runs every slot of the class.
QTEST_MAIN(EditMenuTest)
#include "tst_editmenu.moc"
