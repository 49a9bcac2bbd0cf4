// The yardstick of the window benchmark: the least a Qt 6 Widgets program does to show a
// window of the main window's size (207 x 395, without a frame) and wait in its event loop.
//   bare_window [--tick MS] [--text]
// With --tick, a timer that does nothing fires every MS milliseconds: what waking up that
// often costs by itself on this machine, the least an animation at that rate can cost.
// With --text, the window shows one line of text: what Qt's fonts cost by themselves (the
// font configuration read, the font database filled, a font loaded), which any window with
// text pays at its first paint.

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(207, 395);
    if (app.arguments().contains(QStringLiteral("--text"))) {
        (new QLabel(QStringLiteral("Pinleaf"), &window))->move(8, 8);
    }
    window.show();
    QTimer tick;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--tick"));
    if (at > 0 && at + 1 < arguments.size()) {
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start(arguments[at + 1].toInt());
    }
    return app.exec();
}
