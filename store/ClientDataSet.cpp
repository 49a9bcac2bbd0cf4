/*
 * TField forwards each read and write to its table's Impl by field index. TClientDataSet is a
 * front over Impl `d`, which holds the rows, cursor, orders, filter, stamps and file state.
 * Opening loads the file into a separate or reset Impl and takes its contents. Navigation, index,
 * filter and lookup calls first finish an edit through CheckBrowseMode. Post and Delete set
 * `changed` and emit tableChanged, and writes follow through writeFile or a background save. Every
 * file operation first waits for a running background save, because that save reads Impl's state.
 */
#include "ClientDataSet.h"

#include "TableState.h"
#include "ViewFilter.h"

#include <QStringList>

namespace pinleaf {

using dataset::keyOf;
using dataset::parseFilter;

// ---- TField -----------------------------------------------------------------------------

QString TField::FieldName() const {
    return table_->d->def(index_).name;
}

FieldValue TField::Value() const {
    return table_->d->currentValue(index_);
}

bool TField::IsNull() const {
    return isNull(Value());
}

void TField::SetValue(const FieldValue& value) {
    table_->d->writeField(index_, value);
}
// ---- TClientDataSet ---------------------------------------------------------------------

TClientDataSet::TClientDataSet(QObject* parent) : TClientDataSet(messageFields(), parent) {}

TClientDataSet::TClientDataSet(std::vector<FieldDef> fields, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(fields))) {}

// Destroying an open table does not write it: the program closes the table itself, where a
// failed write can still be reported.
TClientDataSet::~TClientDataSet() {
    // A save still running reads this table's state: let it end first.
    if (d->flight.valid()) {
        d->flight.wait();
    }
}

const std::vector<FieldDef>& TClientDataSet::Fields() const {
    return d->fields;
}

QString TClientDataSet::FileName() const {
    return d->fileName;
}

void TClientDataSet::SetFileName(const QString& path) {
    d->fileName = path;
}

void TClientDataSet::SetStructureCheck(datafile::StructureCheck check) {
    d->structureCheck = check;
}

bool TClientDataSet::Active() const {
    return d->active;
}

