#include "FrameController.h"

#include "ErrorReport.h"
#include "FrameLayout.h"
#include "InstalledFiles.h"
#include "MainU.h"
#include "Placement.h"
#include "PromptTexts.h"
#include "Resources.h"
#include "Screen.h"
#include "Settings.h"
#include "Skin.h"
#include "TrayIcon.h"
#include "WorkArea.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QUrl>

namespace pinleaf {

FrameController::FrameController(TMainForm& form)
    : QObject(&form), form_(form), helpFile_(installedFile(QStringLiteral("Pinleaf.html"))) {
    const MainFormUi& u = ui();
    // The title strip shows whether the program is the active one.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    ApplicationActivate();
                } else {
                    ApplicationDeactivate();
                }
            });

    connect(u.TitleImage, &TImage::mouseDown, this,
            [this](Qt::MouseButton button, bool doubleClick, QPoint pos) {
                TitleShapeMouseDown(button, doubleClick, pos.x(), pos.y());
            });
    connect(u.TitleImage, &TImage::mouseMove, this,
            [this](QPoint pos) { TitleShapeMouseMove(pos.x(), pos.y()); });
    connect(u.TitleImage, &TImage::mouseUp, this, [this] { TitleShapeMouseUp(); });
    connect(u.SystemImage, &TImage::mouseDown, this,
            [this](Qt::MouseButton button, bool doubleClick) {
                SystemImageMouseDown(button, doubleClick);
            });
    connect(u.MinimizeBtn, &TImage::clicked, this, &FrameController::MinimizeBtnClick);
    connect(u.CloseBtn, &TImage::clicked, &form_, &QWidget::close);
    connect(u.UpDownImage, &TImage::mouseDown, this, &FrameController::UpDownImageMouseDown);
    connect(u.UpDownImage, &TImage::clicked, this, &FrameController::UpDownImageClick);
    connect(u.UpDownImage, &TImage::mouseUp, this, &FrameController::UpDownImageMouseUp);
    connect(u.Timer2, &QTimer::timeout, this, &FrameController::Timer2Timer);
    connect(u.LogoImage, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ui().PopupMenu1->popup(ui().LogoImage->mapToGlobal(pos));
    });

    connect(u.Minimize1, &QAction::triggered, this, &FrameController::MinimizeBtnClick);
    // The checkable item has already changed its mark when it reports the trigger.
    connect(u.AlwaysonTop1, &QAction::triggered, this, &FrameController::ApplyAlwaysOnTop);
    connect(u.DefaultPosition1, &QAction::triggered, this, &FrameController::DefaultPosition1Click);
    connect(u.SystemMenu1, &QAction::triggered, this, &FrameController::SystemMenu1Click);
    connect(u.PopupMenu1, &QMenu::aboutToShow, this, &FrameController::PopupMenu1Popup);
    connect(u.Help1, &QAction::triggered, this, &FrameController::Help1Click);
    connect(u.Exit1, &QAction::triggered, &form_, &QWidget::close);

    setSnappingWindow(&form_);
}

const MainFormUi& FrameController::ui() const {
    return form_.ui();
}

void FrameController::PlaceWindow(const TRegIniFile& key) {
    form_.move(startupWindowPlace(key, ScreenSize(), WorkArea(), TMainForm::kWidth));
}

void FrameController::ReadLayout(const TRegIniFile& key) {
    sliced_ = settings::read(key, settings::kSliced);
    extracted_ = settings::read(key, settings::kExtracted);
    ui().UpDownImage->setPicture(extracted_ ? QStringLiteral("UP") : QStringLiteral("DOWN"));
    CheckSliced();
}

void FrameController::WriteSettings(TRegIniFile& key) const {
    settings::write(key, settings::kSliced, sliced_);
    settings::write(key, settings::kExtracted, extracted_);
    settings::write(key, settings::kAlwaysOnTop, ui().AlwaysonTop1->isChecked());
    settings::write(key, settings::kLeft, form_.x());
    settings::write(key, settings::kTop, form_.y());
}

void FrameController::CheckSliced() {
    const FrameLayout layout = frameLayout(sliced_, extracted_);
    for (const ControlPlace& place : layoutPlaces(layout)) {
        // Controls of subsystems that are not part of the window (yet) are passed over.
        auto* control = form_.findChild<QWidget*>(place.name, Qt::FindDirectChildrenOnly);
        if (!control) {
            continue;
        }
        if (place.top != ControlPlace::kKeepTop) {
            control->move(control->x(), place.top);
        }
        if (place.visible) {
            control->setVisible(*place.visible);
        }
    }
    const int height = frameHeight(layout);
    ui().MainShape->resize(TMainForm::kWidth, height);
    form_.setFixedHeight(height);
}

