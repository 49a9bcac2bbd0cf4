#include "MailBackend.h"

#include "InstalledFiles.h"
#include "Module.h"

namespace pinleaf {

namespace {

using SmtpClientMaker = SmtpClient* (*)();
using SecretStoreMaker = SecretStore* (*)();

// The module with its two makers: the client's, then the password store's.
LoadedModule mailModule(const QString& path) {
    return loadModule(path, {kMakeSmtpClient, kMakeSecretStore});
}

// Stands in for the client when the module is missing: every Connect says why.
class UnavailableSmtpClient : public SmtpClient {
  public:
    explicit UnavailableSmtpClient(QString problem) : problem_(std::move(problem)) {}
    bool Connected() const override { return false; }
    // It reports only when events_ is set; the other calls do nothing because this client never
    // connects.
    void Connect() override {
        if (events_) {
            events_->OnError(
                QStringLiteral("E-mail cannot be sent: Pinleaf's mail module could not be "
                               "loaded (%1).")
                    .arg(problem_));
        }
    }
    void SendMail(const MailMessage&) override {}
    void Disconnect() override {}
    void Abort() override {}

  private:
    QString problem_;
};

}  // namespace

std::unique_ptr<SmtpClient> MakeSmtpClient(const QString& modulePath) {
    const LoadedModule module = mailModule(modulePath);
    if (!module.usable()) {
        return std::make_unique<UnavailableSmtpClient>(module.problem);
    }
    // The maker returns a new object, and the unique_ptr takes ownership of it.
    return std::unique_ptr<SmtpClient>(reinterpret_cast<SmtpClientMaker>(module.functions[0])());
}

std::unique_ptr<SecretStore> MakeSecretStore(const QString& modulePath) {
    const LoadedModule module = mailModule(modulePath);
    if (!module.usable()) {
        return std::make_unique<MemorySecretStore>();
    }
    return std::unique_ptr<SecretStore>(reinterpret_cast<SecretStoreMaker>(module.functions[1])());
}

std::unique_ptr<SmtpClient> MakeSmtpClient() {
    return MakeSmtpClient(installedModule(QLatin1String(kMailModuleName)));
}

std::unique_ptr<SecretStore> MakeSecretStore() {
    return MakeSecretStore(installedModule(QLatin1String(kMailModuleName)));
}

}  // namespace pinleaf
