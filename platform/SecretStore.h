#pragma once
// Where the passwords of mail servers are kept: the desktop's secret store (the Secret
// Service of GNOME Keyring, KWallet and others, reached over D-Bus through libsecret), never
// the settings file.
//
//     DesktopSecretStore store;
//     const SecretKey key{"mail.example.org", 587, "ann"};
//     if (auto password = store.Lookup(key)) ...
//     store.Store(key, typed);   // false: kept for this run only
//
// Where no secret service answers (no D-Bus session, a bare X server), the desktop store
// keeps passwords in memory for the run, so sending still works; nothing is written to disk.

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace pinleaf {

// A password is kept for one user name on one mail server.
struct SecretKey {
    QString host;
    int port = 0;
    QString user;
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The password kept for `key`; nullopt when none is kept.
    virtual std::optional<QString> Lookup(const SecretKey& key) = 0;
    // Keeps `password` for `key` in place of any older one. Returns false when it is kept
    // for this run only.
    virtual bool Store(const SecretKey& key, const QString& password) = 0;
    // Once, after the store stopped answering: a sentence for the user saying that passwords
    // are kept for this run only. nullopt otherwise, and after it was taken.
    virtual std::optional<QString> TakeNotice() { return std::nullopt; }
    // Ends a Lookup or Store that waits for the store now (the sending is being cancelled):
    // it returns as if the store had not answered.
    virtual void AbortWaiting() {}
};

// Passwords in memory, for the run (and the tests' stand-in for the desktop's store).
class MemorySecretStore : public SecretStore {
  public:
    std::optional<QString> Lookup(const SecretKey& key) override {
        const auto it = passwords_.constFind(name(key));
        if (it == passwords_.constEnd())
            return std::nullopt;
        return *it;
    }
    bool Store(const SecretKey& key, const QString& password) override {
        passwords_.insert(name(key), password);
        return false;
    }

  private:
    static QString name(const SecretKey& key) {
        // Host names are not case-sensitive; user names may be.
        return key.host.trimmed().toLower() + u'\n' + QString::number(key.port) + u'\n' + key.user;
    }
    QHash<QString, QString> passwords_;
};

// The desktop's secret store through libsecret (in the mail module, MailBackend.h), under the
// schema "io.github.corvane.Pinleaf.MailServer" with the attributes host, port and user. After the
// first call the service does not answer, the store keeps passwords in memory for the run.
//
// Each call to the service runs on a thread of its own: a locked, slow or dead keyring (or a
// session bus that never answers) cannot freeze the window. The caller's thread goes on
// handling events while it waits, at most TimeoutMs; a call that does not end by then is left
// to itself, the service is not called again in this run, and TakeNotice() tells the user.
class DesktopSecretStore : public SecretStore {
  public:
    std::optional<QString> Lookup(const SecretKey& key) override;
    bool Store(const SecretKey& key, const QString& password) override;
    std::optional<QString> TakeNotice() override;
    void AbortWaiting() override { abortWaiting_ = true; }
    // Whether the secret service answered so far (true until a call fails to reach it).
    bool Available() const { return available_; }
    int TimeoutMs = 10000;

  private:
    bool available_ = true;
    std::optional<QString> notice_;
    std::atomic<bool> abortWaiting_{false};
    MemorySecretStore session_;
};

}  // namespace pinleaf
