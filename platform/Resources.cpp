#include "Resources.h"

#include "Fonts.h"
#include "XdgFolders.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOption>

#include <cstring>

static void initResources() {
    static bool done = false;
    if (!done) {
        // The resource files live in a static library: name them, so the linker keeps them.
        Q_INIT_RESOURCE(skin);
        Q_INIT_RESOURCE(icons);
        done = true;
    }
}

namespace pinleaf {

namespace {

// The sizes an icon may be drawn in, largest first.
constexpr int kIconSizes[] = {256, 128, 64, 48, 32, 24, 16};

QString exactPath(const QString& name) {
    for (const char* folder : {":/skin/", ":/icons/"}) {
        for (const char* ext : {".svg", ".png"}) {
            const QString path = QLatin1String(folder) + name + QLatin1String(ext);
            if (QFile::exists(path)) {
                return path;
            }
        }
    }
    return QString();
}

// Drawings are read by Qt's image plugin for SVG, which brings in Qt's SVG library only when a
// picture is not in the cache: a start with every picture cached does without it.
QPixmap drawSvg(const QString& path, QSize size) {
    // Lettering in the pictures is drawn in the skin's font.
    LoadSkinFonts();
    QImageReader reader(path, "svg");
    const QSize target = size.isValid() ? size : reader.size();
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        return QPixmap();
    }
    return QPixmap::fromImage(std::move(image));
}

// Drawn pictures are kept in the user's cache folder as their pixels, so that the next start
// reads them instead of drawing them again. A picture is found by what it was drawn from (the
// drawing's bytes, the size, whether the skin's font was there, the Qt version): a changed
// drawing is drawn anew. A missing, damaged or unwritable cache only costs the drawing.
constexpr char kPixelsMagic[8] = {'P', 'L', 'P', 'I', 'X', 'E', 'L', '1'};

}  // namespace

QString PictureCacheFolder() {
    return xdg::cacheHome() + QStringLiteral("/pinleaf/pictures");
}

namespace {

// The digest of the drawing at `path`, read once per run; empty when it cannot be read.
QByteArray digestOfPath(const QString& path) {
    static QHash<QString, QByteArray> digests;
    const auto known = digests.constFind(path);
    if (known != digests.constEnd()) {
        return *known;
    }
    QFile drawing(path);
    const QByteArray digest =
        drawing.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(drawing.readAll(), QCryptographicHash::Sha1)
            : QByteArray();
    digests.insert(path, digest);
    return digest;
}

QString cachedPicturePath(const QString& path, QSize size) {
    const QByteArray drawing = digestOfPath(path);
    if (drawing.isEmpty()) {
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(drawing);
    hash.addData(QStringLiteral("|%1x%2|%3|%4")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(LoadSkinFonts())
                     .arg(QLatin1String(qVersion()))
                     .toUtf8());
    return PictureCacheFolder() + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) +
           QStringLiteral(".pixels");
}

QPixmap readCachedPicture(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return QPixmap();
    }
    const QByteArray bytes = in.readAll();
    constexpr qsizetype header = sizeof(kPixelsMagic) + 2 * sizeof(qint32);
    if (bytes.size() < header || !bytes.startsWith(QByteArray(kPixelsMagic, 8))) {
        return QPixmap();
    }
    qint32 width = 0;
    qint32 height = 0;
    std::memcpy(&width, bytes.constData() + 8, sizeof width);
    std::memcpy(&height, bytes.constData() + 12, sizeof height);
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        bytes.size() != header + qsizetype(width) * height * 4) {
        return QPixmap();
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y), bytes.constData() + header + qsizetype(y) * width * 4,
                    size_t(width) * 4);
    }
    return QPixmap::fromImage(std::move(image));
}

