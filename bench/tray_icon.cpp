// The program's animated notification-area icon alone, beside a bare window of the main
// window's size: what the icon costs without the rest of the program. bench/run-tray-bench.sh
// measures it in place of the program with PINLEAF=BUILD/bench/tray_icon, where no optimised
// build of the whole program is at hand.
//
// The icon is the program's (TTrayIcon, with a menu like the program's), animated as the
// program animates it: woken only at a step whose frame looks different. BENCH_ICON_MODE
// (words separated by commas) gives the earlier ways, to compare in one run:
//   every-step   a step every 50 ms, as a plain timer
//   qt-icon      Qt's QSystemTrayIcon for the icon, changed at each new picture

#include "Resources.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

using namespace pinleaf;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Pinleaf"));
    const QStringList mode =
        QString::fromLocal8Bit(qgetenv("BENCH_ICON_MODE")).split(QLatin1Char(','));
    const bool everyStep = mode.contains(QStringLiteral("every-step"));

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(207, 395);
    window.show();
    QMenu menu;
    menu.addAction(QStringLiteral("&Open Pinleaf"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("&About..."));
    menu.addAction(QStringLiteral("E&xit"));

    // The picture shown, by the frame's name; the earlier way only for a new picture, as the
    // program's icon did.
    std::function<void(const QString&)> show;
    std::function<bool()> docked;
    TTrayIcon programIcon;
    QSystemTrayIcon qtIcon;
    if (mode.contains(QStringLiteral("qt-icon"))) {
        auto shown = std::make_shared<qint64>(0);
        show = [&qtIcon, shown](const QString& name) {
            static QHash<QByteArray, QIcon> pictures;
            const QByteArray digest = DrawingDigest(name);
            auto it = pictures.find(digest);
            if (it == pictures.end()) {
                it = pictures.insert(digest, LoadIcon(name));
            }
            if (it->cacheKey() != *shown) {
                *shown = it->cacheKey();
                qtIcon.setIcon(*it);
            }
        };
        qtIcon.setContextMenu(&menu);
        qtIcon.setToolTip(tray::kTip);
        show(tray::kMainIcon);
        qtIcon.show();
        docked = [] { return true; };
    } else {
        programIcon.setMenu(&menu);
        programIcon.Add(tray::kMainIcon);
        show = [&programIcon](const QString& name) { programIcon.Modify(name); };
        docked = [&programIcon] { return programIcon.Docked(); };
    }

    const QList<QByteArray> looks = tray::frameLooks();
    int frame = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const int shown = frame;
        show(tray::frameIconName(frame));
        frame = tray::nextIconFrame(frame);
        if (everyStep) {
            return;
        }
        // The frames that look like the one shown go by without a wake.
        const int steps = std::max(1, tray::stepsToNextChange(looks, shown));
        for (int i = 1; i < steps; ++i) {
            frame = tray::nextIconFrame(frame);
        }
        timer.start(steps * tray::kStepInterval);
    });
    const auto run = [&] {
        if (docked() && !timer.isActive()) {
            timer.start(tray::kStepInterval);
        } else if (!docked()) {
            timer.stop();
        }
    };
    QObject::connect(&programIcon, &TTrayIcon::dockedChanged, run);
    run();
    return app.exec();
}
