/*
 * Ordering of text by code point, decoding stored bytes back into text, and sort keys from loose
 * values that compare against keys read from packed blocks.
 */
#include "RowCodec.h"

#include <QStringDecoder>

namespace pinleaf::dataset {

int compareText(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        int x = pa[i].unicode();
        int y = pb[i].unicode();
        if (x != y) {
            // Plain order can only be wrong when both units are at least U+D800. Surrogates move
            // to F800..FFFF and U+E000..U+FFFF to D800..F7FF: U+E000 against U+D83D becomes D800
            // against F83D.
            if (x >= 0xD800 && y >= 0xD800) {
                // Move the surrogates above U+E000..U+FFFF.
                x = x >= 0xE000 ? x - 0x800 : x + 0x2000;
                y = y >= 0xE000 ? y - 0x800 : y + 0x2000;
            }
            return x < y ? -1 : 1;
        }
    }
    // A prefix sorts before the longer text.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString fromUtf8(QByteArrayView bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

QString fromUtf16Bytes(const char* bytes, qsizetype size) {
    // Units are copied unchanged, so a lone surrogate survives.
    QString text(size / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, std::size_t(size));
    return text;
}

Key keyOf(const FieldValue& value, QByteArray& utf8) {
    Key key;
    if (const int* n = std::get_if<int>(&value)) {
        key.kind = Key::Kind::Number;
        key.number = *n;
    } else if (const bool* b = std::get_if<bool>(&value)) {
        key.kind = Key::Kind::Number;
        key.number = *b ? 1 : 0;
    } else if (const QDate* d = std::get_if<QDate>(&value)) {
        // An invalid date stays a null key.
        if (d->isValid()) {
            key.kind = Key::Kind::Number;
            key.number = d->toJulianDay();
        }
    } else if (const QString* text = std::get_if<QString>(&value)) {
        key.kind = Key::Kind::Text;
        // The key points into `utf8` or into the text's own storage, so both must outlive it.
        if (text->isValidUtf16()) {
            utf8 = text->toUtf8();
            key.bytes = utf8.constData();
            key.size = utf8.size();
        } else {
            key.utf16 = true;
            key.bytes = reinterpret_cast<const char*>(text->constData());
            key.size = text->size() * qsizetype(sizeof(QChar));
        }
    }
    return key;
}

}  // namespace pinleaf::dataset
