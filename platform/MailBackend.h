#pragma once
// The mail client (libcurl) and the desktop's password store (libsecret) live in a module of
// their own, pinleaf-mail.so, loaded at the first use: the program starts without loading
// either library (with theirs: TLS, Kerberos, LDAP, GLib's D-Bus). The module lies beside the
// program in the build folder and in ../lib/pinleaf/ from it when installed.
//
// When the module cannot be loaded, the client says why at its first Connect (through
// OnError) and passwords are kept in memory for the run.

#include "SecretStore.h"
#include "SmtpClient.h"

#include <QString>

#include <memory>

namespace pinleaf {

std::unique_ptr<SmtpClient> MakeSmtpClient();
std::unique_ptr<SecretStore> MakeSecretStore();
// The same from the module file at `modulePath` (tests).
std::unique_ptr<SmtpClient> MakeSmtpClient(const QString& modulePath);
std::unique_ptr<SecretStore> MakeSecretStore(const QString& modulePath);

// The module's file name and the names of its two makers.
inline constexpr char kMailModuleName[] = "pinleaf-mail.so";
inline constexpr char kMakeSmtpClient[] = "pinleaf_make_smtp_client";
inline constexpr char kMakeSecretStore[] = "pinleaf_make_secret_store";

}  // namespace pinleaf
