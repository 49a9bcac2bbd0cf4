#include "AddressRules.h"

#include <QRegularExpression>

namespace pinleaf {

bool GoToEnabled(const QString& text) {
    return text.size() >= 3;
}

bool EnterOpens(const QString& text) {
    return text.size() > 2;
}

QString WrapHostName(const QString& text) {
    return QStringLiteral("www.") + text + QStringLiteral(".com");
}

CompletionWait CompletionWaitAfterKey(int key, bool running, int currentInterval) {
    const int interval = key == Qt::Key_Backspace || key == Qt::Key_Delete ? 3000 : 1500;
    return {interval, !running || interval != currentInterval};
}

namespace {

bool openable(const QString& scheme) {
    for (const char* s : kOpenableSchemes) {
        if (scheme == QLatin1String(s)) {
            return true;
        }
    }
    return false;
}

// The scheme the text begins with, lower case, or "" when it has none. "host:8080" is a host
// with a port, not the scheme "host".
QString schemeOf(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression port(QStringLiteral("^[0-9]+([/?#].*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = scheme.match(text);
    if (!m.hasMatch() || port.match(m.captured(2)).hasMatch()) {
        return QString();
    }
    return m.captured(1).toLower();
}

}  // namespace

AddressToOpen OpenableAddress(const QString& text) {
    const QString address = text.trimmed();
    if (address.isEmpty()) {
        return {};
    }
    QString scheme = schemeOf(address);
    QUrl url;
    if (scheme.isEmpty()) {
        scheme = QStringLiteral("http");
        url = QUrl(QStringLiteral("http://") + address, QUrl::TolerantMode);
    } else if (!openable(scheme)) {
        return {QUrl(), scheme};
    } else {
        url = QUrl(address, QUrl::TolerantMode);
    }
    if (!url.isValid() || url.scheme() != scheme) {
        return {};
    }
    if (scheme == QLatin1String("mailto") ? url.path().isEmpty() : url.host().isEmpty()) {
        return {};
    }
    return {url, QString()};
}

QString RefusedSchemeText(const QString& scheme) {
    return QStringLiteral(
               "The web address was not opened: Pinleaf opens no \u2018%1:\u2019 "
               "addresses.\rOnly http, https, ftp and mailto addresses are opened.")
        .arg(scheme);
}

}  // namespace pinleaf
