/*
 * Choosing an action through `triggerAction` fails the running Qt Test at the caller's file and
 * line, instead of triggering the action, when the action is missing or disabled.
 */
#include "TriggerAction.h"

#include <QAction>
#include <QTest>

namespace pinleaf::test {

bool triggerAction(QAction* action, std::source_location where) {
    if (!action || !action->isEnabled()) {
        const QByteArray what = action
                                    ? "the action " + action->objectName().toUtf8() + " is disabled"
                                    : QByteArray("there is no action");
        QTest::qFail(what.constData(), where.file_name(), int(where.line()));
        return false;
    }
    action->trigger();
    return true;
}

}  // namespace pinleaf::test
