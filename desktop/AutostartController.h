#pragma once
// The check item "Start with the &Desktop" of the Extra menu: its check mark follows the
// autostart entry (looked at each time the menu opens, as the desktop's own settings may
// change it), and choosing it writes or removes the entry.

#include <QObject>

class QAction;
class QMenu;

namespace pinleaf {

class AutostartController : public QObject {
    Q_OBJECT
  public:
    // `extraMenu` holds `startWithTheDesktop`; the controller is a child of `parent`.
    AutostartController(QMenu* extraMenu, QAction* startWithTheDesktop, QObject* parent);

    // --- Handlers ---
    void Extra1Popup();
    void StartwiththeDesktop1Click();

  private:
    QAction* startWithTheDesktop_;
};

}  // namespace pinleaf
