// Linux Mint's Sticky: notes.json in ~/.config/sticky, an object of groups, each a list of
// notes:
//
//   { "Group 1": [ { "title": "Shopping", "text": "Milk\nBread", "color": "yellow",
//                    "x": 120, "y": 80, "width": 250, "height": 200 } ] }
//
// Every note of every group comes over, the groups in the order of their names.

#include "Readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pinleaf::exchange {

bool parseStickyJson(const QByteArray& bytes, std::vector<SourceNote>* notes, QString* reason) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull()) {
        *reason = QStringLiteral("it is not valid JSON (%1 at byte %2)")
                      .arg(error.errorString())
                      .arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *reason = QStringLiteral("it is not a Sticky notes file (no groups of notes)");
        return false;
    }
    const QJsonObject groups = document.object();
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        if (!group.value().isArray()) {
            *reason = QStringLiteral("it is not a Sticky notes file (‘%1’ is no list of notes)")
                          .arg(group.key());
            return false;
        }
    }
    for (auto group = groups.begin(); group != groups.end(); ++group) {
        for (const QJsonValue& value : group.value().toArray()) {
            const QJsonObject object = value.toObject();
            SourceNote note;
            note.title = object.value(QLatin1String("title")).toString().trimmed();
            note.text = decodeText(object.value(QLatin1String("text")).toString().toUtf8());
            while (note.text.endsWith(QLatin1Char('\n'))) {
                note.text.chop(1);
            }
            const QJsonValue x = object.value(QLatin1String("x"));
            const QJsonValue y = object.value(QLatin1String("y"));
            if (x.isDouble() && y.isDouble()) {
                note.place = QPoint(x.toInt(), y.toInt());
            }
            notes->push_back(std::move(note));
        }
    }
    return true;
}

}  // namespace pinleaf::exchange
