/*
 * Swaps the message controls for the progress panel and back. ShowPrintingDisplay records the
 * focused widget only when the panel is not already showing, so a repeated call keeps the widget
 * focused before the first one. HidePrintingDisplay restores the controls of the layout
 * FrameController reports.
 */
#include "PrintingDisplay.h"

#include "FrameController.h"
#include "MainU.h"
#include "Skin.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QToolButton>

#include <initializer_list>

namespace pinleaf {

PrintingDisplay::PrintingDisplay(TMainForm& form, FrameController& frame)
    : QObject(&form), form_(form), frame_(frame) {}

void PrintingDisplay::ShowPrintingDisplay() {
    const MainFormUi& u = form_.ui();
    if (!showing_) {
        focus_ = form_.focusWidget();
    }
    showing_ = true;
    for (QWidget* control : std::initializer_list<QWidget*>{
             u.Label1, u.Label2, u.Label3, u.Label4, u.Label6, u.Label7, u.TitleEdit, u.MessageMemo,
             u.MonthCalendarPanel, u.NumberText, u.DateText, u.TimeEdit, u.UrlEdit, u.GoToButton}) {
        control->hide();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{u.PrintShape, u.Label5, u.PrintingLabel,
                                                            u.PrintingProgressBar}) {
        control->show();
    }
}

void PrintingDisplay::HidePrintingDisplay() {
    const MainFormUi& u = form_.ui();
    showing_ = false;
    for (QWidget* control : std::initializer_list<QWidget*>{u.PrintingProgressBar, u.PrintingLabel,
                                                            u.Label5, u.PrintShape}) {
        control->hide();
    }
    const bool extracted = frame_.Extracted();
    for (QWidget* control : std::initializer_list<QWidget*>{u.GoToButton, u.UrlEdit}) {
        control->setVisible(extracted);
    }
    u.TimeEdit->show();
    u.NumberText->show();
    (extracted ? u.MonthCalendarPanel : static_cast<QWidget*>(u.DateText))->show();
    for (QWidget* control : std::initializer_list<QWidget*>{u.MessageMemo, u.TitleEdit}) {
        control->show();
    }
    u.Label7->setVisible(extracted);
    for (QWidget* control :
         std::initializer_list<QWidget*>{u.Label6, u.Label4, u.Label3, u.Label2, u.Label1}) {
        control->show();
    }
    // Focus returns only if that widget still exists, is visible and the window is active.
    // Clearing focus_ lets the next Show record a new widget.
    if (focus_ && focus_->isVisible() && form_.isActiveWindow()) {
        focus_->setFocus();
    }
    focus_ = nullptr;
}

}  // namespace pinleaf
