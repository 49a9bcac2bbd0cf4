#pragma once
// The web address field of the main window: the go button, Enter and Ctrl+Enter, the
// completion from the addresses typed into the web browser (Timer3), and the default
// "http://" given back to an emptied field.
//
// TypedUrlList is the settings key's list followed by the browsers' typed addresses, newest
// first. The browsers' histories are read on a thread of their own (BrowserHistory.h), so
// the start-up never waits for them; a completion uses whatever has been read when it runs.

#include <QObject>
#include <QStringList>

#include <optional>

class QEvent;
class QLineEdit;
class QTimer;
class QToolButton;

namespace pinleaf {

class BrowserHistoryReader;
class EditingController;
class TClientDataSet;
class TDataSource;
class UrlOpener;

class WebController : public QObject {
    Q_OBJECT
  public:
    // The main window's controls the field works with.
    struct Controls {
        QLineEdit* UrlEdit = nullptr;
        QToolButton* GoToButton = nullptr;
        QTimer* Timer3 = nullptr;  // the completion's wait after a key
        // The current message, whose address the field shows and Ctrl+Enter writes.
        TDataSource* DataSource1 = nullptr;
        TClientDataSet* ClientDataSet1 = nullptr;
    };
    // `opener` must outlive the controller. The controller is a child of `parent`.
    WebController(const Controls& controls, EditingController& editing, UrlOpener& opener,
                  QObject* parent);
    ~WebController() override;

    // Start-up: TypedUrlList from the settings key (created when missing), then the
    // browsers' histories under `home` and `configHome`, read in the background.
    void ReadTypedUrls(const QString& home, const QString& configHome);
    // The addresses the field completes from.
    const QStringList& TypedUrlList() const { return typedUrlList_; }
    // The reading of the browsers' histories (null before ReadTypedUrls).
    BrowserHistoryReader* HistoryReader() const { return reader_; }

    // --- Handlers ---
    void UrlEditChange();
    // A key released in UrlEdit: `key` a Qt key code, `shift` the Shift, Ctrl and Alt state
    // (for Enter, Ctrl as it was when Enter went down).
    void UrlEditKeyUp(int key, Qt::KeyboardModifiers shift);
    void UrlEditExit();
    void GoToButtonClick();
    void Timer3Timer();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void browserAddressesRead(const QStringList& newestFirst);

    const Controls controls_;
    EditingController& editing_;
    UrlOpener& opener_;
    BrowserHistoryReader* reader_ = nullptr;
    // Whether Ctrl was held when Enter last went down in the field, until Enter comes up.
    std::optional<bool> enterDownWithCtrl_;
    QStringList registryUrls_;  // from the settings key
    QStringList typedUrlList_;
};

}  // namespace pinleaf