void writeCachedPicture(const QString& file, const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || !QDir().mkpath(QFileInfo(file).path())) {
        return;
    }
    QByteArray bytes(kPixelsMagic, 8);
    const qint32 width = image.width();
    const qint32 height = image.height();
    bytes.append(reinterpret_cast<const char*>(&width), sizeof width);
    bytes.append(reinterpret_cast<const char*>(&height), sizeof height);
    for (int y = 0; y < height; ++y) {
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(width) * 4);
    }
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) {
        out.commit();
    }
}

QHash<QString, QPixmap>& drawnPictures() {
    static QHash<QString, QPixmap> drawn;
    return drawn;
}

QPixmap renderPath(const QString& path, QSize size) {
    if (!path.endsWith(QLatin1String(".svg"))) {
        QPixmap pixmap(path);
        return size.isValid() ? pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              : pixmap;
    }
    // Each picture is drawn once per run; windows made again share it.
    QHash<QString, QPixmap>& drawn = drawnPictures();
    const QString key = path + QStringLiteral("@%1x%2").arg(size.width()).arg(size.height());
    const auto known = drawn.constFind(key);
    if (known != drawn.constEnd()) {
        return *known;
    }
    const QString cached = cachedPicturePath(path, size);
    QPixmap pixmap = cached.isEmpty() ? QPixmap() : readCachedPicture(cached);
    if (pixmap.isNull()) {
        pixmap = drawSvg(path, size);
        if (!cached.isEmpty()) {
            writeCachedPicture(cached, pixmap);
        }
    }
    drawn.insert(key, pixmap);
    return pixmap;
}

// An icon drawn from a drawing at each size asked for, through the picture cache.
class DrawingIconEngine : public QIconEngine {
  public:
    explicit DrawingIconEngine(const QString& path) : path_(path) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty()) {
            return QPixmap();
        }
        QPixmap drawn = renderPath(path_, size);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (mode == QIcon::Normal || drawn.isNull() || !app) {
            return drawn;
        }
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return app->style()->generatedIconPixmap(mode, drawn, &option);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    // A drawing fits any size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new DrawingIconEngine(path_); }
    QString key() const override { return QStringLiteral("pinleaf-drawing"); }

  private:
    QString path_;
};

}  // namespace

QString ResourcePath(const QString& name) {
    initResources();
    const QString path = exactPath(name);
    if (!path.isEmpty()) {
        return path;
    }
    for (int size : kIconSizes) {
        const QString sized = exactPath(name + QLatin1Char('-') + QString::number(size));
        if (!sized.isEmpty()) {
            return sized;
        }
    }
    return QString();
}

QPixmap LoadBitmap(const QString& name, QSize size) {
    const QString path = ResourcePath(name);
    return path.isEmpty() ? QPixmap() : renderPath(path, size);
}

QIcon LoadIcon(const QString& name) {
    initResources();
    const QString path = exactPath(name);
    if (path.endsWith(QLatin1String(".svg"))) {
        return QIcon(new DrawingIconEngine(path));
    }
    if (!path.isEmpty()) {
        return QIcon(path);
    }
    // Each drawn size goes in as it is, so that a small icon is the small drawing and not the
    // large one scaled down.
    QIcon icon;
    for (int size : kIconSizes) {
        const QString sized = exactPath(name + QLatin1Char('-') + QString::number(size));
        if (!sized.isEmpty()) {
            icon.addPixmap(renderPath(sized, QSize(size, size)));
        }
    }
    return icon;
}

QList<QPixmap> LoadFrames(const QString& name, QSize size) {
    initResources();
    QList<QPixmap> frames;
    for (int number = 1;; ++number) {
        const QString path = exactPath(name + QLatin1Char('_') + QString::number(number));
        if (path.isEmpty()) {
            return frames;
        }
        frames.append(renderPath(path, size));
    }
}

QByteArray DrawingDigest(const QString& name) {
    const QString path = ResourcePath(name);
    return path.isEmpty() ? QByteArray() : digestOfPath(path);
}

void ForgetDrawnPicturesForTesting() {
    drawnPictures().clear();
}

}  // namespace pinleaf
