/*
 * Builds the main window, a frameless fixed-width tool window, by creating in the constructor all
 * of its child widgets, menus, actions, tray icon and timers and storing them in ui_. Every object
 * gets an object name, and FrameController's CheckSliced relies on these names to find the
 * layout's controls among the direct children. The edit boxes and labels are bound to DataSource1
 * over ClientDataSet1. Menu actions take their caption, key label, keys and checkability from the
 * command table. The window emits showing on shows the program asks for, and emits closing and
 * closed around accepting each close.
 */
#include "MainU.h"

#include "ClientDataSet.h"
#include "CommandTable.h"
#include "DataControls.h"
#include "EditMenu.h"
#include "Fonts.h"
#include "FrameLayout.h"
#include "Resources.h"
#include "Skin.h"
#include "TrayIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

namespace pinleaf {

namespace {

// Sets the object name and returns the same pointer, so creating, naming and storing fit in one
// expression.
template <typename T>
T* named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

// Creates a named TImage with its picture and geometry; a tooltip is set only when hint is not
// empty.
TImage* picture(QWidget* parent, const char* name, const QString& picture, QRect geometry,
                const QString& hint = QString()) {
    auto* image = named(new TImage(parent), name);
    image->setPicture(picture);
    image->setGeometry(geometry);
    if (!hint.isEmpty()) {
        image->setToolTip(hint);
    }
    return image;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Pinleaf"));
    // A tool window: no task-bar button; the program lives in the notification area.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Closing this window does not count toward Qt quitting the application when its last window
    // closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowIcon(LoadIcon(tray::kMainIcon));
    // The width is fixed here; the height is fixed later by CheckSliced.
    setFixedWidth(kWidth);
    // Its edit boxes and menus, and those of the windows made over it, in the skin's colours.
    skin::keepEditAndMenuLook(this);

    // The data set comes before the data source built over it, and both come before createFields,
    // which binds the controls to DataSource1.
    ui_.ClientDataSet1 = named(new TClientDataSet(this), "ClientDataSet1");
    ui_.DataSource1 = named(new TDataSource(ui_.ClientDataSet1, this), "DataSource1");

    createFields();
    createMenus();
    createEditMenu();
    createTrayMenu();
    createTimers();
    createFrame();
}

TMainForm::~TMainForm() = default;

void TMainForm::createFields() {
    QPalette pal = palette();
    // Window and Base both take the skin colour, so the background and the edit boxes match.
    pal.setColor(QPalette::Window, kSkinColor);
    pal.setColor(QPalette::Base, kSkinColor);
    setPalette(pal);
    // Without auto-fill, the Window colour of a top-level widget's palette would not be painted.
    setAutoFillBackground(true);
    setFont(SkinFont());

    // Places a label at x 8 and sizes it to its text.
    auto label = [this](const char* name, const QString& text, int top) {
        auto* l = named(new QLabel(text, this), name);
        l->move(8, top);
        l->adjustSize();
        return l;
    };
    ui_.Label6 = label("Label6", QStringLiteral("Title:"), 95);
    ui_.TitleEdit = named(new QLineEdit(this), "TitleEdit");
    ui_.TitleEdit->setGeometry(8, 109, 191, 21);
    ui_.TitleEdit->setMaxLength(50);
    ui_.Label1 = label("Label1", QStringLiteral("Message:"), 134);
    ui_.MessageMemo = named(new QPlainTextEdit(this), "MessageMemo");
    ui_.MessageMemo->setGeometry(8, 148, 191, 125);
    ui_.MessageMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves the focus on instead of typing a tab into the message.
    ui_.MessageMemo->setTabChangesFocus(true);

    // These tops are the compact layout's values (for example Label3 at 306, as in the layout
    // table); CheckSliced moves the controls for the other layout.
    ui_.Label2 = label("Label2", QStringLiteral("Number:"), 278);
    ui_.NumberText = named(new QLabel(this), "NumberText");
    ui_.NumberText->setGeometry(8, 291, 191, 14);
    ui_.Label3 = label("Label3", QStringLiteral("Date:"), 306);
    ui_.DateText = named(new QLabel(this), "DateText");
    ui_.DateText->setGeometry(8, 320, 191, 14);
    ui_.Label4 = label("Label4", QStringLiteral("Time:"), 337);
    ui_.TimeEdit = named(new QLineEdit(this), "TimeEdit");
    ui_.TimeEdit->setGeometry(8, 353, 64, 21);
    // Three groups of two optional digits separated by colons, with blanks shown as underscores.
    ui_.TimeEdit->setInputMask(QStringLiteral("99:99:99;_"));
    // The address row is created at its extracted tops; the compact layout hides it through the
    // table.
    ui_.Label7 = label("Label7", QStringLiteral("Internet:"), 517);
    ui_.UrlEdit = named(new QLineEdit(this), "UrlEdit");
    ui_.UrlEdit->setGeometry(8, 533, 167, 21);
    ui_.UrlEdit->setMaxLength(100);
    ui_.GoToButton = named(new QToolButton(this), "GoToButton");
    ui_.GoToButton->setGeometry(180, 533, 19, 19);
    ui_.GoToButton->setAutoRaise(true);
    ui_.GoToButton->setFocusPolicy(Qt::NoFocus);
    ui_.GoToButton->setCursor(Qt::PointingHandCursor);
    {
        // One glyph for the normal state and one for the disabled state; the button starts
        // disabled.
        QIcon glyphs;
        glyphs.addPixmap(LoadBitmap(QStringLiteral("GOTO")), QIcon::Normal);
        glyphs.addPixmap(LoadBitmap(QStringLiteral("GOTODISABLED")), QIcon::Disabled);
        ui_.GoToButton->setIcon(glyphs);
        ui_.GoToButton->setIconSize(QSize(15, 15));
    }
    ui_.GoToButton->setEnabled(false);

    // Placed at its extracted top and hidden; only the extracted layout shows it.
    ui_.MonthCalendarPanel = new TMonthCalendarPanel(this);
    ui_.MonthCalendarPanel->setGeometry(8, 293, 191, 152);
    ui_.MonthCalendarPanel->hide();

    // Tab goes from the title to the message, then to the time and then to the address.
    setTabOrder(ui_.TitleEdit, ui_.MessageMemo);
    setTabOrder(ui_.MessageMemo, ui_.TimeEdit);
    ui_.MonthCalendarPanel->SetTabPlace(ui_.MessageMemo, ui_.TimeEdit);
    setTabOrder(ui_.TimeEdit, ui_.UrlEdit);

    bindLineEdit(ui_.TitleEdit, ui_.DataSource1, fields::kTitle);
    bindPlainTextEdit(ui_.MessageMemo, ui_.DataSource1, fields::kMessage);
    bindLabel(ui_.NumberText, ui_.DataSource1, fields::kNumber);
    bindLabel(ui_.DateText, ui_.DataSource1, fields::kDate, [](const TField& field) {
        // A null date shows as empty; otherwise the date is shown in the locale's long format.
        return field.IsNull() ? QString() : QLocale().toString(field.AsDate(), QLocale::LongFormat);
    });
    bindLineEdit(ui_.TimeEdit, ui_.DataSource1, fields::kTime);
    bindLineEdit(ui_.UrlEdit, ui_.DataSource1, fields::kUrl);
}

void TMainForm::createFrame() {
    ui_.MainShape = named(new TShape(this), "MainShape");
    // Starts at the compact height, and lower keeps the outline behind every other child.
    ui_.MainShape->setGeometry(0, 0, kWidth, frameHeight(FrameLayout::Compact));
    ui_.MainShape->lower();

    // The title strip. Its picture comes with the first activation of the program.
    ui_.SystemImage = picture(this, "SystemImage", QStringLiteral("SYSTEM"), QRect(1, 3, 15, 11));
    ui_.TitleImage = picture(this, "TitleImage", QString(), QRect(16, 3, 160, 11));
    ui_.TitleImage->setCursor(Qt::PointingHandCursor);
    ui_.MinimizeBtn = picture(this, "MinimizeBtn", QStringLiteral("MINIMIZE"),
                              QRect(176, 3, 13, 11), QStringLiteral("Minimize"));
    ui_.CloseBtn = picture(this, "CloseBtn", QStringLiteral("CLOSE"), QRect(191, 3, 13, 11),
                           QStringLiteral("Close"));
    ui_.LogoImage = picture(this, "LogoImage", QStringLiteral("LOGO"), QRect(8, 21, 191, 69));
    // A right-click then emits customContextMenuRequested, which FrameController answers with
    // PopupMenu1.
    ui_.LogoImage->setContextMenuPolicy(Qt::CustomContextMenu);

    ui_.PageTurnPrevImage = picture(this, "PageTurnPrevImage", QStringLiteral("PAGEPREV"),
                                    QRect(8, 378, 16, 16), QStringLiteral("Prior message"));
    ui_.PageTurnPrevImage->setCursor(Qt::PointingHandCursor);
    // Starts at the compact top with DOWN, which matches extracted_ starting as false.
    ui_.UpDownImage = picture(this, "UpDownImage", QStringLiteral("DOWN"), QRect(96, 385, 15, 8));
    ui_.UpDownImage->setCursor(Qt::PointingHandCursor);
    ui_.PageTurnNextImage = picture(this, "PageTurnNextImage", QStringLiteral("PAGENEXT"),
                                    QRect(183, 378, 16, 16), QStringLiteral("Next message"));
    ui_.PageTurnNextImage->setCursor(Qt::PointingHandCursor);

    // The printing display lies over the message box while it shows.
    ui_.PrintShape = named(new TShape(this, true), "PrintShape");
    ui_.PrintShape->setGeometry(8, 205, 191, 60);
    ui_.Label5 = named(new QLabel(QStringLiteral("Printing..."), this), "Label5");
    QFont bold = font();
    bold.setBold(true);
    ui_.Label5->setFont(bold);
    ui_.Label5->setAlignment(Qt::AlignCenter);
    ui_.Label5->setGeometry(16, 210, 175, 13);
    ui_.PrintingLabel = named(new QLabel(this), "PrintingLabel");
    ui_.PrintingLabel->setAlignment(Qt::AlignCenter);
    ui_.PrintingLabel->setGeometry(16, 228, 175, 13);
    ui_.PrintingProgressBar = named(new QProgressBar(this), "PrintingProgressBar");
    ui_.PrintingProgressBar->setGeometry(16, 248, 175, 9);
    // The bar runs from 0 to 100, starts empty and shows no text.
    ui_.PrintingProgressBar->setRange(0, 100);
    ui_.PrintingProgressBar->setValue(0);
    ui_.PrintingProgressBar->setTextVisible(false);
    // All four start hidden; the layout table moves them but leaves their visibility alone.
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.PrintShape, ui_.Label5, ui_.PrintingLabel,
                                                      ui_.PrintingProgressBar}) {
        w->hide();
    }
}

