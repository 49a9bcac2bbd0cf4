#pragma once
// Messages of a realistic size for the benchmarks: a title of about 30 characters, a text of
// about 165, an address of 30 to 60 (32,767 of them make a data file of about 9 MB). The same
// number always gives the same message.

#include "FieldValue.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <iterator>

namespace pinleaf::bench {

inline QString timeOf(int i) {
    return QTime(0, 0).addSecs((i * 7) % 86400).toString(QStringLiteral("hh:mm:ss"));
}

// Words to make texts of, picked by a simple generator so every run writes the same file.
inline QString words(quint32& seed, int length) {
    static const char* const kWords[] = {
        "meeting",  "call", "remember", "the",    "report", "before", "friday",  "send",
        "invoice",  "to",   "garden",   "buy",    "milk",   "and",    "bread",   "dentist",
        "at",       "ten",  "project",  "review", "with",   "team",   "notes",   "for",
        "birthday", "gift", "check",    "train",  "times",  "book",   "tickets", "pay"};
    QString text;
    text.reserve(length + 12);
    while (text.size() < length) {
        seed = seed * 1103515245u + 12345u;
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += QLatin1String(kWords[(seed >> 16) % std::size(kWords)]);
    }
    return text;
}

inline Record messageRecord(int i) {
    quint32 seed = quint32(i) * 2654435761u + 1u;
    const QString title = words(seed, 26 + i % 9);
    const QString text = words(seed, 150 + i % 31) + QStringLiteral(".");
    QString url =
        QStringLiteral("https://www.example.org/%1/%2").arg(words(seed, 4 + i % 30)).arg(i);
    return {i,          title,
            text,       QDate(2020, 1, 1).addDays(i % 2000),
            timeOf(i),  url.replace(QLatin1Char(' '), QLatin1Char('-')),
            i % 3 == 0, i % 5 == 0};
}

}  // namespace pinleaf::bench
