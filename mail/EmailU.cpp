/*
 * The e-mail window: TEmailForm builds its skinned widgets by hand, fills the sender and server
 * from the saved settings and the mail client's account, and sends through an SmtpClient it is
 * lent, whose events come back through the On... methods. A sending runs inside SendImageClick.
 * After the fields are checked the window hides and the SendingHost callbacks show progress in the
 * caller's panel and may give a private copy of the attachment. Connect and SendMail are then
 * called in turn. ShowSendError, CancelSending and OnSuccess set the flags sending_, cancelled_,
 * abandoned_, exiting_ and closed_, which decide whether the window comes back, closes or ends.
 * Passwords come from the SecretStore or a prompt, and only a typed one the server accepted is
 * stored. The recent recipients are read in FormCreate, grow on success, and are written back once
 * in FormClose.
 */
#include "EmailU.h"

#include "EditMenu.h"
#include "EmailRules.h"
#include "PasswordU.h"
#include "RegIniFile.h"
#include "Resources.h"
#include "SecretStore.h"
#include "Settings.h"

#include "Completion.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

// Q_INIT_RESOURCE must be called outside any namespace, hence this file-scope helper; the
// constructor calls it before LoadBitmap needs the mail resources.
static void initMailResources() {
    Q_INIT_RESOURCE(mail);
}

namespace pinleaf {

namespace {

// The recent recipients have their own key, one string value per index; FormClose erases and
// rewrites it.
const QString kMruKey = settings::kCompanyKey + QStringLiteral("\\Pinleaf\\EmailMRU");
const settings::Entry<QString> kName{QStringLiteral("Name"), QString()};
const settings::Entry<QString> kEmailAddress{QStringLiteral("EmailAddress"), QString()};
const settings::Entry<QString> kHost{QStringLiteral("Host"), QString()};
// Four places, matching the port field's input mask, so PortFromMask reads 25.
const settings::Entry<QString> kPort{QStringLiteral("Port"), QStringLiteral("25  ")};

QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// A group's caption, over the top edge of its panel.
QLabel* groupCaption(QWidget* parent, const QString& text, int x, int y) {
    QLabel* l = label(parent, text, x, y);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, kSkinColor);
    l->setPalette(p);
    return l;
}

const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QPlainTextEdit { background: white; border: 1px solid rgb(167, 118, 15); }");

QLineEdit* edit(QWidget* parent, const char* name, QRect r) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    return e;
}

}  // namespace

TRoundPanel::TRoundPanel(QWidget* parent) : QWidget(parent) {
    // The panel only paints; mouse events pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TRoundPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kSkinFrameColor, 1));
    painter.setBrush(QColor(255, 252, 210));
    // The half-pixel inset keeps the 1-pixel antialiased frame inside the widget and sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

TTitleRule::TTitleRule(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(1);
}

void TTitleRule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kSkinFrameColor);
}

