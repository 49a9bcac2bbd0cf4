#pragma once
// A stand-in for the main window as the dialogs' parent. In the program every dialog is a
// child of the main window, and the main window styles its edit boxes and menus with a style
// sheet; a style sheet on a parent changes how fonts reach the windows below it, so the
// dialogs are tested under one too.

#include <QWidget>

namespace pinleaf {

class MainWindowStandIn : public QWidget {
  public:
    MainWindowStandIn() {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        setStyleSheet(QStringLiteral(
            "QLineEdit, QPlainTextEdit { background: rgb(255, 255, 225); border: 1px solid "
            "rgb(167, 118, 15); }"
            "QMenu::item:default { font-weight: bold; }"));
        resize(207, 395);
    }
};

}  // namespace pinleaf
