/*
 * Hands web addresses straight to Qt's desktop services.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

namespace pinleaf {

bool DesktopUrlOpener::OpenUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace pinleaf