// Builds a named action from its command-table row; a tab before the key label puts the label in
// the menu's shortcut column.
QAction* TMainForm::command(const char* name) {
    const Command* row = findCommand(name);
    Q_ASSERT(row);
    auto* action = named(new QAction(this), name);
    action->setText(row->keyLabel.isEmpty() ? row->caption
                                            : row->caption + QLatin1Char('\t') + row->keyLabel);
    action->setCheckable(row->checkable);
    if (!row->keys.isEmpty()) {
        // The key acts anywhere in the window, whatever the enabling of the visible menu
        // (which holds only while a submenu is open). The visible menu shows the label of the
        // table, not Qt's name of the key.
        action->setShortcut(row->keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(false);
        // Adding the action to the window makes its keys work while no menu holding it is open.
        addAction(action);
    }
    return action;
}

void TMainForm::createMenus() {
    // The submenu is named after name, and its entry in the parent menu gets the same name with
    // Item appended.
    auto submenu = [](QMenu* menu, const char* name, const QString& caption) {
        QMenu* sub = menu->addMenu(caption);
        sub->setObjectName(QLatin1String(name));
        sub->menuAction()->setObjectName(QLatin1String(name) + QStringLiteral("Item"));
        return sub;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* line = menu->addSeparator();
        line->setObjectName(QLatin1String(name));
        return line;
    };
    // Creates the action through command and appends it; the same action can be added to more
    // menus later.
    auto add = [this](QMenu* menu, const char* name) {
        QAction* action = command(name);
        menu->addAction(action);
        return action;
    };

    MainFormUi& u = ui_;
    u.PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    u.Minimize1 = add(u.PopupMenu1, "Minimize1");
    u.N7 = separator(u.PopupMenu1, "N7");

    u.Message1 = submenu(u.PopupMenu1, "Message1", QStringLiteral("&Message"));
    u.First1 = add(u.Message1, "First1");
    u.Prior1 = add(u.Message1, "Prior1");
    u.Next1 = add(u.Message1, "Next1");
    u.Last1 = add(u.Message1, "Last1");
    u.Find1 = add(u.Message1, "Find1");
    separator(u.Message1, "N6");
    u.Insert1 = add(u.Message1, "Insert1");
    u.Delete1 = add(u.Message1, "Delete1");
    separator(u.Message1, "N4");
    u.Print1 = add(u.Message1, "Print1");
    u.PrintAll1 = add(u.Message1, "PrintAll1");
    separator(u.Message1, "N5");
    u.Locked1 = add(u.Message1, "Locked1");
    u.Finished1 = add(u.Message1, "Finished1");
    separator(u.Message1, "N13");
    u.Undock2 = add(u.Message1, "Undock2");

    u.Extra1 = submenu(u.PopupMenu1, "Extra1", QStringLiteral("&Extra"));
    u.Sorton1 = submenu(u.Extra1, "Sorton1", QStringLiteral("&Sort on"));
    // Both groups are exclusive: one sort field and one direction can be checked at a time.
    // Ascending starts checked, while no field does.
    auto* fields = new QActionGroup(this);
    auto* directions = new QActionGroup(this);
    u.Title1 = fields->addAction(add(u.Sorton1, "Title1"));
    u.Number1 = fields->addAction(add(u.Sorton1, "Number1"));
    u.Date1 = fields->addAction(add(u.Sorton1, "Date1"));
    u.Time1 = fields->addAction(add(u.Sorton1, "Time1"));
    separator(u.Sorton1, "N3");
    u.Ascending1 = directions->addAction(add(u.Sorton1, "Ascending1"));
    u.Descending1 = directions->addAction(add(u.Sorton1, "Descending1"));
    u.Ascending1->setChecked(true);

    u.View1 = submenu(u.Extra1, "View1", QStringLiteral("&View"));
    u.AlwaysonTop1 = add(u.View1, "AlwaysonTop1");
    u.AnimatedIcon1 = add(u.View1, "AnimatedIcon1");
    u.DefaultPosition1 = add(u.View1, "DefaultPosition1");
    separator(u.Extra1, "N8");
    u.Open2 = add(u.Extra1, "Open2");
    u.Alarm1 = add(u.Extra1, "Alarm1");
    u.StartwiththeDesktop1 = add(u.Extra1, "StartwiththeDesktop1");
    separator(u.Extra1, "N9");
    u.Sendto1 = submenu(u.Extra1, "Sendto1", QStringLiteral("S&end to"));
    u.Emailaddress1 = add(u.Sendto1, "Emailaddress1");
    u.Emailaddressasfile1 = add(u.Sendto1, "Emailaddressasfile1");

    separator(u.PopupMenu1, "N1");
    u.Help1 = add(u.PopupMenu1, "Help1");
    u.About1 = add(u.PopupMenu1, "About1");
    u.Exit1 = add(u.PopupMenu1, "Exit1");

    // MainMenu1: the same actions, and the keys that have no visible entry.
    u.File1 = named(new QMenu(QStringLiteral("&File"), this), "File1");
    u.Message2 = named(new QMenu(QStringLiteral("&Message"), this), "Message2");
    u.Extra2 = named(new QMenu(QStringLiteral("&Extra"), this), "Extra2");
    u.SystemMenu1 = add(u.File1, "SystemMenu1");
    u.File1->addActions({u.Help1, u.Exit1});
    u.Message2->addActions({u.First1, u.Prior1, u.Next1, u.Last1, u.Find1, u.Insert1, u.Delete1,
                            u.Print1, u.Locked1, u.Finished1, u.Undock2});
    // Tab1, FindNext1, SelectAll2 and SystemMenu1 are created only here, not in PopupMenu1.
    u.Tab1 = add(u.Message2, "Tab1");
    u.FindNext1 = add(u.Message2, "FindNext1");
    u.Extra2->addActions({u.Open2, u.Alarm1, u.AlwaysonTop1, u.DefaultPosition1});
    u.SelectAll2 = add(u.Extra2, "SelectAll2");
}

void TMainForm::createEditMenu() {
    MainFormUi& u = ui_;
    // The message box's keys act through the menu: the editing controller binds its commands,
    // which make a message first on a blank view.
    EditMenu::Options options;
    options.actOnBox = false;
    auto* menu = new EditMenu(u.MessageMemo, QStringLiteral("PopupMenu3"), this, options);
    u.PopupMenu3 = menu;
    u.Undo1 = menu->Undo1();
    u.Cut1 = menu->Cut1();
    u.Copy1 = menu->Copy1();
    u.Paste1 = menu->Paste1();
    u.Clear1 = menu->Clear1();
    u.SelectAll1 = menu->SelectAll1();
    // The one entry added beyond the standard edit entries, on Ctrl+N.
    u.Undock1 =
        menu->AddEntry("Undock1", QStringLiteral("U&ndock"), QKeySequence(Qt::CTRL | Qt::Key_N));
}

void TMainForm::createTrayMenu() {
    // The icon's own menu: its entries look as the icon's menu always looks, whatever the
    // window's menu shows at the time.
    MainFormUi& u = ui_;
    u.TrayIconData = named(new TTrayIcon(this), "TrayIconData");
    u.PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    u.Open1 = named(u.PopupMenu2->addAction(QStringLiteral("&Open Pinleaf")), "Open1");
    u.Open1->setIcon(tray::menuImage(2));
    // The default action shows in bold.
    u.PopupMenu2->setDefaultAction(u.Open1);
    u.N2 = named(u.PopupMenu2->addSeparator(), "N2");
    u.About2 = named(u.PopupMenu2->addAction(QStringLiteral("&About...")), "About2");
    u.Exit2 = named(u.PopupMenu2->addAction(QStringLiteral("E&xit")), "Exit2");
    u.Exit2->setIcon(tray::menuImage(0));
    // Attaching the menu makes it the tray icon's own menu, separate from PopupMenu1.
    u.TrayIconData->setMenu(u.PopupMenu2);
}

void TMainForm::createTimers() {
    ui_.Timer1 = named(new QTimer(this), "Timer1");
    ui_.Timer1->setInterval(tray::kStepInterval);
    ui_.Timer2 = named(new QTimer(this), "Timer2");
    // Timer2's 500 ms is the wait between a press on the system icon and the system menu, time
    // enough for a double-click to cancel it.
    ui_.Timer2->setInterval(500);
    ui_.Timer3 = named(new QTimer(this), "Timer3");
    ui_.Timer3->setInterval(1500);
    ui_.SaveTimer = named(new QTimer(this), "SaveTimer");
    // Single-shot, so each start waits one second and fires once; restarting it pushes the shot
    // back.
    ui_.SaveTimer->setSingleShot(true);
    ui_.SaveTimer->setInterval(1000);
    ui_.Timer4 = named(new QTimer(this), "Timer4");
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system; only shows that the program requests emit
    // showing.
    if (!event->spontaneous()) {
        emit showing();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // closing comes before the close is accepted and closed after it, and every close is accepted.
    emit closing();
    event->accept();
    emit closed();
}

}  // namespace pinleaf
