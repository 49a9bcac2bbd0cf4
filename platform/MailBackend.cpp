#include "MailBackend.h"

#include "InstalledFiles.h"

#include <QHash>
#include <QLibrary>

namespace pinleaf {

namespace {

using SmtpClientMaker = SmtpClient* (*)();
using SecretStoreMaker = SecretStore* (*)();

struct Module {
    SmtpClientMaker makeClient = nullptr;
    SecretStoreMaker makeStore = nullptr;
    QString problem;  // why it could not be loaded; "" when it was
};

// Loaded once per file and kept for the run: the objects it made must not outlive its code.
const Module& moduleAt(const QString& path) {
    static QHash<QString, Module> modules;
    const auto known = modules.constFind(path);
    if (known != modules.constEnd()) {
        return *known;
    }
    Module module;
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (library.load()) {
        module.makeClient = reinterpret_cast<SmtpClientMaker>(library.resolve(kMakeSmtpClient));
        module.makeStore = reinterpret_cast<SecretStoreMaker>(library.resolve(kMakeSecretStore));
    }
    if (!module.makeClient || !module.makeStore) {
        // QLibrary has no words for a missing function: "Unknown error".
        module.problem = library.isLoaded()
                             ? QStringLiteral("%1 has no function %2")
                                   .arg(path, QLatin1String(module.makeClient ? kMakeSecretStore
                                                                              : kMakeSmtpClient))
                             : library.errorString();
        module.makeClient = nullptr;
        module.makeStore = nullptr;
    }
    return *modules.insert(path, module);
}

// Stands in for the client when the module is missing: every Connect says why.
class UnavailableSmtpClient : public SmtpClient {
  public:
    explicit UnavailableSmtpClient(QString problem) : problem_(std::move(problem)) {}
    bool Connected() const override { return false; }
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
    const Module& module = moduleAt(modulePath);
    if (!module.makeClient) {
        return std::make_unique<UnavailableSmtpClient>(module.problem);
    }
    return std::unique_ptr<SmtpClient>(module.makeClient());
}

std::unique_ptr<SecretStore> MakeSecretStore(const QString& modulePath) {
    const Module& module = moduleAt(modulePath);
    if (!module.makeStore) {
        return std::make_unique<MemorySecretStore>();
    }
    return std::unique_ptr<SecretStore>(module.makeStore());
}

std::unique_ptr<SmtpClient> MakeSmtpClient() {
    return MakeSmtpClient(installedModule(QLatin1String(kMailModuleName)));
}

std::unique_ptr<SecretStore> MakeSecretStore() {
    return MakeSecretStore(installedModule(QLatin1String(kMailModuleName)));
}

}  // namespace pinleaf
