#include "PrintBackend.h"

#include "InstalledFiles.h"
#include "Module.h"

namespace pinleaf {

namespace {

using LinePrinterMaker = LinePrinter* (*)(const QString* pdfPath);

// Stands in for the printer of the module until the first Open loads it; then hands every
// call on to it.
class ModuleLinePrinter : public LinePrinter {
  public:
    ModuleLinePrinter(QString modulePath, QString pdfPath)
        : modulePath_(std::move(modulePath)), pdfPath_(std::move(pdfPath)) {}

    void Open(const QString& title) override {
        if (!printer_) {
            // loadModule gives the same answer for the same path, so once the module has failed,
            // each later Open fails again with the same reason.
            const LoadedModule module = loadModule(modulePath_, {kMakeLinePrinter});
            if (!module.usable()) {
                throw PrinterError(
                    QStringLiteral("Printing is not available: Pinleaf's print module could not "
                                   "be loaded (%1).")
                        .arg(module.problem));
            }
            // The maker receives a pointer to pdfPath_, which is empty for the default printer. A
            // font set before the first Open was only kept, so it is handed on here and the new
            // printer starts with it.
            printer_.reset(reinterpret_cast<LinePrinterMaker>(module.functions[0])(&pdfPath_));
            printer_->SetFont(font_);
        }
        printer_->Open(title);
    }

    void SetFont(const QFont& font) override {
        font_ = font;
        if (printer_) {
            printer_->SetFont(font);
        }
    }

    void Write(const QString& text) override { job().Write(text); }
    void Flush() override { job().Flush(); }
    void WriteLine(const QString& text = QString()) override { job().WriteLine(text); }

    void Close() override {
        if (printer_) {
            printer_->Close();
        }
    }

    void Abort() noexcept override {
        if (printer_) {
            printer_->Abort();
        }
    }

  private:
    // The printer of an open job: before the first Open there is none.
    LinePrinter& job() {
        if (!printer_) {
            throw PrinterError(QStringLiteral("No print job is open."));
        }
        return *printer_;
    }

    QString modulePath_;
    QString pdfPath_;
    QFont font_;
    std::unique_ptr<LinePrinter> printer_;
};

}  // namespace

std::unique_ptr<LinePrinter> MakeLinePrinter(const QString& modulePath, const QString& pdfPath) {
    return std::make_unique<ModuleLinePrinter>(modulePath, pdfPath);
}

std::unique_ptr<LinePrinter> MakeLinePrinter() {
    return MakeLinePrinter(installedModule(QLatin1String(kPrintModuleName)));
}

}  // namespace pinleaf
