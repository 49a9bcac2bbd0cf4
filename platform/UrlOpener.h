#pragma once
// Opening a web address in the desktop's web browser (or mail program, for mailto:).
//
//     DesktopUrlOpener opener;
//     opener.OpenUrl(QUrl(QStringLiteral("https://example.org/")));
//
// Which addresses may be opened at all is the caller's rule; an opener hands on what it is
// given.

#include <QUrl>

namespace pinleaf {

class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Hands `url` to the desktop. Returns whether the desktop took it; it does not wait for
    // the browser.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The real one: QDesktopServices::openUrl (xdg-open or the desktop portal on Linux).
class DesktopUrlOpener : public UrlOpener {
  public:
    bool OpenUrl(const QUrl& url) override;
};

}  // namespace pinleaf
