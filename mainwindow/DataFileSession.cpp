#include "DataFileSession.h"

#include "BrowseU.h"
#include "ClientDataSet.h"
#include "ConfirmU.h"
#include "DataFile.h"
#include "ErrorReport.h"
#include "FirstDataFile.h"
#include "MainU.h"
#include "OpenU.h"
#include "PromptTexts.h"
#include "Settings.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace pinleaf {

DataFileSession::DataFileSession(TMainForm& form, TRegIniFile& settings)
    : QObject(&form), form_(form), settings_(settings) {
    TClientDataSet& table = *ui().ClientDataSet1;
    table.BeforeOpen = [this](TClientDataSet&) { ClientDataSet1BeforeOpen(); };
    table.AfterOpen = [this](TClientDataSet&) { ClientDataSet1AfterOpen(); };

    // A posted change reaches the data file about a second later.
    connect(ui().SaveTimer, &QTimer::timeout, this, &DataFileSession::SaveTimerTimer);
    connect(&table, &TClientDataSet::tableChanged, this, [this] {
        if (!ui().SaveTimer->isActive()) {
            ui().SaveTimer->start();
        }
    });

    for (QAction* item :
         {ui().Title1, ui().Number1, ui().Date1, ui().Time1, ui().Ascending1, ui().Descending1}) {
        connect(item, &QAction::triggered, this, [this, item] { Number1Click(item); });
    }
    connect(ui().Open2, &QAction::triggered, this, &DataFileSession::Open2Click);
}

const MainFormUi& DataFileSession::ui() const {
    return form_.ui();
}

TClientDataSet& DataFileSession::table() const {
    return *ui().ClientDataSet1;
}

void DataFileSession::setPrompts(TBrowseForm* browse, TOpenForm* open) {
    browseForm_ = browse;
    openForm_ = open;
}

void DataFileSession::ChooseDataFile(const QStringList& arguments, bool firstStart) {
    const QString argument = arguments.value(1);
    if (!argument.isEmpty() && QFileInfo(argument).isFile()) {
        dataFilePath_ = argument;
    } else {
        dataFilePath_ = settings::read(settings_, settings::kFileLocation);
        if (firstStart && dataFilePath_ == settings::defaultDataFile()) {
            dataFilePath_ = createFirstDataFile(dataFilePath_);
        }
    }
    dataFilePending_ = true;
}

void DataFileSession::FormShow() {
    if (dataFilePending_) {
        OpenDataFile();
    }
}