void TClientDataSet::SetActive(bool active) {
    // Opening an open table or closing a closed one does nothing, and no events run.
    if (active == d->active) {
        return;
    }
    // A background save must end before reset clears, or loading replaces, the state it reads.
    d->waitForSaves();
    if (!active) {
        // Write first: when the write fails the table stays as it was, edit and all.
        if (d->changed && !d->fileName.isEmpty()) {
            d->writeFile();
        }
        // markCleanEnd writes no mark when the file on disk no longer has d->stamp's size and
        // modification time.
        if (d->structureCheck == datafile::StructureCheck::AfterUncleanEnd &&
            !d->fileName.isEmpty()) {
            datafile::markCleanEnd(d->fileName, d->stamp);
        }
        // Only reached when writeFile did not throw; a failed write leaves the table open with its
        // records.
        d->reset();
        emit dataChanged();
        return;
    }
    // BeforeOpen may open the table itself (for example through CreateDataSet); the check below
    // then skips the file read.
    runEvent(BeforeOpen, *this);
    if (d->active) {
        return;  // BeforeOpen opened the table itself
    }
    datafile::Contents contents;
    try {
        contents = d->loadFile();
    } catch (...) {
        d->reset();
        throw;
    }
    d->takeContents(std::move(contents));
    emit dataChanged();
    runEvent(AfterOpen, *this);
    // AfterOpen may close the table or leave no current record; AfterScroll runs only while a
    // record is current.
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

void TClientDataSet::Reload(const QString& path) {
    d->requireActive();
    d->waitForSaves();
    // Read beside the table first: a file that cannot be read changes nothing here.
    Impl read(this, d->fields);
    read.fileName = path.isEmpty() ? d->fileName : path;
    read.structureCheck = d->structureCheck;
    datafile::Contents contents = read.loadFile();

    // As a close without writing and an opening; the view filter and a field order stay.
    d->reset();
    d->fileName = read.fileName;
    emit dataChanged();
    runEvent(BeforeOpen, *this);
    if (d->active) {
        return;  // BeforeOpen opened the table itself
    }
    // Only what loadFile filled in `read` moves over; countHidden then counts the kept filter's
    // hidden numbers among the new records.
    d->store = std::move(read.store);
    d->freeIds = std::move(read.freeIds);
    d->fileOrder = std::move(read.fileOrder);
    d->nextSeq = read.nextSeq;
    d->wholeWriteDue = read.wholeWriteDue;
    d->stamps = std::move(read.stamps);
    d->deletions = std::move(read.deletions);
    d->allStampsDue = read.allStampsDue;
    d->countHidden();
    d->takeContents(std::move(contents));
    emit dataChanged();
    runEvent(AfterOpen, *this);
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

void TClientDataSet::CreateDataSet() {
    if (d->active) {
        fail(QStringLiteral("Cannot create the table: it is already open."));
    }
    runEvent(BeforeOpen, *this);
    // Checked again because BeforeOpen may have opened the table.
    if (d->active) {
        fail(QStringLiteral("Cannot create the table: it is already open."));
    }
    d->active = true;
    d->state = DataSetState::Browse;
    d->changed = false;
    // A created table starts empty, with no current record.
    d->setCursor(std::nullopt);
    emit dataChanged();
    runEvent(AfterOpen, *this);
    if (d->active && d->cursor) {
        runEvent(AfterScroll, *this);
    }
}

DataSetState TClientDataSet::State() const {
    return d->state;
}

void TClientDataSet::CheckBrowseMode() {
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
        if (Modified()) {
            Post();
        } else {
            Cancel();
        }
    }
}

void TClientDataSet::First() {
    d->requireActive();
    CheckBrowseMode();
    const std::optional<RowId> before = d->cursor;
    // edgeVisible(false) gives the first visible record and edgeVisible(true) the last.
    // dataChanged comes only on a move, but AfterScroll always runs.
    d->setCursor(d->edgeVisible(false));
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Last() {
    d->requireActive();
    CheckBrowseMode();
    const std::optional<RowId> before = d->cursor;
    d->setCursor(d->edgeVisible(true));
    if (d->cursor != before) {
        emit dataChanged();
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Next() {
    d->requireActive();
    CheckBrowseMode();
    // No current record means an empty view, where both ends are reached.
    if (!d->cursor) {
        d->eof = d->bof = true;
    } else if (const std::optional<RowId> next = d->neighbour(*d->cursor, false)) {
        d->setCursor(next);
        emit dataChanged();
    } else {
        // At the last visible record the cursor stays put and only Eof is set.
        d->eof = true;
        d->bof = false;
    }
    runEvent(AfterScroll, *this);
}

void TClientDataSet::Prior() {
    d->requireActive();
    CheckBrowseMode();
    if (!d->cursor) {
        d->eof = d->bof = true;
    } else if (const std::optional<RowId> prior = d->neighbour(*d->cursor, true)) {
        d->setCursor(prior);
        emit dataChanged();
    } else {
        d->bof = true;
        d->eof = false;
    }
    runEvent(AfterScroll, *this);
}

bool TClientDataSet::Eof() const {
    return d->eof;
}

bool TClientDataSet::Bof() const {
    return d->bof;
}

int TClientDataSet::RecordCount() const {
    if (!d->active) {
        return 0;
    }
    // Hidden records are not counted: 10 rows with 3 hidden by the filter give 7.
    return static_cast<int>(d->fileOrder.size()) - d->hiddenCount();
}

void TClientDataSet::Edit() {
    d->requireActive();
    CheckBrowseMode();
    // With no record to edit, editing starts an insert instead (and AfterInsert runs).
    if (!d->cursor) {
        Insert();
        return;
    }
    d->buffer = d->recordOf(*d->cursor);
    d->modified = false;
    d->state = DataSetState::Edit;
    emit dataChanged();
}

void TClientDataSet::Insert() {
    d->requireActive();
    CheckBrowseMode();
    // Kept so that Cancel can return to the record that was current.
    d->cursorBeforeInsert = d->cursor;
    // A blank record with one null value per field.
    d->buffer = Record(d->fields.size());
    d->modified = false;
    d->state = DataSetState::Insert;
    emit dataChanged();
    runEvent(AfterInsert, *this);
}

void TClientDataSet::Post() {
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) {
        return;
    }
    RowId id;
    // Only a post that changes what is stored makes something to write.
    bool changes = true;
    // In Edit the cursor is the edited record. Comparing with the stored values lets a post of
    // unchanged values leave `changed` as it was.
    if (d->state == DataSetState::Edit) {
        id = *d->cursor;
        changes = d->recordOf(id) != d->buffer;
        d->replaceRow(id, d->buffer);
    } else {
        // An insert adds a new row and posts to its id.
        id = d->addRow(d->buffer);
    }
    d->buffer.clear();
    d->modified = false;
    d->cursorBeforeInsert.reset();
    d->state = DataSetState::Browse;
    d->changed = d->changed || changes;
    // A record that the filter hides once posted leaves the view like a deleted one.
    d->setCursor(d->visible(id) ? std::optional<RowId>(id) : d->replacementFor(id));
    // tableChanged only when stored values changed; dataChanged always, since the state went back
    // to Browse.
    if (changes) {
        emit tableChanged();
    }
    emit dataChanged();
    runEvent(AfterPost, *this);
}

void TClientDataSet::Cancel() {
    // Cancelling an insert returns to the record current before it; cancelling an edit keeps the
    // cursor; in any other state nothing happens.
    if (d->state == DataSetState::Insert) {
        d->setCursor(d->cursorBeforeInsert);
        d->cursorBeforeInsert.reset();
    } else if (d->state != DataSetState::Edit) {
        return;
    }
    d->buffer.clear();
    d->modified = false;
    d->state = DataSetState::Browse;
    emit dataChanged();
}

void TClientDataSet::Delete() {
    d->requireActive();
    // In Insert there is no stored record to delete: the unposted one is dropped.
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (!d->cursor) {
        fail(QStringLiteral("Cannot delete: the table shows no record."));
    }
    if (d->state == DataSetState::Edit) {
        Cancel();
    }
    const RowId id = *d->cursor;
    // Chosen before removeRow, while the row and its neighbours are still in place.
    const std::optional<RowId> next = d->replacementFor(id);
    d->removeRow(id);
    d->setCursor(next);
    d->changed = true;
    emit tableChanged();
    emit dataChanged();
    runEvent(AfterDelete, *this);
}

void TClientDataSet::InsertRecord(const Record& values) {
    d->requireActive();
    // Fewer values than fields is allowed: 3 values into a 5-field table leave the last two null.
    if (values.size() > d->fields.size()) {
        fail(QStringLiteral("Cannot insert a record of %1 values into a table of %2 fields.")
                 .arg(values.size())
                 .arg(d->fields.size()));
    }
    Record record(d->fields.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each given value goes through storedValue for its field before the insert starts.
        record[i] = storedValue(d->fields[i], values[i]);
    }
    Insert();  // AfterInsert sees the blank record, as with a step-by-step insert
    // AfterInsert may have posted or cancelled the blank record; the insert state is set up again
    // so that these values still post as a new record.
    if (d->state != DataSetState::Insert) {
        // AfterInsert finished the insert itself; carry on with a fresh one.
        d->cursorBeforeInsert = d->cursor;
        d->state = DataSetState::Insert;
    }
    d->buffer = std::move(record);
    d->modified = true;
    Post();
}

TField TClientDataSet::FieldByName(const QString& name) {
    // findField gives a negative index for an unknown name.
    const int index = findField(d->fields, name);
    if (index < 0) {
        fail(QStringLiteral("Field %1 not found.").arg(quoted(name)));
    }
    return TField(this, index);
}

bool TClientDataSet::Modified() const {
    return (d->state == DataSetState::Edit || d->state == DataSetState::Insert) && d->modified;
}

void TClientDataSet::AddIndex(const QString& name, const QString& fieldName, bool descending) {
    if (name.trimmed().isEmpty()) {
        fail(QStringLiteral("An index needs a name."));
    }
    const int field = findField(d->fields, fieldName);
    if (field < 0) {
        fail(QStringLiteral("Cannot add index %1: field %2 not found.")
                 .arg(quoted(name), quoted(fieldName)));
    }
    // Adding a name again redefines the index.
    for (Impl::IndexDef& def : d->indexDefs) {
        // Names match without regard to case and keep the spelling first given. Only the key of
        // the index in force is updated here.
        if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
            def.field = field;
            def.descending = descending;
            if (def.name == d->indexName) {
                d->order = OrderKey{field, descending};
            }
            return;
        }
    }
    d->indexDefs.push_back({name, field, descending});
}

QStringList TClientDataSet::IndexNames() const {
    QStringList names;
    for (const Impl::IndexDef& def : d->indexDefs) {
        names << def.name;
    }
    return names;
}

QString TClientDataSet::IndexName() const {
    return d->indexName;
}

void TClientDataSet::SetIndexName(const QString& name) {
    // The name is checked before CheckBrowseMode, so an unknown name throws with the table and any
    // edit unchanged.
    std::optional<OrderKey> order;
    QString canonical;
    if (!name.isEmpty()) {
        const Impl::IndexDef* def = d->findIndex(name);
        if (!def) {
            fail(QStringLiteral("Index %1 not found.").arg(quoted(name)));
        }
        order = OrderKey{def->field, def->descending};
        canonical = def->name;
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->indexName = canonical;
    // An index and a field order exclude each other: setting one clears the other.
    d->indexFieldNames.clear();
    d->order = order;
    if (d->active) {
        if (d->order) {
            // With the file order in force (no order) nothing is built. Eof and Bof both become
            // true exactly when no record is current.
            d->orderOf(*d->order);
        }
        d->eof = d->bof = !d->cursor;
    }
}

QString TClientDataSet::IndexFieldNames() const {
    return d->indexFieldNames;
}

void TClientDataSet::SetIndexFieldNames(const QString& fieldName) {
    std::optional<OrderKey> order;
    QString canonical;
    if (!fieldName.isEmpty()) {
        const int field = findField(d->fields, fieldName);
        if (field < 0) {
            fail(QStringLiteral("Field %1 not found.").arg(quoted(fieldName)));
        }
        // A field order is always ascending, and its name is the field's own spelling.
        order = OrderKey{field, false};
        canonical = d->fields[field].name;
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->indexFieldNames = canonical;
    d->indexName.clear();
    d->order = order;
    if (d->active) {
        if (d->order) {
            d->orderOf(*d->order);
        }
        d->eof = d->bof = !d->cursor;
    }
}

bool TClientDataSet::FindKey(const FieldValue& key) {
    d->requireActive();
    if (!d->order) {
        fail(QStringLiteral("Cannot look up a key: no index or field order is in force."));
    }
    // Not cut to the field's size: a longer text matches no record.
    const FieldValue wanted = storedValue(d->def(d->order->first), key, false);
    CheckBrowseMode();
    QByteArray utf8;
    // keyOf is given a buffer that lives as long as the key it returns.
    const Key want = keyOf(wanted, utf8);
    // One key as both ends makes a range of equal keys, and every record in it is accepted, so the
    // first one wins.
    return d->findIn(want, want, [](RowId) { return true; });
}

bool TClientDataSet::FindRange(const FieldValue& first, const FieldValue& last,
                               const std::function<bool(const Record&)>& accept) {
    d->requireActive();
    if (!d->order) {
        fail(QStringLiteral("Cannot look up a key: no index or field order is in force."));
    }
    const FieldDef& def = d->def(d->order->first);
    const FieldValue from = storedValue(def, first, false);
    const FieldValue to = storedValue(def, last, false);
    CheckBrowseMode();
    QByteArray fromUtf8;
    QByteArray toUtf8;
    Record values;
    // Each record in the range is decoded into the same `values` before `accept` sees it.
    return d->findIn(keyOf(from, fromUtf8), keyOf(to, toUtf8), [&](RowId id) {
        d->codec.recordInto(d->block(id), values);
        return accept(values);
    });
}

QString TClientDataSet::Filter() const {
    return d->filter;
}

void TClientDataSet::SetFilter(const QString& expression) {
    // The expression is parsed before anything changes, so a bad filter, or one on a table without
    // NUMBER, leaves the filter as it was.
    std::vector<int> hidden = parseFilter(expression);
    if (!hidden.empty() && d->numberField < 0) {
        fail(QStringLiteral("Cannot filter on NUMBER: the table has no such field."));
    }
    if (d->active) {
        CheckBrowseMode();
    }
    d->filter = expression;
    d->hiddenNumbers = std::move(hidden);
    d->countHidden();
    if (d->active) {
        // A new filter makes the first visible record current, whatever was current before.
        d->setCursor(d->edgeVisible(false));
        emit dataChanged();
        runEvent(AfterScroll, *this);
    }
}

bool TClientDataSet::ChangedSinceWrite() const {
    return d->changed;
}

void TClientDataSet::SaveChanges() {
    // Nothing to write: the table is closed, unchanged since the last write, or belongs to no
    // file.
    if (!d->active || !d->changed || d->fileName.isEmpty()) {
        return;
    }
    d->writeFile();
}

void TClientDataSet::SaveChangesInBackground() {
    if (!d->active || !d->changed || d->fileName.isEmpty()) {
        return;
    }
    // With a whole write due, or a stamp of negative size, the write happens here on the calling
    // thread and saved comes at once.
    if (d->wholeWriteDue || d->stamp.size < 0) {
        d->writeFile();  // rare: the file is written whole once, here
        emit saved();
        return;
    }
    d->startBackgroundSave();
}

void TClientDataSet::WaitForSaves() {
    d->waitForSaves();
}

void TClientDataSet::SaveAs(const QString& path) {
    d->requireActive();
    d->waitForSaves();
    // The change count goes one above the current stamp's. The posted records, unsaved edits,
    // places, stamps and deletions all go to `path`.
    d->stamp = datafile::write(path, d->postedRecords(), d->stamp.changes + 1, d->unsavedRecords(),
                               d->postedSeqs(), d->stampsBySeq(), d->deletions);
    d->fileName = path;
    d->markWritten();
}

void TClientDataSet::KeepUnsaved(const QString& owner, const Record& record) {
    d->requireActive();
    d->waitForSaves();
    if (d->fileName.isEmpty()) {
        return;
    }
    // checkFileUnchanged comes before the write, which returns the file's new stamp.
    d->checkFileUnchanged();
    d->stamp = datafile::keepUnsaved(d->fileName, owner, record);
    // An empty record removes the owner's edit, matching what keepUnsaved wrote to the file.
    if (record.empty()) {
        d->unsaved.erase(owner);
    } else {
        d->unsaved[owner] = record;
    }
}

void TClientDataSet::KeepUnsavedInBackground(const QString& owner, const Record& record) {
    d->requireActive();
    if (record.empty()) {
        d->unsaved.erase(owner);
    } else {
        d->unsaved[owner] = record;
    }
    // Tells the background save to write the unsaved edits even when no record changed.
    d->unsavedDue = true;
    d->startBackgroundSave();
}

void TClientDataSet::ForgetUnsaved(const QString& owner) {
    // The file still holds it: the next write is due, to take it out.
    if (d->unsaved.erase(owner) > 0) {
        d->changed = true;
    }
}

std::vector<datafile::UnsavedRecord> TClientDataSet::UnsavedOnOpen() const {
    return d->unsavedOnOpen;
}

bool TClientDataSet::ChangedOnDisk() const {
    d->waitForSaves();
    // A closed table, one without a file, or one whose stamp has negative size reports no outside
    // change.
    if (!d->active || d->fileName.isEmpty() || d->stamp.size < 0) {
        return false;
    }
    return datafile::changedSince(d->fileName, d->stamp);
}

std::vector<Record> TClientDataSet::PostedRecords() const {
    return d->postedRecords();
}

void TClientDataSet::Abandon() {
    if (!d->active) {
        return;
    }
    d->waitForSaves();
    d->reset();
    emit dataChanged();
}

Record TClientDataSet::CurrentRecord() const {
    return d->currentRecord();
}

}  // namespace pinleaf

namespace pinleaf {

void TClientDataSet::SetInstallationId(const QString& installation) {
    d->installation = installation;
}

void TClientDataSet::SetClockForTesting(std::function<qint64()> clock) {
    d->clock = std::move(clock);
}

std::vector<datafile::MessageStamp> TClientDataSet::PostedStamps() const {
    std::vector<datafile::MessageStamp> list;
    list.reserve(d->fileOrder.size());
    for (RowId id : d->fileOrder) {
        // Stamps are keyed by the row's place (seq); a row without one gets an empty stamp, so the
        // list stays as long as fileOrder.
        const auto it = d->stamps.find(d->seqOf(id));
        list.push_back(it != d->stamps.end() ? it->second : datafile::MessageStamp{});
    }
    return list;
}

std::vector<datafile::DeletionRecord> TClientDataSet::Deletions() const {
    return d->deletions;
}

}  // namespace pinleaf

namespace pinleaf {

merge::Side TClientDataSet::PostedSide() const {
    merge::Side side;
    const std::vector<Record> records = d->postedRecords();
    const std::vector<datafile::MessageStamp> stamps = PostedStamps();
    side.messages.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Records and stamps pair by index, both following the file order.
        side.messages.push_back({records[i], stamps[i]});
    }
    side.deletions = d->deletions;
    return side;
}

datafile::MessageStamp TClientDataSet::CurrentStamp() const {
    // No stamp is shown while closed, with no current record, or during an insert, whose record
    // has no stamp yet.
    if (!d->active || !d->cursor || d->state == DataSetState::Insert) {
        return {};
    }
    const auto it = d->stamps.find(d->seqOf(*d->cursor));
    return it != d->stamps.end() ? it->second : datafile::MessageStamp{};
}

std::vector<datafile::UnsavedRecord> TClientDataSet::KeptUnsaved() const {
    return d->unsavedRecords();
}

void TClientDataSet::TakeMessages(const merge::Side& side, const std::vector<qint64>& seqs,
                                  const datafile::FileStamp& stamp, bool unsavedWritten) {
    d->requireActive();
    d->waitForSaves();
    Impl& t = *d;
    // An edit that typed nothing is dropped, so only a real edit is carried over the replacement.
    if ((t.state == DataSetState::Edit || t.state == DataSetState::Insert) && !t.modified) {
        Cancel();
    }
    // A row is followed through the replacement by the id in its stamp; a row without a stamp has
    // an empty id, which never matches below.
    const auto idOfRow = [&t](std::optional<RowId> row) {
        if (!row) {
            return QString();
        }
        const auto it = t.stamps.find(t.seqOf(*row));
        return it != t.stamps.end() ? it->second.id : QString();
    };
    const QString currentId = idOfRow(t.cursor);
    const QString beforeInsertId = idOfRow(t.cursorBeforeInsert);
    // The current record's NUMBER before the replacement, to tell later whether the edit buffer
    // still holds it untyped.
    const std::optional<int> currentNumber = t.cursor ? t.numberOf(*t.cursor) : std::nullopt;
    // The hidden numbers that belong to a record follow it; the others stay as they are.
    std::vector<QString> hiddenIds;
    std::set<int> hiddenHeld;
    if (!t.hiddenNumbers.empty()) {
        // Collects the identities of the records whose numbers the filter hides, and which hidden
        // numbers belonged to a record.
        for (RowId row : t.fileOrder) {
            const std::optional<int> n = t.numberOf(row);
            if (n && std::binary_search(t.hiddenNumbers.begin(), t.hiddenNumbers.end(), *n)) {
                hiddenIds.push_back(idOfRow(row));
                hiddenHeld.insert(*n);
            }
        }
    }

    // All rows, orders and stamps are dropped and rebuilt from `side`.
    t.store.clear();
    t.freeIds.clear();
    t.fileOrder.clear();
    t.orders.clear();
    t.stamps.clear();
    t.nextSeq = 1;
    // Places are kept only when there is one per message and they are positive and strictly
    // rising: {3, 5, 9} is kept, while {3, 3} or one holding 0 gives places 1..n instead.
    bool keepPlaces = seqs.size() == side.messages.size();
    for (std::size_t i = 0; keepPlaces && i < seqs.size(); ++i) {
        keepPlaces = seqs[i] > 0 && (i == 0 || seqs[i] > seqs[i - 1]);
    }
    std::map<QString, RowId> rows;
    for (std::size_t i = 0; i < side.messages.size(); ++i) {
        const Seq seq = keepPlaces ? Seq(seqs[i]) : Seq(i + 1);
        const RowId row = t.addBlock(t.codec.pack(side.messages[i].record), seq);
        t.stamps[seq] = side.messages[i].stamp;
        // emplace keeps the first row for an id that appears twice.
        rows.emplace(side.messages[i].stamp.id, row);
    }
    t.deletions = side.deletions;
    // The given stamp replaces the one markWritten leaves, since the file on disk is now that
    // version.
    t.markWritten();
    t.stamp = stamp;
    // Places that cannot be kept are given afresh, and the file is written whole in them.
    t.wholeWriteDue = !keepPlaces;
    t.changed = !keepPlaces;
    // Unsaved edits are due again only when some are kept and the caller's write did not carry
    // them.
    t.unsavedDue = !unsavedWritten && !t.unsaved.empty();
    const auto rowWithId = [&rows](const QString& id) -> std::optional<RowId> {
        const auto it = rows.find(id);
        // An empty id finds nothing even if a message with an empty id was added.
        if (id.isEmpty() || it == rows.end()) {
            return std::nullopt;
        }
        return it->second;
    };

    if (!hiddenIds.empty() || !hiddenHeld.empty()) {
        std::set<int> hidden;
        // A hidden number no record held stays hidden. A hidden record's number follows it to its
        // new number, and a number whose record went is dropped. Example: hidden 4 and 7, record 4
        // now numbered 5, 7 unheld: hidden {5, 7}.
        for (int n : t.hiddenNumbers) {
            if (!hiddenHeld.contains(n)) {
                hidden.insert(n);
            }
        }
        for (const QString& id : hiddenIds) {
            if (const auto row = rowWithId(id)) {
                if (const std::optional<int> n = t.numberOf(*row)) {
                    hidden.insert(*n);
                }
            }
        }
        const std::vector<int> numbers(hidden.begin(), hidden.end());
        // The filter text is rebuilt only when the set changed, e.g. "(NUMBER <> 5) AND (NUMBER <>
        // 7)".
        if (numbers != t.hiddenNumbers) {
            QStringList terms;
            for (int n : numbers) {
                terms << QStringLiteral("(NUMBER <> %1)").arg(n);
            }
            t.filter = terms.join(QStringLiteral(" AND "));
            t.hiddenNumbers = numbers;
        }
    }
    t.countHidden();

    // A linear scan over all rows, visible or not.
    const auto numberInUse = [&t](int number) {
        for (RowId row : t.fileOrder) {
            if (t.numberOf(row) == number) {
                return true;
            }
        }
        return false;
    };
    const auto freeNumber = [&t, &numberInUse] {
        // One above the highest number in use while that stays below 32767; otherwise the lowest
        // unused number from 1. Example: numbers 1, 2 and 4 give 5; with 32767 in use and 3 free,
        // 3.
        int highest = 0;
        for (RowId row : t.fileOrder) {
            highest = std::max(highest, t.numberOf(row).value_or(0));
        }
        if (highest < std::numeric_limits<qint16>::max()) {
            return highest + 1;
        }
        int number = 1;
        while (numberInUse(number)) {
            ++number;
        }
        return number;
    };

    const int numberField = t.numberField;
    if (t.state == DataSetState::Edit) {
        // The edited record still exists: the cursor follows it. NUMBER in the buffer takes the
        // record's new number only when it still equals the old one, meaning it was not typed.
        if (const auto row = rowWithId(currentId)) {
            t.setCursor(row);
            const std::optional<int> now = t.numberOf(*row);
            const int* typed =
                numberField >= 0 ? std::get_if<int>(&t.buffer[std::size_t(numberField)]) : nullptr;
            if (now && currentNumber && typed && *typed == *currentNumber) {
                t.buffer[std::size_t(numberField)] = *now;
            }
        } else {
            // Deleted elsewhere while typed into here: what is typed comes back as a message.
            t.state = DataSetState::Insert;
            t.setCursor(t.edgeVisible(false));
            t.cursorBeforeInsert = t.cursor;
        }
    } else if (t.state == DataSetState::Insert) {
        // An insert keeps its way back to the record current before it, found by identity, else to
        // the first visible one.
        const auto before = rowWithId(beforeInsertId);
        t.setCursor(before ? before : t.edgeVisible(false));
        t.cursorBeforeInsert = t.cursor;
    } else {
        const auto row = rowWithId(currentId);
        // A record now hidden by the filter, or gone, gives way to the first visible one.
        t.setCursor(row && t.visible(*row) ? row : t.edgeVisible(false));
    }
    // Covers an insert carried over from a lost edit too: a typed NUMBER that a record now holds
    // is replaced by a free one.
    if (t.state == DataSetState::Insert && numberField >= 0) {
        const int* typed = std::get_if<int>(&t.buffer[std::size_t(numberField)]);
        if (typed && numberInUse(*typed)) {
            t.buffer[std::size_t(numberField)] = freeNumber();
        }
    }
    emit dataChanged();
    // AfterScroll runs only while browsing, so handlers do not see an edit buffer mid-way.
    if (t.state == DataSetState::Browse) {
        runEvent(AfterScroll, *this);
    }
}

}  // namespace pinleaf
