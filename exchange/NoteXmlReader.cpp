// Gnote's and Tomboy's notes: one XML file per note.
//
//   <note version="0.3" xmlns="http://beatniksoftware.com/tomboy" ...>
//     <title>Shopping</title>
//     <text xml:space="preserve"><note-content version="0.1">Shopping
//
//   Milk, <bold>bread</bold></note-content></text>
//     <last-change-date>2026-12-13T08:01:02.1234560+01:00</last-change-date>
//     <create-date>...</create-date>
//     <x>120</x><y>80</y> <open-on-startup>True</open-on-startup>
//   </note>
//
// The text is the note-content without its markup (bold, lists, links...); its first line
// repeats the title and is left out.

#include "Readers.h"

#include <QXmlStreamReader>

namespace pinleaf::exchange {

namespace {

// The text of the element the reader stands on, markup dropped, list items on lines of their
// own as the programs show them.
QString plainContent(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += xml.text();
                break;
            default:
                break;
        }
    }
    return text;
}

}  // namespace

bool parseNoteXml(const QByteArray& bytes, SourceNote* note, QString* reason) {
    QXmlStreamReader xml(bytes);
    SourceNote result;
    bool isNote = false;
    QString title;
    bool hasTitle = false;
    QString content;
    QDateTime created;
    QDateTime changed;
    int x = 0;
    int y = 0;
    bool hasX = false;
    bool hasY = false;
    bool open = false;
    bool isTemplate = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringView name = xml.name();
        if (!isNote) {
            if (name != QLatin1String("note")) {
                *reason = QStringLiteral("it is not a Gnote or Tomboy note");
                return false;
            }
            isNote = true;
            continue;
        }
        bool ok = false;
        if (name == QLatin1String("title")) {
            title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            hasTitle = true;
        } else if (name == QLatin1String("note-content")) {
            content = plainContent(xml);
        } else if (name == QLatin1String("create-date")) {
            created = parseIsoDateTime(xml.readElementText());
        } else if (name == QLatin1String("last-change-date")) {
            changed = parseIsoDateTime(xml.readElementText());
        } else if (name == QLatin1String("x")) {
            x = xml.readElementText().trimmed().toInt(&ok);
            hasX = ok;
        } else if (name == QLatin1String("y")) {
            y = xml.readElementText().trimmed().toInt(&ok);
            hasY = ok;
        } else if (name == QLatin1String("tag")) {
            isTemplate =
                isTemplate || xml.readElementText().trimmed() == QLatin1String("system:template");
        } else if (name == QLatin1String("open-on-startup")) {
            open = xml.readElementText().trimmed().compare(QLatin1String("true"),
                                                           Qt::CaseInsensitive) == 0;
        }
    }
    if (xml.hasError()) {
        *reason = QStringLiteral("it is not valid XML (line %1: %2)")
                      .arg(xml.lineNumber())
                      .arg(xml.errorString());
        return false;
    }
    if (!isNote) {
        *reason = QStringLiteral("it is not a Gnote or Tomboy note");
        return false;
    }
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The first line of the content is the title.
    const qsizetype end = content.indexOf(QLatin1Char('\n'));
    const QString firstLine = content.left(end < 0 ? content.size() : end);
    if (!hasTitle) {
        title = firstLine;
    }
    if (firstLine.trimmed() == title.trimmed()) {
        content = end < 0 ? QString() : content.mid(end + 1);
    }
    while (content.startsWith(QLatin1Char('\n'))) {
        content.remove(0, 1);
    }
    // tomboy-ng ends the content with a line of blanks.
    while (!content.isEmpty() && content.back().isSpace()) {
        content.chop(1);
    }
    // A template (the text a new note starts with) is no note of the user's: it comes over
    // as an empty note, which the import leaves out.
    result.title = isTemplate ? QString() : title.trimmed();
    result.text = isTemplate ? QString() : content;
    setWhen(result, created.isValid() ? created : changed);
    result.shown = open;
    if (hasX && hasY) {
        result.place = QPoint(x, y);
    }
    *note = std::move(result);
    return true;
}

}  // namespace pinleaf::exchange
