#pragma once
// An opener that records the addresses it is given instead of starting a browser.

#include "UrlOpener.h"

#include <QList>

namespace pinleaf::test {

class RecordingUrlOpener : public UrlOpener {
  public:
    QList<QUrl> opened;
    bool result = true;

    bool OpenUrl(const QUrl& url) override {
        opened << url;
        return result;
    }
};

}  // namespace pinleaf::test
