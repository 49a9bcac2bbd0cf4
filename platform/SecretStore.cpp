// libsecret's headers come first: GLib names a structure member "signals", which Qt defines
// as a keyword.
#include <libsecret/secret.h>

#include "SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace pinleaf {

namespace {

// Every lookup and store uses this one schema: items match on host, port and user, and the
// attribute list ends with an entry whose name is null.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "io.github.corvane.Pinleaf.MailServer",
        SECRET_SCHEMA_NONE,
        {
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

// Only the first failure of the run reaches stderr, with its reason; later ones are silent.
void reportOnce(const char* reason) {
    static bool told = false;
    if (!told) {
        told = true;
        std::fprintf(stderr,
                     "pinleaf: the desktop's secret store cannot be reached (%s); mail "
                     "passwords are kept for this run only.\n",
                     reason);
    }
}

// What one call to the service left: its result or its error.
struct Outcome {
    // ok means the service answered without an error, and found means it also held a password. An
    // answer with ok set and no password is not a failure.
    bool ok = false;
    bool found = false;
    QString password;
    QString error;
};

// Runs `call` on a thread of its own and waits for it at most `timeoutMs`, handling this
// thread's events meanwhile; nullopt when it did not end in time or `abort` was set. The
// thread of a call that does not end is left to itself, holding all it uses.
std::optional<Outcome> callOffThisThread(std::function<Outcome()> call, int timeoutMs,
                                         const std::atomic<bool>& abort) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Outcome> outcome;
    };
    // The state is held by shared pointer, so a thread that ends after the wait has given up still
    // writes into memory it shares.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        Outcome o = call();
        std::lock_guard lock(shared->mutex);
        shared->outcome = std::move(o);
        shared->done.notify_all();
    }).detach();
    QElapsedTimer waited;
    waited.start();
    while (true) {
        {
            std::unique_lock lock(shared->mutex);
            // Each turn waits up to 10 ms for the result, then checks abort and the clock, then
            // handles events for at most 20 ms. A result that has arrived wins over abort and
            // timeout.
            if (shared->done.wait_for(lock, std::chrono::milliseconds(10),
                                      [&] { return shared->outcome.has_value(); }))
                return shared->outcome;
        }
        if (abort || waited.elapsed() >= timeoutMs)
            return std::nullopt;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

const QString kNotAnswering = QStringLiteral(
    "The desktop\u2019s password store did not answer.\rYour mail password is kept until "
    "Pinleaf ends.");

}  // namespace

std::optional<QString> DesktopSecretStore::Lookup(const SecretKey& key) {
    // A password that session_ returns for the key is used without asking the desktop store.
    if (auto kept = session_.Lookup(key))
        return kept;
    // While available_ is off, the desktop store is not asked.
    if (!available_)
        return std::nullopt;
    // A flag left set by an earlier wait would otherwise end this one at once.
    abortWaiting_ = false;
    // Lookup and Store both trim and lowercase the host, so " Mail.Example.org " finds the item
    // stored under "mail.example.org". The two must stay alike.
    const QByteArray host = key.host.trimmed().toLower().toUtf8();
    const QByteArray user = key.user.toUtf8();
    const int port = key.port;
    const std::optional<Outcome> outcome = callOffThisThread(
        [host, user, port] {
            Outcome o;
            GError* error = nullptr;
            gchar* password =
                secret_password_lookup_sync(schema(), nullptr, &error, "host", host.constData(),
                                            "port", port, "user", user.constData(), nullptr);
            if (error) {
                o.error = QString::fromUtf8(error->message);
                g_error_free(error);
                return o;
            }
            o.ok = true;
            if (password) {
                o.found = true;
                o.password = QString::fromUtf8(password);
                secret_password_free(password);
            }
            return o;
        },
        TimeoutMs, abortWaiting_);
    // No answer in time turns the desktop store off. The notice for the user is kept only when the
    // wait was not aborted.
    if (!outcome) {
        available_ = false;
        if (!abortWaiting_) {
            notice_ = kNotAnswering;
            reportOnce("it did not answer in time");
        }
        return std::nullopt;
    }
    if (!outcome->ok) {
        available_ = false;
        reportOnce(outcome->error.toLocal8Bit().constData());
        return std::nullopt;
    }
    // A clean answer with no password leaves the desktop store on.
    if (!outcome->found)
        return std::nullopt;
    return outcome->password;
}

bool DesktopSecretStore::Store(const SecretKey& key, const QString& password) {
    if (available_) {
        abortWaiting_ = false;
        const QByteArray host = key.host.trimmed().toLower().toUtf8();
        const QByteArray user = key.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        const QByteArray label = QStringLiteral("Pinleaf: mail server %1 (%2)")
                                     .arg(key.host.trimmed(), key.user)
                                     .toUtf8();
        const int port = key.port;
        const std::optional<Outcome> outcome = callOffThisThread(
            [host, user, secret, label, port] {
                Outcome o;
                GError* error = nullptr;
                const gboolean stored = secret_password_store_sync(
                    schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
                    nullptr, &error, "host", host.constData(), "port", port, "user",
                    user.constData(), nullptr);
                if (error) {
                    o.error = QString::fromUtf8(error->message);
                    g_error_free(error);
                }
                // Success needs both a true result and no error message.
                o.ok = stored && o.error.isEmpty();
                return o;
            },
            TimeoutMs, abortWaiting_);
        if (outcome && outcome->ok)
            return true;
        if (!outcome) {
            available_ = false;
            if (!abortWaiting_) {
                notice_ = kNotAnswering;
                reportOnce("it did not answer in time");
            }
        } else if (!outcome->error.isEmpty()) {
            // A false result without an error message leaves the desktop store on, though the
            // password still goes to session_ below.
            available_ = false;
            reportOnce(outcome->error.toLocal8Bit().constData());
        }
    }
    // Every failure path ends here: session_ keeps the password instead, and false tells the
    // caller that it did not reach the desktop store.
    session_.Store(key, password);
    return false;
}

std::optional<QString> DesktopSecretStore::TakeNotice() {
    // Hands the notice over and clears it, so each notice is given out once.
    return std::exchange(notice_, std::nullopt);
}

}  // namespace pinleaf
