#include "WebController.h"

#include "AddressRules.h"
#include "BrowserHistory.h"
#include "ClientDataSet.h"
#include "Completion.h"
#include "DataControls.h"
#include "EditingController.h"
#include "ErrorReport.h"
#include "FieldValue.h"
#include "Settings.h"
#include "UrlOpener.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace pinleaf {

namespace {

// What a handler raises and does not catch is shown, and the program goes on.
void reportErrors(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        ShowError(ExceptionText(error));
    }
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

WebController::WebController(const Controls& controls, EditingController& editing,
                             UrlOpener& opener, QObject* parent)
    : QObject(parent), controls_(controls), editing_(editing), opener_(opener) {
    const Controls& u = controls_;
    connect(u.UrlEdit, &QLineEdit::textChanged, this,
            [this] { reportErrors([this] { UrlEditChange(); }); });
    connect(u.GoToButton, &QToolButton::clicked, this,
            [this] { reportErrors([this] { GoToButtonClick(); }); });
    connect(u.Timer3, &QTimer::timeout, this, [this] { reportErrors([this] { Timer3Timer(); }); });
    u.UrlEdit->installEventFilter(this);
    UrlEditChange();
}

WebController::~WebController() = default;

void WebController::ReadTypedUrls(const QString& home, const QString& configHome) {
    registryUrls_.clear();
    ReadRegistryList(settings::kTypedUrlsKey, registryUrls_);
    typedUrlList_ = registryUrls_;
    if (!reader_) {
        reader_ = new BrowserHistoryReader(this);
        connect(reader_, &BrowserHistoryReader::addressesRead, this,
                &WebController::browserAddressesRead);
        reader_->start(home, configHome);
    }
}

void WebController::browserAddressesRead(const QStringList& newestFirst) {
    // The settings key's addresses come first, as they always did; a browser address that
    // is already among them is not offered twice.
    typedUrlList_ = registryUrls_;
    const QSet<QString> known(registryUrls_.cbegin(), registryUrls_.cend());
    for (const QString& url : newestFirst) {
        if (!known.contains(url)) {
            typedUrlList_.append(url);
        }
    }
}

bool WebController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != controls_.UrlEdit) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key->key()) && !key->isAutoRepeat()) {
            enterDownWithCtrl_ = key->modifiers().testFlag(Qt::ControlModifier);
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key held down repeats its press, not its release.
        if (!key->isAutoRepeat()) {
            Qt::KeyboardModifiers shift = key->modifiers();
            // Ctrl+Enter is what the keys were when Enter went down: many let go of Ctrl
            // first.
            if (isEnter(key->key()) && enterDownWithCtrl_) {
                shift.setFlag(Qt::ControlModifier, *enterDownWithCtrl_);
                enterDownWithCtrl_.reset();
            }
            reportErrors([&] { UrlEditKeyUp(key->key(), shift); });
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving the field for another control of the window; the window itself losing
        // the focus is no exit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            reportErrors([this] { UrlEditExit(); });
        }
    }
    return false;
}

void WebController::UrlEditChange() {
    controls_.GoToButton->setEnabled(GoToEnabled(controls_.UrlEdit->text()));
}

void WebController::UrlEditKeyUp(int key, Qt::KeyboardModifiers shift) {
    const Controls& u = controls_;
    if (isEnter(key) && EnterOpens(u.UrlEdit->text())) {
        if (shift.testFlag(Qt::ControlModifier) && u.DataSource1->Live()) {
            TClientDataSet& table = *u.ClientDataSet1;
            table.Edit();
            table.FieldByName(fields::kUrl).SetAsString(WrapHostName(u.UrlEdit->text()));
            table.Post();
        }
        GoToButtonClick();
    }
    const CompletionWait wait =
        CompletionWaitAfterKey(key, u.Timer3->isActive(), u.Timer3->interval());
    if (wait.restart) {
        u.Timer3->start(wait.interval);
    }
}

void WebController::Timer3Timer() {
    const Controls& u = controls_;
    CompleteFromList(u.UrlEdit, typedUrlList_, true, {u.DataSource1, fields::kUrl});
    u.Timer3->stop();
}

void WebController::UrlEditExit() {
    const Controls& u = controls_;
    if (!u.DataSource1->Live() || editing_.MessageIsBlank()) {
        return;
    }
    TClientDataSet& table = *u.ClientDataSet1;
    if (table.FieldByName(fields::kUrl).AsString().isEmpty()) {
        table.Edit();
        table.FieldByName(fields::kUrl).SetAsString(QStringLiteral("http://"));
        table.Post();
    }
}

void WebController::GoToButtonClick() {
    // The address as it is shown and stored, whatever its length.
    const AddressToOpen address = OpenableAddress(controls_.UrlEdit->text());
    if (!address.refusedScheme.isEmpty()) {
        ShowError(RefusedSchemeText(address.refusedScheme));
        return;
    }
    if (address.url.isValid()) {
        // As before, an address the desktop cannot open gives no message.
        opener_.OpenUrl(address.url);
    }
}

}  // namespace pinleaf