void FrameController::ApplicationActivate() {
    ui().TitleImage->setPicture(QStringLiteral("ACTIVE"));
}

void FrameController::ApplicationDeactivate() {
    ui().TitleImage->setPicture(QStringLiteral("INACTIVE"));
}

void FrameController::TitleShapeMouseDown(Qt::MouseButton button, bool doubleClick, int x, int y) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (doubleClick) {
        sliced_ = !sliced_;
        CheckSliced();
    } else {
        BeginWindowDrag(x, y);
    }
}

void FrameController::TitleShapeMouseMove(int x, int y) {
    DragWindow(&form_, x, y);
}

void FrameController::TitleShapeMouseUp() {
    EndWindowDrag();
}

void FrameController::UpDownImageMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        ui().UpDownImage->move(ui().UpDownImage->pos() + QPoint(1, 1));
    }
}

void FrameController::UpDownImageClick() {
    extracted_ = !extracted_;
    ui().UpDownImage->setPicture(extracted_ ? QStringLiteral("UP") : QStringLiteral("DOWN"));
    // Sets the button's top afresh for the new layout.
    CheckSliced();
    upDownClicked_ = true;
}

void FrameController::UpDownImageMouseUp(Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (!upDownClicked_) {
        ui().UpDownImage->move(ui().UpDownImage->x(), ui().UpDownImage->y() - 1);
    }
    ui().UpDownImage->move(ui().UpDownImage->x() - 1, ui().UpDownImage->y());
    upDownClicked_ = false;
}

void FrameController::MinimizeBtnClick() {
    // The window goes to the notification area: no task-bar button, no minimised window.
    // Without a notification area a hidden window could not be found again: minimise it to
    // its task-bar entry instead.
    if (tray::systemTrayAvailable(*ui().TrayIconData)) {
        form_.hide();
    } else {
        form_.showMinimized();
    }
    ApplyAlwaysOnTop();
}

void FrameController::ApplyAlwaysOnTop() {
    const bool onTop = ui().AlwaysonTop1->isChecked();
    if (onTop == form_.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        return;
    }
    // Changing the flag re-creates the native window, which hides it.
    const bool wasVisible = form_.isVisible();
    form_.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        form_.show();
    }
}

void FrameController::DefaultPosition1Click() {
    form_.move(defaultWindowPlace(WorkArea(), form_.width()));
}

void FrameController::SystemImageMouseDown(Qt::MouseButton button, bool doubleClick) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (doubleClick) {
        ui().Timer2->stop();
        form_.close();
    } else {
        systemMenuPoint_ = QCursor::pos();
        ui().Timer2->start();
    }
}

void FrameController::Timer2Timer() {
    systemMenuMode_ = true;
    ui().PopupMenu1->popup(systemMenuPoint_);
    ui().Timer2->stop();
}

void FrameController::SystemMenu1Click() {
    if (!form_.isVisible()) {
        return;
    }
    systemMenuMode_ = true;
    ui().PopupMenu1->popup(QPoint(form_.x() + 3, form_.y() + 15));
}

void FrameController::PopupMenu1Popup() {
    // Opened as the system menu: "Minimize" on top and a bold "Exit" with Alt+F4 and its
    // picture. Opened from the logo: neither.
    const bool system = systemMenuMode_;
    ui().Minimize1->setVisible(system);
    ui().N7->setVisible(system);
    ui().PopupMenu1->setDefaultAction(system ? ui().Exit1 : nullptr);
    ui().Exit1->setText(system ? QStringLiteral("E&xit\tAlt+F4") : QStringLiteral("E&xit"));
    ui().Exit1->setIcon(system ? LoadIcon(QStringLiteral("MENUEXIT")) : QIcon());
    systemMenuMode_ = false;
}

void FrameController::Help1Click() {
    const QString quoted =
        QStringLiteral("\u2018") + shortPath(helpFile_) + QStringLiteral("\u2019");
    if (!QFileInfo(helpFile_).isFile()) {
        ShowError(QStringLiteral("Cannot find the help file ") + quoted + QStringLiteral("!"));
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile_))) {
        ShowError(QStringLiteral("Cannot show the help file ") + quoted +
                  QStringLiteral(": no web browser could be started."));
    }
}

}  // namespace pinleaf
