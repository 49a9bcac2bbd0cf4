#pragma once
// The questions and failure texts of Print and Print All. A line break in them is one
// carriage return.

#include <QDate>
#include <QString>

namespace pinleaf {

// "Do you really want to print message 7 made on 5/1/26 at 10:00:00?" (the short date form).
QString PrintQuestion(const QString& number, const QDate& date, const QString& time);
// "Do you really want to print all messages?", a line break, "Your printer will print n pages!"
QString PrintAllQuestion(int count);
// Print All stopped at the k-th of n messages (its NUMBER `number`) because of `reason`: the
// reason, then what was and was not printed.
QString PrintAllStoppedText(const QString& reason, int k, int n, const QString& number);

}  // namespace pinleaf
