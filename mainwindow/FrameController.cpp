/*
 * Wires the main window's frame controls and menu items to handlers that keep the layout, the
 * title strip, the stay-on-top flag and PopupMenu1 in step. The sliced_ and extracted_ flags are
 * read from and written to the settings key, and frameLayout turns them into a layout. CheckSliced
 * applies that layout by moving and showing the window's direct children, found by object name,
 * and by fixing the window's height. The title strip drags the window, or toggles the sliced flag
 * on a double-click, while the fold button toggles the extracted flag and shows a one-pixel
 * pressed offset that is undone on release. PopupMenu1 serves as both the logo's menu and the
 * system menu: systemMenuMode_ is set before it opens and cleared when it shows.
 */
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

FrameController::FrameController(const Controls& controls, QObject* parent)
    : QObject(parent),
      controls_(controls),
      helpFile_(installedFile(QStringLiteral("Pinleaf.html"))) {
    const Controls& u = controls_;
    // The title strip shows whether the program is the active one.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    ApplicationActivate();
                } else {
                    ApplicationDeactivate();
                }
            });

    // A press on the strip starts a drag or, when doubled, toggles the layout; move and release
    // carry the drag on and end it.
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
    connect(u.CloseBtn, &TImage::clicked, controls_.MainForm, &QWidget::close);
    connect(u.UpDownImage, &TImage::mouseDown, this, &FrameController::UpDownImageMouseDown);
    connect(u.UpDownImage, &TImage::clicked, this, &FrameController::UpDownImageClick);
    connect(u.UpDownImage, &TImage::mouseUp, this, &FrameController::UpDownImageMouseUp);
    // Timer2 delays the system menu after a press on the system icon, so that a double-click can
    // close the window instead.
    connect(u.Timer2, &QTimer::timeout, this, &FrameController::Timer2Timer);
    // The point is mapped to screen coordinates, and systemMenuMode_ is still false, so the menu
    // opens in its logo form.
    connect(u.LogoImage, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        controls_.PopupMenu1->popup(controls_.LogoImage->mapToGlobal(pos));
    });

    connect(u.Minimize1, &QAction::triggered, this, &FrameController::MinimizeBtnClick);
    // The checkable item has already changed its mark when it reports the trigger.
    connect(u.AlwaysonTop1, &QAction::triggered, this, &FrameController::ApplyAlwaysOnTop);
    connect(u.DefaultPosition1, &QAction::triggered, this, &FrameController::DefaultPosition1Click);
    connect(u.SystemMenu1, &QAction::triggered, this, &FrameController::SystemMenu1Click);
    // Adjusts the menu's entries just before each opening, whichever of the three ways opened it.
    connect(u.PopupMenu1, &QMenu::aboutToShow, this, &FrameController::PopupMenu1Popup);
    connect(u.Help1, &QAction::triggered, this, &FrameController::Help1Click);
    connect(u.Exit1, &QAction::triggered, controls_.MainForm, &QWidget::close);

    setSnappingWindow(controls_.MainForm);
}

void FrameController::PlaceWindow(const TRegIniFile& key) {
    // Only the position is set here; the height comes from the CheckSliced call in ReadLayout.
    controls_.MainForm->move(startupWindowPlace(key, ScreenSize(), WorkArea(), TMainForm::kWidth));
}

void FrameController::ReadLayout(const TRegIniFile& key) {
    sliced_ = settings::read(key, settings::kSliced);
    extracted_ = settings::read(key, settings::kExtracted);
    // UP when extracted and DOWN otherwise, the same rule as in UpDownImageClick.
    controls_.UpDownImage->setPicture(extracted_ ? QStringLiteral("UP") : QStringLiteral("DOWN"));
    // If both flags are set, sliced wins, and extracted is kept for when the strip is unsliced
    // again.
    CheckSliced();
}

void FrameController::WriteSettings(TRegIniFile& key) const {
    settings::write(key, settings::kSliced, sliced_);
    settings::write(key, settings::kExtracted, extracted_);
    // Written from the menu item's check mark, not from the window's current flag.
    settings::write(key, settings::kAlwaysOnTop, controls_.AlwaysonTop1->isChecked());
    settings::write(key, settings::kLeft, controls_.MainForm->x());
    settings::write(key, settings::kTop, controls_.MainForm->y());
}

// Example: sliced false and extracted true give the Extracted layout, so Label3 moves to top 277,
// MonthCalendarPanel shows at 293 and the height is 575. The sliced layout has no places, so
// controls keep their tops and visibility and are just cut off below 17 pixels.
void FrameController::CheckSliced() {
    const FrameLayout layout = frameLayout(sliced_, extracted_);
    for (const ControlPlace& place : layoutPlaces(layout)) {
        // Controls of subsystems that are not part of the window (yet) are passed over.
        auto* control =
            controls_.MainForm->findChild<QWidget*>(place.name, Qt::FindDirectChildrenOnly);
        if (!control) {
            continue;
        }
        // kKeepTop (-1) leaves the top unchanged; the x position is never changed.
        if (place.top != ControlPlace::kKeepTop) {
            control->move(control->x(), place.top);
        }
        // An empty value leaves visibility as it is, which is how the printing display is handled.
        if (place.visible) {
            control->setVisible(*place.visible);
        }
    }
    const int height = frameHeight(layout);
    // The outline and the window get the same height, and the fixed height stops the user from
    // resizing the window.
    controls_.MainShape->resize(TMainForm::kWidth, height);
    controls_.MainForm->setFixedHeight(height);
}

void FrameController::ApplicationActivate() {
    controls_.TitleImage->setPicture(QStringLiteral("ACTIVE"));
}

