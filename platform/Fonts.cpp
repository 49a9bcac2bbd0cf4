#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace pinleaf {

namespace {

const QString kTahoma = QStringLiteral("Tahoma");

bool loadOnce() {
    if (QFontDatabase::hasFamily(kTahoma)) {
        return true;
    }
    // Only the regular face. Wine's bold face (tahomabd.ttf) draws its strokes no heavier than
    // the regular one, so that bold captions would read as regular; without it the bold
    // Tahoma is drawn from the regular face, made heavier.
    const QString path = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
}

}  // namespace

bool LoadSkinFonts() {
    static const bool available = loadOnce();
    return available;
}

QFont SkinFont(int pointSize, bool bold) {
    LoadSkinFonts();
    QFont font(kTahoma);
    // Liberation Sans keeps close to Tahoma's width; DejaVu Sans is on every Debian desktop.
    font.setFamilies({kTahoma, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

}  // namespace pinleaf
