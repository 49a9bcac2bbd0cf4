/*
 * Builds the texts shown before and after Print and Print All. Dates use the short format of the
 * default QLocale, and counts are put in with QString::arg.
 */
#include "PrintTexts.h"

#include <QLocale>

namespace pinleaf {

QString PrintQuestion(const QString& number, const QDate& date, const QString& time) {
    return QStringLiteral("Do you really want to print message %1 made on %2 at %3?")
        .arg(number, QLocale().toString(date, QLocale::ShortFormat), time);
}

QString PrintAllQuestion(int count) {
    return QStringLiteral(
               "Do you really want to print all messages?\rYour printer will print %1 "
               "pages!")
        .arg(count);
}

// k is the 1-based place of the failed message, so k - 1 were printed: k = 3, n = 10 gives "2 of
// the 10 messages were printed."; k = 1 gives "No message was printed."
QString PrintAllStoppedText(const QString& reason, int k, int n, const QString& number) {
    const int printed = k - 1;
    const QString done =
        printed == 0 ? QStringLiteral("No message was printed.")
                     : QStringLiteral("%1 of the %2 messages %3 printed.")
                           .arg(printed)
                           .arg(n)
                           .arg(printed == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    return QStringLiteral(
               "%1\rPrinting stopped at message %2 (%3 of %4), which was not printed. "
               "%5")
        .arg(reason, number, QString::number(k), QString::number(n), done);
}

}  // namespace pinleaf