bool DataFileSession::tryOpen(const QString& path) {
    dataFilePath_ = path;
    try {
        table().SetFileName(path);
        table().Open();
    } catch (const std::exception& error) {
        // Not a data file: the table stays closed and the prompt open for another try.
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::OpenDataFile() {
    if (QFileInfo(dataFilePath_).isFile()) {
        try {
            table().SetFileName(dataFilePath_);
            table().Open();
        } catch (const std::exception& error) {
            // The table stays closed and the file pending: the next showing tries again.
            ShowError(ExceptionText(error));
            return;
        }
    } else if (browseForm_) {
        // Ask for the data file; cancelling ends the program.
        const bool opened = browseForm_->Ask(true, openingPromptText(dataFilePath_), dataFilePath_,
                                             [this](const QString& path) { return tryOpen(path); });
        // The path entered last is the data file's path, whatever followed.
        dataFilePath_ = browseForm_->EnteredPath();
        if (!opened) {
            // Closing the main window ends the program through the exit save. It closes once
            // the showing that asked for the data file is over.
            QTimer::singleShot(0, &form_, [form = &form_] { form->close(); });
            return;
        }
    } else {
        // No prompt to ask with: the window stays hidden until there is a data file.
        form_.hide();
        return;
    }

    emit opened();

    table().SetIndexName(kNumberAs);
    table().FindKey(settings::read(settings_, settings::kRecordNumber));
    ApplySortOrder();

    dataFilePending_ = false;
}

void DataFileSession::ClientDataSet1BeforeOpen() {
    // Opening never asks for an index of the previous file.
    table().SetIndexName(QString());
}

void DataFileSession::ClientDataSet1AfterOpen() {
    CreateSortIndexes();
    ApplySortOrder();
}

void DataFileSession::CreateSortIndexes() {
    createSortIndexes(table());
}

QAction* DataFileSession::sortFieldAction(SortField field) const {
    switch (field) {
        case SortField::Title:
            return ui().Title1;
        case SortField::Date:
            return ui().Date1;
        case SortField::Time:
            return ui().Time1;
        case SortField::Number:
            break;
    }
    return ui().Number1;
}

SortChoice DataFileSession::MarkedSortChoice() const {
    SortChoice choice;
    for (SortField field :
         {SortField::Title, SortField::Number, SortField::Date, SortField::Time}) {
        if (sortFieldAction(field)->isChecked()) {
            choice.field = field;
        }
    }
    choice.ascending = ui().Ascending1->isChecked();
    return choice;
}

void DataFileSession::MarkSortChoice(SortChoice choice) {
    sortFieldAction(choice.field)->setChecked(true);
    (choice.ascending ? ui().Ascending1 : ui().Descending1)->setChecked(true);
}

void DataFileSession::ApplySortOrder() {
    if (table().Active()) {
        applySortOrder(table(), MarkedSortChoice());
    }
}

void DataFileSession::Number1Click(QAction* item) {
    item->setChecked(true);
    ApplySortOrder();
}

void DataFileSession::SaveTimerTimer() {
    // Posted changes reach the disk within a second or two, so a crash or a power cut loses
    // at most the message being typed. A file that has gone is left to the exit save.
    if (!table().Active() || !table().ChangedSinceWrite() ||
        !QFileInfo(table().FileName()).isFile()) {
        return;
    }
    try {
        table().SaveChanges();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
    }
}

bool DataFileSession::trySwitch(const QString& path) {
    const QString previous = dataFilePath_;
    const bool wasOpen = table().Active();
    try {
        // An edit in progress is kept: changed fields are posted before the old file is written.
        table().CheckBrowseMode();
        // Written to the old file when it changed.
        table().Close();
    } catch (const std::exception& error) {
        // The old file cannot be written: it stays open, nothing changes.
        ShowError(ExceptionText(error));
        return false;
    }

    dataFilePath_ = path;
    table().SetFileName(path);
    try {
        table().Open();
    } catch (const std::exception& error) {
        // Not a data file: back to the previous one, which was just written, so nothing is lost.
        dataFilePath_ = previous;
        table().SetFileName(previous);
        if (wasOpen) {
            try {
                table().Open();
            } catch (const std::exception& again) {
                ShowError(ExceptionText(again));
            }
        }
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::Open2Click() {
    if (HasUndockedNotes()) {
        // The notes hold messages of the open file: they go back first, and the user gives
        // the command again.
        if (Confirm(dockAllQuestion())) {
            emit dockAllRequested();
        }
        return;
    }
    if (!openForm_) {
        return;
    }
    openForm_->Ask(true, openOtherPromptText(), settings::defaultDataFile(),
                   [this](const QString& path) { return trySwitch(path); });
}

bool DataFileSession::trySave(const QString& path) {
    dataFilePath_ = path;
    try {
        // The edit and post mark the table changed, so the close always writes it.
        table().Edit();
        table().Post();
        table().SetFileName(path);
        table().Close();
    } catch (const std::exception& error) {
        // The file could not be written: the table keeps its messages, the prompt stays.
        ShowError(ExceptionText(error));
        return false;
    }
    return true;
}

void DataFileSession::WriteOnExit() {
    ui().SaveTimer->stop();
    if (!table().Active()) {
        return;
    }
    try {
        settings::write(settings_, settings::kRecordNumber,
                        table().FieldByName(fields::kNumber).AsInteger());
        emit aboutToWrite();
        if (!QFileInfo(dataFilePath_).isFile() && browseForm_) {
            // The data file has gone while the program ran (deleted, or its disk taken away):
            // the user names a file for the messages, or lets them go.
            savingPromptOpen_ = true;
            browseForm_->Ask(false, savingPromptText(dataFilePath_), dataFilePath_,
                             [this](const QString& path) { return trySave(path); });
            savingPromptOpen_ = false;
            dataFilePath_ = browseForm_->EnteredPath();
            if (terminating_ && table().Active()) {
                // Ended (logout, shutdown, a signal) while the user was being asked: keep the
                // messages in a file of their own rather than lose them.
                SaveRecoveryFile();
            }
        } else {
            // The edit and post mark the table changed, so closing always writes the file
            // (without a prompt to ask, a file that has gone is written again).
            table().Edit();
            table().Post();
            table().Close();
        }
    } catch (const std::exception& error) {
        ShowError(ExceptionText(error));
    }
}

void DataFileSession::TerminationRequested() {
    terminating_ = true;
    if (savingPromptOpen_ && browseForm_) {
        // The exit save is waiting for the user: answer for them, so the program can end.
        browseForm_->close();
    }
}

void DataFileSession::SaveRecoveryFile() {
    QString folder = qEnvironmentVariable("XDG_DATA_HOME");
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        folder = QDir::homePath() + QStringLiteral("/.local/share");
    }
    folder += QStringLiteral("/pinleaf");
    QDir().mkpath(folder);
    const QString path =
        folder + QStringLiteral("/Pinleaf-recovered-%1.cds")
                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    try {
        // Every message, in the file's own order: the program is ending, so the order and
        // filter in force need not come back.
        table().CheckBrowseMode();
        table().SetIndexName(QString());
        table().SetFilter(QString());
        std::vector<Record> records;
        for (table().First(); !table().Eof(); table().Next()) {
            records.push_back(table().CurrentRecord());
        }
        datafile::write(path, records);
        std::fprintf(stderr, "Pinleaf: the messages were saved to %s\n", qPrintable(path));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Pinleaf: %s\n", error.what());
    }
}

}  // namespace pinleaf