void FrameController::ApplicationDeactivate() {
    controls_.TitleImage->setPicture(QStringLiteral("INACTIVE"));
}

void FrameController::TitleShapeMouseDown(Qt::MouseButton button, bool doubleClick, int x, int y) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (doubleClick) {
        // Only sliced flips; extracted is kept, so unslicing returns to the previous tall or
        // compact layout.
        sliced_ = !sliced_;
        CheckSliced();
    } else {
        BeginWindowDrag(x, y);
    }
}

void FrameController::TitleShapeMouseMove(int x, int y) {
    DragWindow(controls_.MainForm, x, y);
}

void FrameController::TitleShapeMouseUp() {
    EndWindowDrag();
}

void FrameController::UpDownImageMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        // Shifts the button one pixel right and down so it looks pressed; UpDownImageMouseUp takes
        // the shift back.
        controls_.UpDownImage->move(controls_.UpDownImage->pos() + QPoint(1, 1));
    }
}

void FrameController::UpDownImageClick() {
    extracted_ = !extracted_;
    controls_.UpDownImage->setPicture(extracted_ ? QStringLiteral("UP") : QStringLiteral("DOWN"));
    // Sets the button's top afresh for the new layout.
    CheckSliced();
    upDownClicked_ = true;
}

void FrameController::UpDownImageMouseUp(Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return;
    }
    // No click happened, for example on a release outside the button, so the vertical shift is
    // still there and is undone here.
    if (!upDownClicked_) {
        controls_.UpDownImage->move(controls_.UpDownImage->x(), controls_.UpDownImage->y() - 1);
    }
    // The horizontal shift is always undone, because CheckSliced never touches x.
    controls_.UpDownImage->move(controls_.UpDownImage->x() - 1, controls_.UpDownImage->y());
    upDownClicked_ = false;
}

void FrameController::MinimizeBtnClick() {
    // The window goes to the notification area: no task-bar button, no minimised window.
    // Without a notification area a hidden window could not be found again: minimise it to
    // its task-bar entry instead.
    if (tray::systemTrayAvailable(*controls_.TrayIconData)) {
        controls_.MainForm->hide();
    } else {
        controls_.MainForm->showMinimized();
    }
    // Brings the flag in line with the menu mark; a window that is hidden by now has wasVisible
    // false and is not shown again.
    ApplyAlwaysOnTop();
}

void FrameController::ApplyAlwaysOnTop() {
    const bool onTop = controls_.AlwaysonTop1->isChecked();
    // Nothing changes when the flag already matches, which avoids re-creating the window for no
    // reason.
    if (onTop == controls_.MainForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        return;
    }
    // Changing the flag re-creates the native window, which hides it.
    const bool wasVisible = controls_.MainForm->isVisible();
    controls_.MainForm->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible) {
        controls_.MainForm->show();
    }
}

void FrameController::DefaultPosition1Click() {
    // The default place is computed for the window's current width.
    controls_.MainForm->move(defaultWindowPlace(WorkArea(), controls_.MainForm->width()));
}

void FrameController::SystemImageMouseDown(Qt::MouseButton button, bool doubleClick) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (doubleClick) {
        // Stops the timer that the first press started, so the menu does not open for a window
        // that is closing.
        controls_.Timer2->stop();
        controls_.MainForm->close();
    } else {
        // The cursor is saved now, so the menu opens where the icon was pressed even if the mouse
        // moves before the timer fires.
        systemMenuPoint_ = QCursor::pos();
        controls_.Timer2->start();
    }
}

void FrameController::Timer2Timer() {
    // Set just before popup, so PopupMenu1Popup, run by aboutToShow, builds the system form.
    systemMenuMode_ = true;
    controls_.PopupMenu1->popup(systemMenuPoint_);
    // Timer2 repeats, so stopping it here makes it fire only once per press.
    controls_.Timer2->stop();
}

void FrameController::SystemMenu1Click() {
    // A hidden window, for example one sent to the notification area, gets no system menu.
    if (!controls_.MainForm->isVisible()) {
        return;
    }
    systemMenuMode_ = true;
    // Opens the menu at the window's left edge, just below the title strip, which ends at y 14.
    controls_.PopupMenu1->popup(QPoint(controls_.MainForm->x() + 3, controls_.MainForm->y() + 15));
}

void FrameController::PopupMenu1Popup() {
    // Opened as the system menu: "Minimize" on top and a bold "Exit" with Alt+F4 and its
    // picture. Opened from the logo: neither.
    const bool system = systemMenuMode_;
    controls_.Minimize1->setVisible(system);
    controls_.N7->setVisible(system);
    // A null default action removes the bold entry.
    controls_.PopupMenu1->setDefaultAction(system ? controls_.Exit1 : nullptr);
    controls_.Exit1->setText(system ? QStringLiteral("E&xit\tAlt+F4") : QStringLiteral("E&xit"));
    controls_.Exit1->setIcon(system ? LoadIcon(QStringLiteral("MENUEXIT")) : QIcon());
    systemMenuMode_ = false;
}

void FrameController::Help1Click() {
    const QString quoted =
        QStringLiteral("\u2018") + shortPath(helpFile_) + QStringLiteral("\u2019");
    // A missing file is reported before any open is tried; openUrl returning false means no
    // program could show it.
    if (!QFileInfo(helpFile_).isFile()) {
        ShowError(QStringLiteral("Cannot find the help file ") + quoted + QStringLiteral("!"));
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile_))) {
        ShowError(QStringLiteral("Cannot show the help file ") + quoted +
                  QStringLiteral(": no web browser could be started."));
    }
}

}  // namespace pinleaf
