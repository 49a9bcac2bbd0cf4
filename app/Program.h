#pragma once
// The program composed: the main window with its controllers, then the windows that live for
// the whole run, made in this order: the main window, TBrowseForm, TConfirmForm, TOpenForm,
// TErrorForm. Each subsystem's controller is made and wired here.

#include <QObject>
#include <QStringList>

#include <memory>

namespace pinleaf {

class FindController;
class MainWindow;
class TBrowseForm;
class TOpenForm;

class Program : public QObject {
    Q_OBJECT
  public:
    explicit Program(const QStringList& arguments, QObject* parent = nullptr);
    ~Program() override;

    MainWindow& mainWindow() const { return *mainWindow_; }
    TBrowseForm* browseForm() const { return browseForm_; }
    TOpenForm* openForm() const { return openForm_; }
    FindController& find() const { return *find_; }

  private:
    std::unique_ptr<MainWindow> mainWindow_;
    TBrowseForm* browseForm_ = nullptr;
    TOpenForm* openForm_ = nullptr;
    FindController* find_ = nullptr;
};

}  // namespace pinleaf
