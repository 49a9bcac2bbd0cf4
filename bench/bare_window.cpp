// The yardstick of the window benchmark: the least a Qt 6 Widgets program does to show a
// window of the main window's size (207 x 395, without a frame) and wait in its event loop.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(207, 395);
    window.show();
    return app.exec();
}
