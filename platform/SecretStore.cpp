// libsecret's headers come first: GLib names a structure member "signals", which Qt defines
// as a keyword.
#include <libsecret/secret.h>

#include "SecretStore.h"

#include <cstdio>

namespace pinleaf {

namespace {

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

void reportOnce(GError* error) {
    static bool told = false;
    if (!told) {
        told = true;
        std::fprintf(stderr,
                     "pinleaf: the desktop's secret store cannot be reached (%s); mail "
                     "passwords are kept for this run only.\n",
                     error ? error->message : "unknown error");
    }
}

}  // namespace

std::optional<QString> DesktopSecretStore::Lookup(const SecretKey& key) {
    if (auto kept = session_.Lookup(key))
        return kept;
    if (!available_)
        return std::nullopt;
    const QByteArray host = key.host.trimmed().toLower().toUtf8();
    const QByteArray user = key.user.toUtf8();
    GError* error = nullptr;
    gchar* password =
        secret_password_lookup_sync(schema(), nullptr, &error, "host", host.constData(), "port",
                                    key.port, "user", user.constData(), nullptr);
    if (error) {
        available_ = false;
        reportOnce(error);
        g_error_free(error);
        return std::nullopt;
    }
    if (!password)
        return std::nullopt;
    const QString result = QString::fromUtf8(password);
    secret_password_free(password);
    return result;
}

bool DesktopSecretStore::Store(const SecretKey& key, const QString& password) {
    if (available_) {
        const QByteArray host = key.host.trimmed().toLower().toUtf8();
        const QByteArray user = key.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        const QByteArray label = QStringLiteral("Pinleaf: mail server %1 (%2)")
                                     .arg(key.host.trimmed(), key.user)
                                     .toUtf8();
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(), nullptr,
            &error, "host", host.constData(), "port", key.port, "user", user.constData(), nullptr);
        if (stored && !error)
            return true;
        if (error) {
            available_ = false;
            reportOnce(error);
            g_error_free(error);
        }
    }
    session_.Store(key, password);
    return false;
}

}  // namespace pinleaf
