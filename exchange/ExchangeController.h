#pragma once
// "&Import..." and "E&xport..." in the Extra menu, and the import the command line asks for.
//
// Import: the prompt asks for a file or folder of another notes program (Readers.h); the
// files are read on a worker thread, so a slow or huge file never holds the window up, and an
// import that takes longer than kReadTimeLimitMs is given up with a message. The notes then
// become messages through the table (ImportRules.h), the notes the source showed come up as
// note windows at their places, and the user is told how many came in, from where, and which
// files could not be read and why.
//
// Export: the prompt asks for a file ending in .md or .json; the messages, in the order in
// force, with the open notes' texts as they stand, are written to it (Export.h).

#include "ImportRules.h"
#include "Readers.h"

#include <QObject>
#include <QPoint>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace pinleaf {

class DataFileSession;
struct Dialogs;
class TClientDataSet;

namespace exchange {
class ExchangeForm;
}

class ExchangeController : public QObject {
    Q_OBJECT
  public:
    struct Controls {
        QWidget* MainForm = nullptr;  // the prompts' parent
        QMenu* Extra1 = nullptr;      // the entries go after "Open..."
        QAction* Open2 = nullptr;
        TClientDataSet* ClientDataSet1 = nullptr;
    };
    ExchangeController(const Controls& controls, DataFileSession& session, const Dialogs& dialogs,
                       QObject* parent);
    ~ExchangeController() override;

    static constexpr int kReadTimeLimitMs = 60000;

    // Shows a message in a note window at `place` (kept on the screen), or at the next cascade
    // place without one. The note windows set it; until then imported notes stay in the view.
    using UndockHook = std::function<void(int number, std::optional<QPoint> place)>;
    void setUndockMessage(UndockHook undock) { undock_ = std::move(undock); }
    // The texts and flags of the messages open in note windows, which the export takes in
    // place of the table's.
    struct OpenNote {
        int number = 0;
        QString text;
        bool locked = false;
        bool finished = false;
    };
    using OpenNotesHook = std::function<std::vector<OpenNote>()>;
    void setOpenNotes(OpenNotesHook notes) { openNotes_ = std::move(notes); }
    // Tests: reads a source in place of readSource.
    using SourceReader =
        std::function<exchange::SourceContents(const QString&, const std::atomic_bool*)>;
    void setReaderForTesting(SourceReader reader) { reader_ = std::move(reader); }

    QAction* Import1() const { return import1_; }
    QAction* Export1() const { return export1_; }
    exchange::ExchangeForm* Prompt() const { return prompt_; }
    bool Importing() const { return running_ != nullptr; }

    // --- Handlers ---
    void Import1Click();
    void Export1Click();
    // Reads `paths` off the interface thread and imports their notes once read; the data file
    // must be open (otherwise the import waits for its opening).
    void StartImport(const QStringList& paths);
    // The reading took too long: it is given up, and the user told.
    void ImportTimerTimer();
    // Exports the messages to `target`; false (the user told why) when it could not.
    bool ExportTo(const QString& target);

  signals:
    // An import ended (with its report, as told), or was given up.
    void importFinished(const QString& report);

  private:
    struct Batch;
    void finishImport(const std::shared_ptr<Batch>& batch);
    void tell(const QString& text);

    const Controls controls_;
    DataFileSession& session_;
    const Dialogs& dialogs_;
    QAction* import1_ = nullptr;
    QAction* export1_ = nullptr;
    exchange::ExchangeForm* prompt_ = nullptr;
    QTimer* importTimer_ = nullptr;
    UndockHook undock_;
    OpenNotesHook openNotes_;
    SourceReader reader_;
    std::shared_ptr<Batch> running_;
    QStringList waiting_;
};

}  // namespace pinleaf
