#pragma once
// The fixture of the tests that work the main window. Each test gets a new user (settings,
// data and current folder of its own), question and error dialogs that answer at once, and
// collects the errors no caller handles (in errors_; with leftoverErrorsFail_ set, a test that
// leaves one fails at its cleanup).
//
// A test class derives from it; its own init() and cleanup(), when it has any, call these
// first and last:
//
//     void init() {
//         MainWindowFixture::init();
//         ... write the data file, then makeWindow() ...
//     }

#include "AnsweringDialogs.h"
#include "Dialogs.h"
#include "FreshUser.h"
#include "MainWindow.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace pinleaf {
class TMainForm;
class TNoticeTip;
}  // namespace pinleaf

namespace pinleaf::test {

class MainWindowFixture : public QObject {
    Q_OBJECT
  public:
    ~MainWindowFixture() override;

  protected slots:
    void init();
    void cleanup();

  protected:
    // Makes the main window (window_, form_) with the fixture's dialogs.
    void makeWindow(const QStringList& arguments = {QStringLiteral("pinleaf")},
                    const StartOptions& options = {});

    FreshUser user_;
    QStringList errors_;
    // The lines told in the notice strip (Dialogs::Tell).
    QStringList notices_;
    // Set by a test class whose tests expect no error they do not take from errors_.
    bool leftoverErrorsFail_ = false;
    AnsweringConfirmForm* confirm_ = nullptr;
    DismissingErrorForm* error_ = nullptr;
    TNoticeTip* notice_ = nullptr;
    // The dialogs given to the window and its controllers: confirm_, error_ and notice_.
    Dialogs dialogs_;
    std::unique_ptr<MainWindow> window_;
    TMainForm* form_ = nullptr;
};

}  // namespace pinleaf::test
