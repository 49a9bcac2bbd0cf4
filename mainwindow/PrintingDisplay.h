#pragma once
// The printing display of the main window: a small progress panel (PrintShape, Label5,
// PrintingLabel, PrintingProgressBar) that takes the place of the message controls while a
// longer job runs. The main window owns it; printing, the note's print and e-mail sending
// borrow it through MainWindow::printingDisplay(). Callers set the progress bar's range and
// position, the texts of Label5 and PrintingLabel, and the busy cursor themselves.

#include <QObject>
#include <QPointer>

class QWidget;

namespace pinleaf {

class FrameController;
class TMainForm;

class PrintingDisplay : public QObject {
    Q_OBJECT
  public:
    PrintingDisplay(TMainForm& form, FrameController& frame);

    // Hides Label1, Label2, Label3, Label4, Label6, Label7, TitleEdit, MessageMemo,
    // MonthCalendarPanel, NumberText, DateText, TimeEdit, UrlEdit and GoToButton, in that
    // order; then shows PrintShape, Label5, PrintingLabel and PrintingProgressBar.
    void ShowPrintingDisplay();
    // Hides the panel (PrintingProgressBar, PrintingLabel, Label5, PrintShape); then shows
    // GoToButton, UrlEdit, TimeEdit, NumberText, the date control of the layout in force
    // (MonthCalendarPanel when extracted, else DateText), MessageMemo, TitleEdit, Label7,
    // Label6, Label4, Label3, Label2 and Label1. The web address controls come back only in
    // the extracted layout, the only one where they are part of the window. The control that
    // had the focus has it again.
    void HidePrintingDisplay();

    bool Showing() const { return showing_; }

  private:
    TMainForm& form_;
    FrameController& frame_;
    bool showing_ = false;
    QPointer<QWidget> focus_;
};

}  // namespace pinleaf
