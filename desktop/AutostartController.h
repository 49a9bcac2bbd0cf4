#pragma once
// The check item "Start with the &Desktop" of the Extra menu: its check mark follows the
// autostart entry (looked at each time the menu opens, as the desktop's own settings may
// change it), and choosing it writes or removes the entry.

#include <QObject>

namespace pinleaf {

class MainWindow;

class AutostartController : public QObject {
    Q_OBJECT
  public:
    explicit AutostartController(MainWindow& window);

    // --- Handlers ---
    void Extra1Popup();
    void StartwiththeDesktop1Click();

  private:
    MainWindow& window_;
};

}  // namespace pinleaf
