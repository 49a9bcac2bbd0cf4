/*
 * Sends every error text to one handler that can be replaced. By default the text goes to standard
 * error and, when the running application is a QApplication, also to a critical message box.
 */
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace pinleaf {

namespace {

void defaultHandler(const QString& text) {
    std::fprintf(stderr, "Pinleaf: %s\n", qPrintable(text));
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(nullptr, QStringLiteral("Pinleaf"), text);
    }
}

ErrorHandler& handler() {
    static ErrorHandler h = defaultHandler;
    return h;
}

}  // namespace

void ShowError(const QString& text) {
    handler()(text);
}

QString ExceptionText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

ErrorHandler setErrorHandler(ErrorHandler h) {
    ErrorHandler previous = handler();
    // An empty handler brings back the default, so ShowError never calls an empty one.
    handler() = h ? std::move(h) : ErrorHandler(defaultHandler);
    return previous;
}

}  // namespace pinleaf
