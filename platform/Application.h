#pragma once
// The application object. It gives the program its font, the skin's (Fonts.h), before any
// window is made: every window and control, menus and tips included, starts out in it,
// whatever font the desktop offers. Exceptions that escape an event handler reach the default
// error report (ErrorReport.h) instead of ending the program.

#include <QApplication>

namespace pinleaf {

class TApplication : public QApplication {
    Q_OBJECT
  public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace pinleaf
