#pragma once
// The main window's frame: the three layouts (sliced, compact, extracted), the title strip
// with its drag and double-click, the fold button, minimising, always on top, the default
// position, the system menu and help.

#include "RegIniFile.h"

#include <QObject>
#include <QPoint>
#include <QString>

namespace pinleaf {

class TMainForm;
struct MainFormUi;

class FrameController : public QObject {
    Q_OBJECT
  public:
    explicit FrameController(TMainForm& form);

    // Start-up: the window's place from the settings ("Left", "Top"), and the layout
    // ("Sliced", "Extracted"). At exit: the layout, "AlwaysOnTop" and the place written back.
    void PlaceWindow(const TRegIniFile& key);
    void ReadLayout(const TRegIniFile& key);
    void WriteSettings(TRegIniFile& key) const;

    bool Sliced() const { return sliced_; }
    bool Extracted() const { return extracted_; }
    // Chooses the tall layout; it shows from the next CheckSliced.
    void SetExtracted(bool extracted) { extracted_ = extracted; }
    // Set between the press and the release of the fold button when the click toggled it.
    bool UpDownClicked() const { return upDownClicked_; }
    // The help page opened by F1 and "Help": Pinleaf.html next to the program.
    QString HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& path) { helpFile_ = path; }
    // Whether the next opening of PopupMenu1 is as the system menu.
    bool SystemMenuMode() const { return systemMenuMode_; }
    void SetSystemMenuMode(bool system) { systemMenuMode_ = system; }

    // --- Handlers ---
    void CheckSliced();
    void ApplicationActivate();
    void ApplicationDeactivate();
    void TitleShapeMouseDown(Qt::MouseButton button, bool doubleClick, int x, int y);
    void TitleShapeMouseMove(int x, int y);
    void TitleShapeMouseUp();
    void UpDownImageClick();
    void UpDownImageMouseDown(Qt::MouseButton button);
    void UpDownImageMouseUp(Qt::MouseButton button);
    void MinimizeBtnClick();
    void ApplyAlwaysOnTop();
    void DefaultPosition1Click();
    void SystemImageMouseDown(Qt::MouseButton button, bool doubleClick);
    void Timer2Timer();
    void SystemMenu1Click();
    void PopupMenu1Popup();
    void Help1Click();

  private:
    const MainFormUi& ui() const;

    TMainForm& form_;
    bool sliced_ = false;
    bool extracted_ = false;
    bool upDownClicked_ = false;
    bool systemMenuMode_ = false;
    QPoint systemMenuPoint_;  // where the system icon was pressed (screen)
    QString helpFile_;
};

}  // namespace pinleaf
