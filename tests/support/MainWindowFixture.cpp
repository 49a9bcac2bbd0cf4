/*
 * Sets up and tears down each main-window test. init() gives the test a fresh user with its own
 * data folder, sends unhandled errors into errors_ and notice lines into notices_, and builds the
 * answering dialogs that makeWindow() hands to the window. cleanup() destroys the window before
 * those dialogs, resets the test clock and the error handler, and can fail the test on leftover
 * errors.
 */
#include "MainWindowFixture.h"

#include "Clock.h"
#include "ErrorReport.h"
#include "MainU.h"
#include "NoticeTip.h"

#include <QDateTime>
#include <QTest>

namespace pinleaf::test {

MainWindowFixture::~MainWindowFixture() = default;

void MainWindowFixture::init() {
    QVERIFY(user_.start());
    // Set after start(), since the data folder lies inside the temporary folder start() creates.
    qputenv("XDG_DATA_HOME", user_.filePath(QStringLiteral("data")).toUtf8());
    errors_.clear();
    setErrorHandler([this](const QString& text) { errors_ << text; });
    confirm_ = new AnsweringConfirmForm;
    error_ = new DismissingErrorForm;
    notices_.clear();
    notice_ = new TNoticeTip;
    connect(notice_, &TNoticeTip::told, this, [this](const QString& line) { notices_ << line; });
    dialogs_ = Dialogs{confirm_, error_, notice_};
}

void MainWindowFixture::cleanup() {
    // The window first: its exit save may still ask.
    window_.reset();
    form_ = nullptr;
    dialogs_ = Dialogs{};
    delete confirm_;
    confirm_ = nullptr;
    delete error_;
    error_ = nullptr;
    delete notice_;
    notice_ = nullptr;
    setNowForTesting(QDateTime());
    setErrorHandler({});
    if (leftoverErrorsFail_) {
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join(QLatin1Char('\n'))));
    }
}

void MainWindowFixture::makeWindow(const QStringList& arguments, const StartOptions& options) {
    window_ = std::make_unique<MainWindow>(arguments, options, dialogs_);
    form_ = &window_->form();
}

}  // namespace pinleaf::test