TEmailForm::TEmailForm(SmtpClient& client, SendingHost host, const Dialogs& dialogs,
                       QWidget* parent)
    : QDialog(parent), client_(client), host_(std::move(host)), dialogs_(dialogs) {
    initMailResources();
    setObjectName(QStringLiteral("EmailForm"));
    setModal(true);
    skin::applySkin(this, QSize(kWidth, kHeight));
    // The panels go first: every control lies above them.
    MessagePanel = new TRoundPanel(this);
    MessagePanel->setObjectName(QStringLiteral("MessagePanel"));
    MessagePanel->setGeometry(6, 21, 282, 225);
    FromPanel = new TRoundPanel(this);
    FromPanel->setObjectName(QStringLiteral("FromPanel"));
    FromPanel->setGeometry(294, 28, 152, 90);
    ServerPanel = new TRoundPanel(this);
    ServerPanel->setObjectName(QStringLiteral("ServerPanel"));
    ServerPanel->setGeometry(294, 128, 152, 76);

    CloseBtn = skin::closeButton(this, QPoint(kWidth - 16, 3));
    connect(CloseBtn, &TImage::clicked, this, &TEmailForm::CloseBtnClick);
    NameLabel = new QLabel(this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    NameLabel->move(0, 3);
    QFont bold = NameLabel->font();
    bold.setBold(true);
    NameLabel->setFont(bold);
    // The double rules left and right of the title.
    for (TTitleRule** rule : {&Shape1, &Shape2, &Shape3, &Shape4}) {
        *rule = new TTitleRule(this);
    }
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape3->setObjectName(QStringLiteral("Shape3"));
    Shape4->setObjectName(QStringLiteral("Shape4"));
    // An invisible strip across the top, over the title, drags the window.
    TitleShape = new TImage(this);
    TitleShape->setObjectName(QStringLiteral("TitleShape"));
    // The strip ends at kWidth - 18, just left of the close button at kWidth - 16, so dragging
    // never covers it.
    TitleShape->setGeometry(4, 1, kWidth - 22, 16);
    TitleShape->setCursor(Qt::PointingHandCursor);
    skin::connectTitleDrag(TitleShape, this);

    // The hidden menu's keys: Select All (Ctrl+A) in the field that has the focus, and Send
    // (Alt+S).
    auto key = [this](const char* name, const QString& caption, QKeySequence keys) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        // WindowShortcut: the keys work in any field of this window and nowhere else.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    SelectAll2 =
        key("SelectAll2", QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    Send1 = key("Send1", QStringLiteral("&Send"), QKeySequence(Qt::ALT | Qt::Key_S));
    connect(SelectAll2, &QAction::triggered, this, &TEmailForm::SelectAll2Click);
    // Alt+S while the window is hidden for a sending does nothing.
    connect(Send1, &QAction::triggered, this, [this] {
        if (isVisible())
            SendImageClick();
    });

    label(this, QStringLiteral("To:"), 12, 30);
    ToEdit = edit(this, "ToEdit", QRect(84, 28, 196, 20));
    label(this, QStringLiteral("Subject:"), 12, 54);
    SubjectEdit = edit(this, "SubjectEdit", QRect(84, 52, 196, 20));
    label(this, QStringLiteral("Attachment:"), 12, 78);
    AttachmentLabel = label(this, QStringLiteral("(none)"), 84, 78);
    AttachmentLabel->setObjectName(QStringLiteral("AttachmentLabel"));
    label(this, QStringLiteral("Message:"), 12, 98);
    MessageMemo = new QPlainTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    MessageMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the sender's and server's fields, as in the main window's message box.
    MessageMemo->setTabChangesFocus(true);
    MessageMemo->setGeometry(12, 114, 268, 124);
    createPopupMenu();

    groupCaption(this, QStringLiteral(" From "), 302, 21);
    label(this, QStringLiteral("Name:"), 300, 38);
    NameEdit = edit(this, "NameEdit", QRect(300, 52, 140, 20));
    label(this, QStringLiteral("E-mailaddress:"), 300, 76);
    EmailAddressEdit = edit(this, "EmailAddressEdit", QRect(300, 90, 140, 20));
    groupCaption(this, QStringLiteral(" Server "), 302, 121);
    label(this, QStringLiteral("Host:"), 300, 138);
    HostEdit = edit(this, "HostEdit", QRect(300, 152, 140, 20));
    label(this, QStringLiteral("Port:"), 300, 180);
    PortMaskEdit = edit(this, "PortMaskEdit", QRect(334, 178, 50, 20));
    // First digit required, three optional, blanks as fill: displayText always has four places, as
    // PortFromMask and the saved Port setting expect.
    PortMaskEdit->setInputMask(QStringLiteral("0999; "));
    for (QWidget* field : std::initializer_list<QWidget*>{
             ToEdit, SubjectEdit, MessageMemo, NameEdit, EmailAddressEdit, HostEdit, PortMaskEdit})
        field->setStyleSheet(kFieldStyle);

    EmailImage = new QLabel(this);
    EmailImage->setObjectName(QStringLiteral("EmailImage"));
    EmailImage->setGeometry(404, 212, 32, 32);
    EmailImage->setPixmap(LoadBitmap(QStringLiteral("EMAIL")));

    auto send = skin::imageButton(this, "SendImage", "SendLabel", QStringLiteral("<u>S</u>end"),
                                  QPoint(60, 253));
    SendImage = send.image;
    SendLabel = send.label;
    auto cancel = skin::imageButton(this, "CancelImage", "CancelLabel", QStringLiteral("Cancel"),
                                    QPoint(176, 253));
    CancelImage = cancel.image;
    CancelLabel = cancel.label;
    // The resting positions: a press shifts a button one pixel down and right, and the release
    // puts it back.
    const QPoint sendRest = SendImage->pos(), cancelRest = CancelImage->pos();
    skin::connectLeftPress(
        SendImage, this, [this, sendRest] { SendImage->move(sendRest + QPoint(1, 1)); },
        [this, sendRest] { SendImage->move(sendRest); });
    skin::connectLeftPress(
        CancelImage, this, [this, cancelRest] { CancelImage->move(cancelRest + QPoint(1, 1)); },
        [this, cancelRest] { CancelImage->move(cancelRest); });
    // Kept so SendImageClick can put the button back at rest before a sending, however the sending
    // was started.
    SendImage->setProperty("rest", sendRest);
    connect(SendImage, &TImage::clicked, this, &TEmailForm::SendImageClick);
    connect(CancelImage, &TImage::clicked, this, &TEmailForm::CloseBtnClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The completion delay after typing in To; ToEditKeyUp switches between this and 3000.
    Timer1->setInterval(1500);
    connect(Timer1, &QTimer::timeout, this, &TEmailForm::Timer1Timer);

    // Runs before the textChanged connections below, so loading the saved fields marks nothing as
    // changed.
    FormCreate();

    connect(ToEdit, &QLineEdit::textChanged, this, [this] { MessageChanged = true; });
    connect(MessageMemo, &QPlainTextEdit::textChanged, this, [this] { MessageChanged = true; });
    connect(SubjectEdit, &QLineEdit::textChanged, this, [this] {
        UpdateCaption();
        MessageChanged = true;
    });
    // Only the sender and server fields set SettingsChanged, which OnSuccess asks about saving.
    for (QLineEdit* e : {NameEdit, EmailAddressEdit, HostEdit, PortMaskEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { SettingsChanged = true; });
    // All seven fields go through eventFilter, for Enter and Esc acting on release and for the
    // completion timer.
    for (QWidget* w : std::initializer_list<QWidget*>{ToEdit, SubjectEdit, MessageMemo, NameEdit,
                                                      EmailAddressEdit, HostEdit, PortMaskEdit})
        w->installEventFilter(this);
    setTabOrder(ToEdit, SubjectEdit);
    setTabOrder(SubjectEdit, MessageMemo);
    setTabOrder(MessageMemo, NameEdit);
    setTabOrder(NameEdit, EmailAddressEdit);
    setTabOrder(EmailAddressEdit, HostEdit);
    setTabOrder(HostEdit, PortMaskEdit);
    // The form takes the client's events and answers its password requests; the destructor undoes
    // all three, since the client belongs to EmailController and outlives each window.
    client_.setEvents(this);
    client_.PasswordSource = [this](const QString& userId, bool again) {
        return PasswordFor(userId, again);
    };
    client_.PasswordAccepted = [this](const QString& userId, const QString& password) {
        PasswordTaken(userId, password);
    };
}

TEmailForm::~TEmailForm() {
    client_.setEvents(nullptr);
    client_.PasswordSource = nullptr;
    client_.PasswordAccepted = nullptr;
}

// Saved settings come first; the mail client's account only fills fields left empty, and its
// address and user name are kept for LoginName.
void TEmailForm::FormCreate() {
    SendAsFile = false;
    TRegIniFile key(settings::kCompanyKey);
    NameEdit->setText(settings::read(key, kName));
    EmailAddressEdit->setText(settings::read(key, kEmailAddress));
    HostEdit->setText(settings::read(key, kHost));
    PortMaskEdit->setText(settings::read(key, kPort));
    const mail::MailClientAccount account = mail::ReadThunderbirdAccount(QDir::homePath());
    accountAddress_ = account.address;
    accountUserId_ = account.userName;
    if (NameEdit->text().isEmpty())
        NameEdit->setText(account.name);
    if (EmailAddressEdit->text().isEmpty())
        EmailAddressEdit->setText(account.address);
    if (HostEdit->text().isEmpty())
        HostEdit->setText(account.host);
    SettingsChanged = false;
    RecentRecipients.clear();
    ReadRegistryList(kMruKey, RecentRecipients);
}

void TEmailForm::ShowModal() {
    // Not exec(): hiding a dialog ends exec(), and the window hides while it sends and comes
    // back after a failure.
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    // Returns once finished is emitted, which accept, reject and done(Rejected) all reach through
    // done.
    loop.exec(QEventLoop::DialogExec);
}

// Marks the sending as the file command: plain body plus attachment, labelled with at most 30
// characters through ShortenedPath.
void TEmailForm::SetAttachment(const QString& path) {
    SendAsFile = true;
    Attachments = {path};
    AttachmentLabel->setText(mail::ShortenedPath(path));
    AttachmentLabel->adjustSize();
}

void TEmailForm::UpdateCaption() {
    const QString title = mail::TitleOf(SubjectEdit->text());
    // An empty subject is filled with "Untitled"; its textChanged re-enters UpdateCaption once,
    // now with text, before this call goes on.
    if (SubjectEdit->text().isEmpty())
        SubjectEdit->setText(title);
    setWindowTitle(title);
    // A title of wide letters could run under the close button: it is shortened with an
    // ellipsis to leave room for the rules.
    const int room = width() - 2 * kTitleMargin;
    NameLabel->setText(NameLabel->fontMetrics().elidedText(title, Qt::ElideRight, room));
    NameLabel->adjustSize();
    NameLabel->move((width() - NameLabel->width()) / 2, NameLabel->y());
    // The double rules: from the strip's left edge to 5 pixels before the title, and from 1
    // pixel after it to 18 pixels before the window's right edge.
    const int middle = NameLabel->y() + NameLabel->height() / 2;
    // Example: with the label at x 100 and 80 wide, the left rules run from 4 (TitleShape's x) to
    // 95, 91 pixels, and the right ones from 181 to width - 18; std::max keeps a crowded title
    // from giving negative widths.
    const int left = TitleShape->x();
    const int leftEnd = NameLabel->x() - 5;
    const int rightStart = NameLabel->x() + NameLabel->width() + 1;
    const int rightEnd = width() - 18;
    Shape1->setGeometry(left, middle - 2, std::max(0, leftEnd - left), 1);
    Shape2->setGeometry(left, middle + 1, std::max(0, leftEnd - left), 1);
    Shape3->setGeometry(rightStart, middle - 2, std::max(0, rightEnd - rightStart), 1);
    Shape4->setGeometry(rightStart, middle + 1, std::max(0, rightEnd - rightStart), 1);
}

void TEmailForm::createPopupMenu() {
    EditMenu::Options options;
    options.actOnBox = false;
    PopupMenu1 = new EditMenu(MessageMemo, QStringLiteral("PopupMenu1"), this, options);
    Undo1 = PopupMenu1->Undo1();
    Cut1 = PopupMenu1->Cut1();
    Copy1 = PopupMenu1->Copy1();
    Paste1 = PopupMenu1->Paste1();
    Clear1 = PopupMenu1->Clear1();
    SelectAll1 = PopupMenu1->SelectAll1();
    connect(Undo1, &QAction::triggered, this, &TEmailForm::Undo1Click);
    connect(Cut1, &QAction::triggered, this, &TEmailForm::Cut1Click);
    connect(Copy1, &QAction::triggered, this, &TEmailForm::Copy1Click);
    connect(Paste1, &QAction::triggered, this, &TEmailForm::Paste1Click);
    connect(Clear1, &QAction::triggered, this, &TEmailForm::Clear1Click);
    connect(SelectAll1, &QAction::triggered, this, &TEmailForm::SelectAll1Click);
}

void TEmailForm::PopupMenu1Popup() {
    PopupMenu1->UpdateEntries();
}

void TEmailForm::Undo1Click() {
    MessageMemo->undo();
}
void TEmailForm::Cut1Click() {
    MessageMemo->cut();
}
void TEmailForm::Copy1Click() {
    MessageMemo->copy();
}
void TEmailForm::Paste1Click() {
    MessageMemo->paste();
}
void TEmailForm::Clear1Click() {
    EditMenu::ClearSelection(MessageMemo);
}
void TEmailForm::SelectAll1Click() {
    MessageMemo->selectAll();
}

void TEmailForm::SelectAll2Click() {
    // In the message box Ctrl+A is the context menu's command.
    if (focusWidget() == MessageMemo)
        SelectAll1Click();
    else if (auto* line = qobject_cast<QLineEdit*>(focusWidget()))
        line->selectAll();
}

// Asks only when the message was edited since MessageChanged was last cleared; reject goes through
// done, so FormClose runs.
void TEmailForm::CloseBtnClick() {
    if (MessageChanged && !dialogs_.Confirm(QStringLiteral(
                              "Your message has not been sent.\rDo you really want to close "
                              "this e-mail?")))
        return;
    reject();
}

// Every way out of the dialog passes here, so the recent recipients are saved on success, cancel
// and exit alike.
void TEmailForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TEmailForm::FormClose() {
    if (closed_)
        return;
    // closed_ also tells SendImageClick the window has finished, so it is not shown again.
    closed_ = true;
    TRegIniFile key(settings::kCompanyKey);
    // The old list is erased before the current one is written, so addresses no longer in
    // RecentRecipients do not linger; an empty entry is skipped but keeps its index.
    key.EraseSection(QStringLiteral("Pinleaf\\EmailMRU"));
    TRegIniFile mru(kMruKey);
    for (int i = 0; i < RecentRecipients.size(); ++i)
        if (!RecentRecipients[i].isEmpty())
            mru.WriteString(QString(), QString::number(i), RecentRecipients[i]);
}

bool TEmailForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeated releases are ignored, so a held key neither repeats Send nor feeds the
        // timer.
        if (!key->isAutoRepeat())
            ToEditKeyUp(static_cast<QWidget*>(watched), key->key());
    } else if (event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Enter and Esc act on release.
        if ((k == Qt::Key_Escape) ||
            ((k == Qt::Key_Return || k == Qt::Key_Enter) && watched != MessageMemo))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TEmailForm::ToEditKeyUp(QWidget* field, int key) {
    // Nothing while hidden or sending: keys released then must not start a second sending or close
    // the window.
    if (!isVisible() || sending_)
        return;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && field != MessageMemo) {
        SendImageClick();
        return;
    }
    if (key == Qt::Key_Escape) {
        CloseBtnClick();
        return;
    }
    // Typing in To completes after 1.5 s; deleting there, or a key in any other field, waits 3 s.
    const int interval =
        (field != ToEdit || key == Qt::Key_Backspace || key == Qt::Key_Delete) ? 3000 : 1500;
    // A running timer is restarted only when its interval changes; otherwise it keeps counting
    // from the first key of the run.
    if (Timer1->interval() != interval) {
        Timer1->setInterval(interval);
        if (Timer1->isActive())
            Timer1->start();
    }
    if (!Timer1->isActive())
        Timer1->start();
}

void TEmailForm::Timer1Timer() {
    // Completes the To field from the recent recipients, then stops, so the timer fires once per
    // run of keys.
    CompleteFromList(ToEdit, RecentRecipients, false);
    Timer1->stop();
}

void TEmailForm::warn(const QString& text) {
    dialogs_.ShowWarning(text);
}

void TEmailForm::SendImageClick() {
    if (sending_)
        return;
    // Undoes the one-pixel press offset.
    SendImage->move(SendImage->property("rest").toPoint());
    const struct {
        QLineEdit* field;
        QString text;
    } checks[] = {
        {ToEdit, QStringLiteral("Enter the recipient\u2019s e-mailaddress, please.")},
        {NameEdit, QStringLiteral("Enter your name, please.")},
        {EmailAddressEdit, QStringLiteral("Enter your e-mailaddress, please.")},
        {HostEdit, QStringLiteral("Enter a valid host, please.")},
    };
    // The first empty required field, in the order of the list, stops the sending with its own
    // warning.
    for (const auto& c : checks) {
        if (c.field->text().isEmpty()) {
            warn(c.text);
            return;
        }
    }
    // displayText keeps the mask's blanks, which PortFromMask needs to find where the number ends.
    const std::optional<int> port = mail::PortFromMask(PortMaskEdit->displayText());
    if (!port) {
        warn(QStringLiteral("Enter a valid port, please."));
        return;
    }
    // What was typed or pasted goes into the server's commands and the mail's headers: a line
    // break there would make commands or headers of its own. Refused before anything is sent,
    // with the window as it is.
    const QStringList recipients = mail::ParseRecipients(ToEdit->text());
    // The sender's address is checked along with the recipients; a blank-only entry is not checked
    // here.
    const QStringList addresses = QStringList(recipients) << EmailAddressEdit->text();
    for (const QString& address : addresses) {
        if (!address.trimmed().isEmpty() && !PlainMailAddress(address)) {
            dialogs_.ShowError(u'\u2018' + VisibleControls(address.trimmed()) +
                               QStringLiteral("\u2019 is not a valid e-mailaddress.\rEnter a valid "
                                              "e-mailaddress, please."));
            return;
        }
    }
    if (!mail::PlainHostName(HostEdit->text())) {
        dialogs_.ShowError(
            QStringLiteral("\u2018") + VisibleControls(HostEdit->text()) +
            QStringLiteral("\u2019 is not a valid host.\rEnter a valid host, please."));
        return;
    }
    for (QLineEdit* field : {NameEdit, SubjectEdit}) {
        if (mail::HasControlCharacter(field->text())) {
            dialogs_.ShowError(u'\u2018' + VisibleControls(field->text()) +
                               QStringLiteral("\u2019 holds a line break or another control "
                                              "character.\rRemove it, please."));
            return;
        }
    }
    // From here the sending is under way: the previous sending's flags are cleared and the window
    // hides, which does not end ShowModal's loop.
    sending_ = true;
    abandoned_ = false;
    cancelled_ = false;
    typedPassword_.reset();
    hide();
    client_.Host = HostEdit->text().trimmed();
    client_.Port = *port;
    MailMessage m;
    const QStringList lines = MessageMemo->toPlainText().split(u'\n');
    // The normal command sends the HTML body; the file command sends the plain one with the
    // attachment.
    m.Html = !SendAsFile;
    m.Body = (SendAsFile ? mail::PlainBody(lines) : mail::HtmlBody(lines)).join(u'\n');
    m.FromAddress = EmailAddressEdit->text();
    m.FromName = NameEdit->text() + u' ';
    m.Subject = SubjectEdit->text();
    m.ToAddress = recipients;
    m.Attachments = Attachments;
    // Kept for RememberRecipients, which runs on success.
    sentTo_ = m.ToAddress;
    // Every sending logs in as its own sender: the mail client's account name for the
    // account's address, else the address in small letters.
    client_.UserID = mail::LoginName(EmailAddressEdit->text(), accountAddress_, accountUserId_);
    if (host_.begin)
        host_.begin();
    // On a failed copy, ShowSendError has already restored the panel and shown the window again.
    if (SendAsFile && host_.snapshot) {
        // The data file as it is now, in a private copy the save timer cannot rewrite while
        // it travels.
        const SendingHost::Snapshot copy = host_.snapshot();
        if (!copy.error.isEmpty()) {
            ShowSendError(copy.error);
            sending_ = false;
            return;
        }
        m.Attachments = {copy.path};
    }
    if (!client_.Connected())
        client_.Connect();
    // Connect may already have failed through an On... event, or been cancelled; then SendMail is
    // not called.
    if (!abandoned_ && !cancelled_ && client_.Connected())
        client_.SendMail(m);
    // The private copy is removed once sending has returned, whatever the outcome.
    if (host_.snapshotDone)
        host_.snapshotDone();
    // A plain cancel gets this message; an earlier failure has shown its own, and an exit shows
    // none.
    if (cancelled_ && !abandoned_ && !exiting_)
        ShowSendError(
            QStringLiteral("The sending has been cancelled.\rYour e-mail has not been "
                           "sent."));
    typedPassword_.reset();
    sending_ = false;
    // The desktop's password store stopped answering during this sending: told once.
    if (secrets_ && !exiting_) {
        if (const std::optional<QString> notice = secrets_->TakeNotice())
            warn(*notice);
    }
    // On exit the panel is restored and the dialog ends, so ShowModal returns and EmailController
    // can close the main window.
    if (exiting_) {
        RestoreAfterSending();
        if (!closed_)
            done(QDialog::Rejected);
        return;
    }
    // After a failure or cancel the window comes back for another try; after success closed_ is
    // set and it stays gone. A second RestoreAfterSending here is borne: the host's restore
    // returns early when the panel is already back.
    if (!closed_) {
        RestoreAfterSending();
        show();
    }
}

// Used when the program is asked to end mid-send: the cancel is marked as an exit, so no messages
// appear.
void TEmailForm::CancelSendingForExit() {
    if (!sending_)
        return;
    exiting_ = true;
    CancelSending();
    // A question of the sending (the password prompt, a failure's message) is closed too: the
    // sending unwinds from it.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == this || !modal->isVisible())
            break;
        modal->close();
        QCoreApplication::processEvents();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

void TEmailForm::CancelSending() {
    // The flags make repeated Esc or clicks, or a cancel after a failure, do nothing.
    if (!sending_ || cancelled_ || abandoned_)
        return;
    cancelled_ = true;
    // The secret store's pending wait is aborted as well as the client's transfer.
    if (secrets_)
        secrets_->AbortWaiting();
    client_.Abort();
}

std::optional<QString> TEmailForm::PasswordFor(const QString& userId, bool again) {
    // Passwords are keyed by trimmed host, port and user, the same key PasswordTaken stores under.
    const SecretKey key{client_.Host.trimmed(), client_.Port, userId};
    typedPassword_.reset();
    // A retry after a refused password skips the store, since the stored one is what was refused.
    if (!again && secrets_) {
        if (auto kept = secrets_->Lookup(key))
            return kept;
    }
    const QString text = again ? QStringLiteral("The mail server refused the password of \u2018") +
                                     userId + QStringLiteral("\u2019.\rEnter it again, please.")
                               : QStringLiteral("The mail server \u2018") + key.host +
                                     QStringLiteral("\u2019 asks for the password of \u2018") +
                                     userId + QStringLiteral("\u2019.");
    std::optional<QString> answer;
    // AskPassword, when set, replaces the prompt window; the prompt's parent is the window under
    // this form, since this form is hidden while sending.
    if (AskPassword) {
        answer = AskPassword(text);
    } else {
        TPasswordForm prompt(parentWidget());
        answer = prompt.Ask(text);
    }
    // No password (Cancel): the client goes on without a login, for servers that offer one
    // without requiring it; one that requires it refuses the mail.
    if (!answer)
        return std::nullopt;
    // Remembered so PasswordTaken can tell a typed password from a stored one.
    typedPassword_ = answer;
    return answer;
}

void TEmailForm::PasswordTaken(const QString& userId, const QString& password) {
    // Only a password typed during this sending and accepted by the server is stored; a stored one
    // that worked is not written again.
    if (!secrets_ || !typedPassword_ || *typedPassword_ != password)
        return;
    secrets_->Store(SecretKey{client_.Host.trimmed(), client_.Port, userId}, password);
    typedPassword_.reset();
}

void TEmailForm::RestoreAfterSending() {
    if (client_.Connected())
        client_.Disconnect();
    if (host_.restore)
        host_.restore();
}

// abandoned_ stops SendImageClick from sending or reporting a cancel; the client is aborted, the
// panel restored and the window shown again for correction, without a message box when exiting.
void TEmailForm::ShowSendError(const QString& text) {
    if (!exiting_)
        dialogs_.ShowError(text);
    abandoned_ = true;
    client_.Abort();
    RestoreAfterSending();
    show();
}

void TEmailForm::RememberRecipients() {
    RecentRecipients = mail::RememberRecipients(RecentRecipients, sentTo_);
}

void TEmailForm::OnConnect() {
    if (host_.status)
        host_.status(QStringLiteral("Connected"));
}
void TEmailForm::OnDisconnect() {
    if (host_.status)
        host_.status(QStringLiteral("Disconnected"));
}
void TEmailForm::OnPacketSent(qint64 sent, qint64 total) {
    if (host_.progress)
        host_.progress(sent, total);
}
void TEmailForm::OnSuccess() {
    // Updated before the window closes, so FormClose writes the new list.
    RememberRecipients();
    if (SettingsChanged && dialogs_.Confirm(QStringLiteral(
                               "You have changed your e-mailsettings.\rDo you want to save the "
                               "changes?"))) {
        TRegIniFile key(settings::kCompanyKey);
        settings::write(key, kName, NameEdit->text());
        settings::write(key, kEmailAddress, EmailAddressEdit->text());
        settings::write(key, kHost, HostEdit->text());
        // The port is saved with its blanks as the mask shows it, in the same form as the default
        // "25  ".
        settings::write(key, kPort, PortMaskEdit->displayText());
    }
    RestoreAfterSending();
    // accept runs done and FormClose, setting closed_ so SendImageClick does not show the window
    // again.
    accept();
}
void TEmailForm::OnInvalidHost() {
    ShowSendError(QStringLiteral("Invalid remote host.\rEnter a new host, please."));
}
void TEmailForm::OnConnectionFailed() {
    ShowSendError(QStringLiteral("Cannot connect to the remote host."));
}
void TEmailForm::OnAuthenticationFailed() {
    ShowSendError(u'\u2018' + client_.UserID + QStringLiteral("\u2019 is not a valid user ID."));
}
void TEmailForm::OnHeaderIncomplete() {
    ShowSendError(QStringLiteral("Enter your and the recipient\u2019s e-mailaddress, please."));
}
void TEmailForm::OnRecipientNotFound(const QString& address) {
    ShowSendError(u'\u2018' + address +
                  QStringLiteral("\u2019 is not a valid e-mailaddress.\rEnter a valid "
                                 "e-mailaddress, please."));
}
void TEmailForm::OnFailure() {
    ShowSendError(QStringLiteral("Cannot send your e-mail successfully."));
}
void TEmailForm::OnError(const QString& text) {
    ShowSendError(text);
}

}  // namespace pinleaf
