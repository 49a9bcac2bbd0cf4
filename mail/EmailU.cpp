#include "EmailU.h"

#include "ConfirmU.h"
#include "EmailRules.h"
#include "ErrorU.h"
#include "RegIniFile.h"
#include "Settings.h"

#include "Completion.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

namespace pinleaf {

namespace {

const QString kMruKey = settings::kCompanyKey + QStringLiteral("\\Pinleaf\\EmailMRU");
const settings::Entry<QString> kName{QStringLiteral("Name"), QString()};
const settings::Entry<QString> kEmailAddress{QStringLiteral("EmailAddress"), QString()};
const settings::Entry<QString> kHost{QStringLiteral("Host"), QString()};
const settings::Entry<QString> kPort{QStringLiteral("Port"), QStringLiteral("25  ")};

QLabel* label(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, QRect r) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(r);
    return e;
}

}  // namespace

TEmailForm::TEmailForm(SmtpClient& client, SendingHost host, QWidget* parent)
    : QDialog(parent), client_(client), host_(std::move(host)) {
    setObjectName(QStringLiteral("EmailForm"));
    setModal(true);
    skin::applySkin(this, QSize(kWidth, kHeight));
    CloseBtn = skin::closeButton(this, QPoint(kWidth - 16, 3));
    connect(CloseBtn, &TImage::clicked, this, &TEmailForm::CloseBtnClick);
    NameLabel = new QLabel(this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    NameLabel->move(0, 3);
    QFont bold = NameLabel->font();
    bold.setBold(true);
    NameLabel->setFont(bold);
    // An invisible strip across the top, over the title, drags the window.
    TitleShape = new TImage(this);
    TitleShape->setObjectName(QStringLiteral("TitleShape"));
    TitleShape->setGeometry(1, 1, kWidth - 20, 16);
    TitleShape->setCursor(Qt::PointingHandCursor);
    skin::connectTitleDrag(TitleShape, this);

    // The hidden menu's keys: Select All (Ctrl+A) in the field that has the focus, and Send
    // (Alt+S).
    auto key = [this](const char* name, const QString& caption, QKeySequence keys) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        return action;
    };
    SelectAll1 =
        key("SelectAll1", QStringLiteral("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    Send1 = key("Send1", QStringLiteral("&Send"), QKeySequence(Qt::ALT | Qt::Key_S));
    connect(SelectAll1, &QAction::triggered, this, [this] {
        if (auto* line = qobject_cast<QLineEdit*>(focusWidget())) {
            line->selectAll();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(focusWidget())) {
            memo->selectAll();
        }
    });
    connect(Send1, &QAction::triggered, this, &TEmailForm::SendImageClick);

    label(this, QStringLiteral("To:"), 10, 26);
    ToEdit = edit(this, "ToEdit", QRect(80, 24, 200, 20));
    label(this, QStringLiteral("Subject:"), 10, 50);
    SubjectEdit = edit(this, "SubjectEdit", QRect(80, 48, 200, 20));
    label(this, QStringLiteral("Attachment:"), 10, 74);
    AttachmentLabel = label(this, QStringLiteral("(none)"), 80, 74);
    AttachmentLabel->setObjectName(QStringLiteral("AttachmentLabel"));
    label(this, QStringLiteral("Message:"), 10, 96);
    MessageMemo = new QPlainTextEdit(this);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    MessageMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MessageMemo->setGeometry(10, 112, 270, 130);

    label(this, QStringLiteral(" From "), 292, 24);
    label(this, QStringLiteral("Name:"), 296, 42);
    NameEdit = edit(this, "NameEdit", QRect(296, 56, 146, 20));
    label(this, QStringLiteral("E-mailaddress:"), 296, 78);
    EmailAddressEdit = edit(this, "EmailAddressEdit", QRect(296, 92, 146, 20));
    label(this, QStringLiteral(" Server "), 292, 120);
    label(this, QStringLiteral("Host:"), 296, 138);
    HostEdit = edit(this, "HostEdit", QRect(296, 152, 146, 20));
    label(this, QStringLiteral("Port:"), 296, 178);
    PortMaskEdit = edit(this, "PortMaskEdit", QRect(330, 176, 50, 20));
    PortMaskEdit->setInputMask(QStringLiteral("0999;_"));
    PortMaskEdit->setInputMask(QStringLiteral("0999; "));

    auto send = skin::imageButton(this, "SendImage", "SendLabel", QStringLiteral("<u>S</u>end"),
                                  QPoint(80, 252));
    SendImage = send.image;
    SendLabel = send.label;
    auto cancel = skin::imageButton(this, "CancelImage", "CancelLabel", QStringLiteral("Cancel"),
                                    QPoint(270, 252));
    CancelImage = cancel.image;
    CancelLabel = cancel.label;
    const QPoint sendRest = SendImage->pos(), cancelRest = CancelImage->pos();
    skin::connectLeftPress(
        SendImage, this, [this, sendRest] { SendImage->move(sendRest + QPoint(1, 1)); },
        [this, sendRest] { SendImage->move(sendRest); });
    skin::connectLeftPress(
        CancelImage, this, [this, cancelRest] { CancelImage->move(cancelRest + QPoint(1, 1)); },
        [this, cancelRest] { CancelImage->move(cancelRest); });
    SendImage->setProperty("rest", sendRest);
    connect(SendImage, &TImage::clicked, this, &TEmailForm::SendImageClick);
    connect(CancelImage, &TImage::clicked, this, &TEmailForm::CloseBtnClick);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    connect(Timer1, &QTimer::timeout, this, &TEmailForm::Timer1Timer);

    FormCreate();

    connect(ToEdit, &QLineEdit::textChanged, this, [this] { MessageChanged = true; });
    connect(MessageMemo, &QPlainTextEdit::textChanged, this, [this] { MessageChanged = true; });
    connect(SubjectEdit, &QLineEdit::textChanged, this, [this] {
        UpdateCaption();
        MessageChanged = true;
    });
    for (QLineEdit* e : {NameEdit, EmailAddressEdit, HostEdit, PortMaskEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { SettingsChanged = true; });
    for (QWidget* w : std::initializer_list<QWidget*>{ToEdit, SubjectEdit, MessageMemo, NameEdit,
                                                      EmailAddressEdit, HostEdit, PortMaskEdit})
        w->installEventFilter(this);
    setTabOrder(ToEdit, SubjectEdit);
    setTabOrder(SubjectEdit, MessageMemo);
    setTabOrder(MessageMemo, NameEdit);
    setTabOrder(NameEdit, EmailAddressEdit);
    setTabOrder(EmailAddressEdit, HostEdit);
    setTabOrder(HostEdit, PortMaskEdit);
    client_.setEvents(this);
}

TEmailForm::~TEmailForm() {
    client_.setEvents(nullptr);
}

void TEmailForm::FormCreate() {
    SendAsFile = false;
    TRegIniFile key(settings::kCompanyKey);
    NameEdit->setText(settings::read(key, kName));
    EmailAddressEdit->setText(settings::read(key, kEmailAddress));
    HostEdit->setText(settings::read(key, kHost));
    PortMaskEdit->setText(settings::read(key, kPort));
    const mail::MailClientAccount account = mail::ReadThunderbirdAccount(QDir::homePath());
    if (!account.userName.isEmpty())
        client_.UserID = account.userName;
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

void TEmailForm::SetAttachment(const QString& path) {
    SendAsFile = true;
    Attachments = {path};
    AttachmentLabel->setText(mail::ShortenedPath(path));
    AttachmentLabel->adjustSize();
}

void TEmailForm::UpdateCaption() {
    const QString title = mail::TitleOf(SubjectEdit->text());
    if (SubjectEdit->text().isEmpty())
        SubjectEdit->setText(title);
    setWindowTitle(title);
    NameLabel->setText(title);
    NameLabel->adjustSize();
    NameLabel->move((width() - NameLabel->width()) / 2, NameLabel->y());
}

void TEmailForm::CloseBtnClick() {
    if (MessageChanged &&
        !Confirm(QStringLiteral("Your message has not been sent.\rDo you really want to close "
                                "this e-mail?")))
        return;
    reject();
}

void TEmailForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TEmailForm::FormClose() {
    if (closed_)
        return;
    closed_ = true;
    TRegIniFile key(settings::kCompanyKey);
    key.EraseSection(QStringLiteral("Pinleaf\\EmailMRU"));
    TRegIniFile mru(kMruKey);
    for (int i = 0; i < RecentRecipients.size(); ++i)
        if (!RecentRecipients[i].isEmpty())
            mru.WriteString(QString(), QString::number(i), RecentRecipients[i]);
}

bool TEmailForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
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
    const int interval =
        (field != ToEdit || key == Qt::Key_Backspace || key == Qt::Key_Delete) ? 3000 : 1500;
    if (Timer1->interval() != interval) {
        Timer1->setInterval(interval);
        if (Timer1->isActive())
            Timer1->start();
    }
    if (!Timer1->isActive())
        Timer1->start();
}

void TEmailForm::Timer1Timer() {
    CompleteFromList(ToEdit, RecentRecipients, false);
    Timer1->stop();
}

void TEmailForm::warn(const QString& text) {
    if (ErrorForm) {
        ErrorForm->ErrorImage->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        ErrorForm->ErrorText->setText(text);
        ErrorForm->ShowModal();
        ErrorForm->RestoreErrorIcon();
    } else {
        ShowErrorDialog(text);
    }
}

void TEmailForm::SendImageClick() {
    if (sending_)
        return;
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
    for (const auto& c : checks) {
        if (c.field->text().isEmpty()) {
            warn(c.text);
            return;
        }
    }
    const std::optional<int> port = mail::PortFromMask(PortMaskEdit->text());
    if (!port) {
        warn(QStringLiteral("Enter a valid port, please."));
        return;
    }
    sending_ = true;
    abandoned_ = false;
    hide();
    client_.Host = HostEdit->text();
    client_.Port = *port;
    MailMessage m;
    const QStringList lines = MessageMemo->toPlainText().split(u'\n');
    m.Html = !SendAsFile;
    m.Body = (SendAsFile ? mail::PlainBody(lines) : mail::HtmlBody(lines)).join(u'\n');
    m.FromAddress = EmailAddressEdit->text();
    m.FromName = NameEdit->text() + u' ';
    m.Subject = SubjectEdit->text();
    m.ToAddress = mail::ParseRecipients(ToEdit->text());
    m.Attachments = Attachments;
    sentTo_ = m.ToAddress;
    if (client_.UserID.isEmpty())
        client_.UserID = EmailAddressEdit->text().toLower();
    if (host_.begin)
        host_.begin();
    if (!client_.Connected())
        client_.Connect();
    if (!abandoned_ && client_.Connected())
        client_.SendMail(m);
    sending_ = false;
    if (!closed_) {
        RestoreAfterSending();
        show();
    }
}

void TEmailForm::RestoreAfterSending() {
    if (client_.Connected())
        client_.Disconnect();
    if (host_.restore)
        host_.restore();
}

void TEmailForm::ShowSendError(const QString& text) {
    ShowErrorDialog(text);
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
    RememberRecipients();
    if (SettingsChanged &&
        Confirm(QStringLiteral("You have changed your e-mailsettings.\rDo you want to save the "
                               "changes?"))) {
        TRegIniFile key(settings::kCompanyKey);
        settings::write(key, kName, NameEdit->text());
        settings::write(key, kEmailAddress, EmailAddressEdit->text());
        settings::write(key, kHost, HostEdit->text());
        settings::write(key, kPort, PortMaskEdit->text());
    }
    RestoreAfterSending();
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
