#pragma once
// The main window's frame: the three layouts (sliced, compact, extracted), the title strip
// with its drag and double-click, the fold button, minimising, always on top, the default
// position, the system menu and help.

#include "RegIniFile.h"

#include <QObject>
#include <QPoint>
#include <QString>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace pinleaf {

class TImage;
class TShape;
class TTrayIcon;

class FrameController : public QObject {
    Q_OBJECT
  public:
    // The main window and the controls, menu items and timer of its frame.
    struct Controls {
        QWidget* MainForm = nullptr;  // moved, resized, hidden, closed; the layouts' controls
        TShape* MainShape = nullptr;
        TImage* TitleImage = nullptr;
        TImage* SystemImage = nullptr;
        TImage* MinimizeBtn = nullptr;
        TImage* CloseBtn = nullptr;
        TImage* LogoImage = nullptr;
        TImage* UpDownImage = nullptr;
        QMenu* PopupMenu1 = nullptr;
        QAction* Minimize1 = nullptr;
        QAction* N7 = nullptr;
        QAction* AlwaysonTop1 = nullptr;
        QAction* DefaultPosition1 = nullptr;
        QAction* SystemMenu1 = nullptr;
        QAction* Help1 = nullptr;
        QAction* Exit1 = nullptr;
        QTimer* Timer2 = nullptr;
        // Minimising hides the window only where the icon has a notification area.
        TTrayIcon* TrayIconData = nullptr;
    };
    // The controller is a child of `parent`.
    FrameController(const Controls& controls, QObject* parent);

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
    const Controls controls_;
    bool sliced_ = false;
    bool extracted_ = false;
    bool upDownClicked_ = false;
    bool systemMenuMode_ = false;
    QPoint systemMenuPoint_;  // where the system icon was pressed (screen)
    QString helpFile_;
};

}  // namespace pinleaf
