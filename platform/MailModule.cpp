// The mail module's two makers (MailBackend.h): the libcurl client and the desktop's
// password store.

#include "MailBackend.h"

extern "C" Q_DECL_EXPORT pinleaf::SmtpClient* pinleaf_make_smtp_client() {
    return new pinleaf::CurlSmtpClient;
}

extern "C" Q_DECL_EXPORT pinleaf::SecretStore* pinleaf_make_secret_store() {
    return new pinleaf::DesktopSecretStore;
}
