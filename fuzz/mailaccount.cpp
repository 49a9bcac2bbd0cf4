// The mail client's account files read from any bytes: the input is the profile's prefs.js,
// or, when it holds a line "%%", profiles.ini before it and prefs.js after it. Reading never
// changes them, and no field read holds a control character.
#include "EmailRules.h"
#include "FuzzSupport.h"

#include <QDir>

using namespace pinleaf;
using pinleaf::fuzz::scratch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::clearScratch();
    const QByteArray bytes = fuzz::input(data, size);
    const qsizetype split = bytes.indexOf("\n%%\n");
    const QByteArray profiles = split < 0 ? QByteArray(
                                                "[Profile0]\nName=default\nIsRelative=1\n"
                                                "Path=p.default\nDefault=1\n")
                                          : bytes.left(split);
    const QByteArray prefs = split < 0 ? bytes : bytes.mid(split + 4);
    const QString home = scratch(QStringLiteral("home"));
    const QString base = home + QStringLiteral("/.thunderbird");
    QDir().mkpath(base + QStringLiteral("/p.default"));
    fuzz::writeBytes(base + QStringLiteral("/profiles.ini"), profiles);
    fuzz::writeBytes(base + QStringLiteral("/p.default/prefs.js"), prefs);

    const mail::MailClientAccount account = mail::ReadThunderbirdAccount(home);

    FUZZ_CHECK(fuzz::readBytes(base + QStringLiteral("/profiles.ini")) == profiles, QString());
    FUZZ_CHECK(fuzz::readBytes(base + QStringLiteral("/p.default/prefs.js")) == prefs, QString());
    for (const QString& field : {account.name, account.address, account.host, account.userName})
        FUZZ_CHECK(!mail::HasControlCharacter(field), field);
    return 0;
}
