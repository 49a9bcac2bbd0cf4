#pragma once
// The message table's state behind TClientDataSet: its records, orders, cursor and filter, the
// edit buffer, and the saving of what changed (the dirty and deleted sets are shared by both).
// Included by ClientDataSet.cpp alone.

#include "ClientDataSet.h"
#include "DataFile.h"
#include "FieldConversion.h"
#include "PathText.h"
#include "RowCodec.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pinleaf {

namespace dataset {

// Records carry a sequence number given when they enter the table: reading gives each the
// place it has in the file's own order, and every insert takes the next number, so the file
// order is the order of the sequence numbers and a record keeps its number for as long as it
// lives. The numbers are the records' places in the file too, so a save writes only the
// records that changed.
using Seq = quint64;
// Where a record lives in the table's store: kept for as long as the record lives, then given
// to a record inserted later.
using RowId = quint32;

// An order: a field and whether it is descending.
using OrderKey = std::pair<int, bool>;

inline void runEvent(const TClientDataSet::Event& event, TClientDataSet& table) {
    if (event) {
        // A copy, so that a hook may replace itself while it runs.
        const TClientDataSet::Event hook = event;
        hook(table);
    }
}

// Gives the memory freed while a file was read back to the system; glibc would keep it.
inline void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace dataset

using dataset::Block;
using dataset::compareKeys;
using dataset::fail;
using dataset::findField;
using dataset::fittedRecord;
using dataset::Key;
using dataset::OrderKey;
using dataset::quoted;
using dataset::releaseFreedMemory;
using dataset::RowCodec;
using dataset::RowId;
using dataset::runEvent;
using dataset::Seq;
using dataset::storedValue;

// ---- The table's state ------------------------------------------------------------------

struct TClientDataSet::Impl {
    struct IndexDef {
        QString name;
        int field;
        bool descending;
    };
    struct Row {
        Seq seq = 0;
        Block values;  // none: a free place in the store
    };

    explicit Impl(TClientDataSet* owner, std::vector<FieldDef> defs)
        : q(owner),
          fields(std::move(defs)),
          codec(fields),
          numberField(findField(fields, pinleaf::fields::kNumber)) {}

    TClientDataSet* q;
    std::vector<FieldDef> fields;
    RowCodec codec;
    int numberField;
    QString fileName;
    datafile::StructureCheck structureCheck = datafile::StructureCheck::Always;

    bool active = false;
    DataSetState state = DataSetState::Inactive;
    bool changed = false;
    // The version of the file last read or written; size -1 while none is.
    datafile::FileStamp stamp;
    // The unsaved edits kept in the file, by owner; written along with every save.
    std::map<QString, Record> unsaved;
    // The unsaved edits found in the file when it was opened.
    std::vector<datafile::UnsavedRecord> unsavedOnOpen;
    // The unsaved edits changed since the file last had them (KeepUnsavedInBackground).
    bool unsavedDue = false;

    // The records, each packed, by RowId; the places of deleted records are reused.
    std::vector<Row> store;
    std::vector<RowId> freeIds;
    // The records in file order (ascending sequence numbers).
    std::vector<RowId> fileOrder;
    Seq nextSeq = 1;
    // The records added or changed, and those deleted, since the file was read or written.
    std::set<Seq> dirty;
    std::set<Seq> deleted;
    // The next write must be of the whole file (the places read could not be kept).
    bool wholeWriteDue = false;

    // Each record's identity and change stamp, by sequence number; the deletion records (those
    // read and those made here), and those made since the file was last written.
    std::map<Seq, datafile::MessageStamp> stamps;
    std::vector<datafile::DeletionRecord> deletions;
    std::vector<datafile::DeletionRecord> newDeletions;
    // The file read was of version 1: its next write stores every stamp.
    bool allStampsDue = false;
    // Who makes the changes, and the clock that stamps them (ms since the epoch, UTC).
    QString installation = QStringLiteral("local");
    std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    qint64 lastCreated = 0;

    // Now, for a new record: later than any record made here before, so that two records made
    // in one millisecond still differ.
    qint64 creationTime() {
        lastCreated = std::max(clock(), lastCreated + 1);
        return lastCreated;
    }

    // The current record: always a visible one while browsing, none when the view is empty.
    std::optional<RowId> cursor;
    bool eof = true;
    bool bof = true;

    // The edit buffer of the Edit and Insert states.
    Record buffer;
    bool modified = false;
    std::optional<RowId> cursorBeforeInsert;

    std::vector<IndexDef> indexDefs;
    QString indexName;
    QString indexFieldNames;
    std::optional<OrderKey> order;  // none: file order
    // Orders built so far: the records sorted by the key and then in file order. Each is built
    // when first used, then kept up to date with every change.
    std::map<OrderKey, std::vector<RowId>> orders;

    QString filter;
    std::vector<int> hiddenNumbers;
    // How many records hold each hidden number (for counting the visible records).
    std::vector<int> hiddenCounts;

    void requireActive() const {
        if (!active) {
            fail(QStringLiteral("Cannot perform this operation on a closed table."));
        }
    }

    const char* block(RowId id) const { return store[id].values.get(); }
    Seq seqOf(RowId id) const { return store[id].seq; }
    Record recordOf(RowId id) const { return codec.record(block(id)); }
    Key keyOf(RowId id, int field) const { return codec.key(block(id), field); }

    // The record that has the sequence number `seq`, if any still does.
    std::optional<RowId> idOf(Seq seq) const {
        auto it = std::lower_bound(fileOrder.begin(), fileOrder.end(), seq,
                                   [this](RowId id, Seq s) { return seqOf(id) < s; });
        if (it != fileOrder.end() && seqOf(*it) == seq) {
            return *it;
        }
        return std::nullopt;
    }

    // The value of a field of the current record (the edit buffer while editing).
    FieldValue currentValue(int field) const {
        if (state == DataSetState::Edit || state == DataSetState::Insert) {
            return buffer.at(field);
        }
        if (active && cursor) {
            return codec.value(block(*cursor), field);
        }
        return {};
    }

    Record currentRecord() const {
        if (state == DataSetState::Edit || state == DataSetState::Insert) {
            return buffer;
        }
        if (active && cursor) {
            return recordOf(*cursor);
        }
        return {};
    }

    std::optional<int> numberOf(RowId id) const {
        if (numberField < 0) {
            return std::nullopt;
        }
        return codec.number(block(id), numberField);
    }

    bool visible(RowId id) const {
        if (hiddenNumbers.empty() || numberField < 0) {
            return true;
        }
        const std::optional<int> n = numberOf(id);
        return !n || !std::binary_search(hiddenNumbers.begin(), hiddenNumbers.end(), *n);
    }

    int hiddenCount() const {
        int hidden = 0;
        for (int n : hiddenCounts) {
            hidden += n;
        }
        return hidden;
    }

    void count(RowId id, int delta) {
        if (hiddenNumbers.empty()) {
            return;
        }
        if (const std::optional<int> n = numberOf(id)) {
            auto it = std::lower_bound(hiddenNumbers.begin(), hiddenNumbers.end(), *n);
            if (it != hiddenNumbers.end() && *it == *n) {
                hiddenCounts[std::size_t(it - hiddenNumbers.begin())] += delta;
            }
        }
    }

    void countHidden() {
        hiddenCounts.assign(hiddenNumbers.size(), 0);
        if (hiddenNumbers.empty()) {
            return;
        }
        for (RowId id : fileOrder) {
            count(id, +1);
        }
    }

    // Whether record `a` comes before record `b` in the order `key`: by the key (reversed for
    // a descending order), equal keys in file order.
    bool before(const OrderKey& key, RowId a, RowId b) const {
        const int c = compareKeys(keyOf(a, key.first), keyOf(b, key.first));
        if (c != 0) {
            return key.second ? c > 0 : c < 0;
        }
        return seqOf(a) < seqOf(b);
    }

    // Where the record `id` stands (or would stand) in the order `key`.
    std::vector<RowId>::iterator placeIn(const OrderKey& key, std::vector<RowId>& order,
                                         RowId id) const {
        return std::lower_bound(order.begin(), order.end(), id,
                                [&](RowId a, RowId b) { return before(key, a, b); });
    }

    std::vector<RowId>& orderOf(const OrderKey& key) {
        auto it = orders.find(key);
        if (it != orders.end()) {
            return it->second;
        }
        std::vector<RowId> order = fileOrder;
        // Stable: equal keys stay in file order.
        std::stable_sort(order.begin(), order.end(), [&](RowId a, RowId b) {
            const int c = compareKeys(keyOf(a, key.first), keyOf(b, key.first));
            return key.second ? c > 0 : c < 0;
        });
        return orders.emplace(key, std::move(order)).first->second;
    }

    RowId newId() {
        if (!freeIds.empty()) {
            const RowId id = freeIds.back();
            freeIds.pop_back();
            return id;
        }
        if (store.size() >= std::numeric_limits<RowId>::max()) {
            fail(QStringLiteral("The table cannot hold more records."));
        }
        store.emplace_back();
        return RowId(store.size() - 1);
    }

    // Adds a packed record at the end of the file order.
    RowId addBlock(Block values, Seq seq) {
        const RowId id = newId();
        store[id].seq = seq;
        store[id].values = std::move(values);
        nextSeq = std::max(nextSeq, seq + 1);
        fileOrder.push_back(id);
        for (auto& [key, order] : orders) {
            order.insert(placeIn(key, order, id), id);
        }
        count(id, +1);
        return id;
    }

    RowId addRow(const Record& values) {
        const Seq seq = nextSeq;
        const RowId id = addBlock(codec.pack(values), seq);
        dirty.insert(seq);
        stamps[seq] = datafile::newStamp(installation, creationTime());
        return id;
    }

    void removeRow(RowId id) {
        const Seq seq = seqOf(id);
        dirty.erase(seq);
        deleted.insert(seq);
        if (const auto it = stamps.find(seq); it != stamps.end()) {
            const datafile::DeletionRecord deletion{it->second.id, clock(), it->second.versions};
            deletions.push_back(deletion);
            newDeletions.push_back(deletion);
            stamps.erase(it);
        }
        for (auto& [key, order] : orders) {
            order.erase(placeIn(key, order, id));
        }
        count(id, -1);
        fileOrder.erase(std::lower_bound(fileOrder.begin(), fileOrder.end(), seq,
                                         [this](RowId r, Seq s) { return seqOf(r) < s; }));
        store[id].values.reset();
        if (id + 1 == store.size()) {
            store.pop_back();
        } else {
            freeIds.push_back(id);
        }
    }

    void replaceRow(RowId id, const Record& values) {
        dirty.insert(seqOf(id));
        if (recordOf(id) != values) {
            datafile::raiseStamp(stamps[seqOf(id)], installation, clock());
        }
        Block packed = codec.pack(values);
        // Out of the orders whose key changes, under the old key; back in under the new one.
        std::vector<std::pair<const OrderKey*, std::vector<RowId>*>> moved;
        for (auto& [key, order] : orders) {
            if (compareKeys(keyOf(id, key.first), codec.key(packed.get(), key.first)) != 0) {
                order.erase(placeIn(key, order, id));
                moved.emplace_back(&key, &order);
            }
        }
        count(id, -1);
        store[id].values = std::move(packed);
        count(id, +1);
        for (auto& [key, order] : moved) {
            order->insert(placeIn(*key, *order, id), id);
        }
    }

    template <class It>
    std::optional<RowId> firstVisibleFrom(It it, It end) const {
        for (; it != end; ++it) {
            if (visible(*it)) {
                return *it;
            }
        }
        return std::nullopt;
    }

    std::optional<RowId> firstVisibleInFileOrder() const {
        return firstVisibleFrom(fileOrder.begin(), fileOrder.end());
    }

    // The records in the order in force.
    std::vector<RowId>& inForce() { return order ? orderOf(*order) : fileOrder; }

    // The first (or, backwards, the last) visible record in the order in force.
    std::optional<RowId> edgeVisible(bool backwards) {
        const std::vector<RowId>& list = inForce();
        return backwards ? firstVisibleFrom(list.rbegin(), list.rend())
                         : firstVisibleFrom(list.begin(), list.end());
    }

    // The visible record after (or before) the record `id` in the order in force.
    std::optional<RowId> neighbour(RowId id, bool backwards) {
        std::vector<RowId>& list = inForce();
        std::vector<RowId>::iterator it;
        if (order) {
            it = placeIn(*order, list, id);
        } else {
            it = std::lower_bound(list.begin(), list.end(), seqOf(id),
                                  [this](RowId r, Seq s) { return seqOf(r) < s; });
        }
        if (backwards) {
            return firstVisibleFrom(std::make_reverse_iterator(it), list.rend());
        }
        return firstVisibleFrom(std::next(it), list.end());
    }

    // Where the cursor goes when the record `id` leaves the view.
    std::optional<RowId> replacementFor(RowId id) {
        if (auto next = neighbour(id, false)) {
            return next;
        }
        return neighbour(id, true);
    }

    void setCursor(std::optional<RowId> id) {
        cursor = id;
        eof = bof = !id.has_value();
    }

    std::vector<Record> postedRecords() const {
        std::vector<Record> records;
        records.reserve(fileOrder.size());
        for (RowId id : fileOrder) {
            records.push_back(recordOf(id));
        }
        return records;
    }

    std::vector<qint64> postedSeqs() const {
        std::vector<qint64> seqs;
        seqs.reserve(fileOrder.size());
        for (RowId id : fileOrder) {
            seqs.push_back(qint64(seqOf(id)));
        }
        return seqs;
    }

    // Reads the records of the file, packing each as it comes. Places the table cannot keep
    // (below 1, or not ascending) are given afresh; the first save then writes the whole file
    // in the new order.
    datafile::Contents loadFile() {
        bool keepPlaces = true;
        Seq last = 0;
        std::vector<qint64> fileSeqs;
        datafile::Contents contents = datafile::load(
            fileName,
            [&](qint64 seq, const datafile::StoredRow& row) {
                fileSeqs.push_back(seq);
                if (seq <= 0 || Seq(seq) <= last) {
                    keepPlaces = false;
                }
                last = Seq(std::max<qint64>(seq, 1));
                addBlock(codec.holdsStoredRows()
                             ? codec.pack(row)
                             : codec.pack(fittedRecord(fileName, fields, datafile::toRecord(row))),
                         last);
            },
            structureCheck);
        if (!keepPlaces) {
            nextSeq = 1;
            for (RowId id : fileOrder) {
                store[id].seq = nextSeq++;
            }
        }
        for (std::size_t i = 0; i < fileOrder.size(); ++i) {
            stamps[seqOf(fileOrder[i])] = std::move(contents.stamps[fileSeqs[i]]);
        }
        contents.stamps.clear();
        deletions = std::move(contents.deletions);
        markWritten();
        wholeWriteDue = !keepPlaces;
        allStampsDue = contents.formatVersion < datafile::kFormatVersion;
        return contents;
    }

    void markWritten() {
        dirty.clear();
        deleted.clear();
        changed = false;
        wholeWriteDue = false;
        unsavedDue = false;
        newDeletions.clear();
        allStampsDue = false;
    }

    // Every record's stamp, by sequence number (a whole write).
    std::map<qint64, datafile::MessageStamp> stampsBySeq() const {
        std::map<qint64, datafile::MessageStamp> bySeq;
        for (const auto& [seq, stamp] : stamps) {
            bySeq.emplace(qint64(seq), stamp);
        }
        return bySeq;
    }

    datafile::RowChanges rowChanges() const {
        datafile::RowChanges changes;
        for (const Seq seq : deleted) {
            changes.deleted.push_back(qint64(seq));
        }
        for (const Seq seq : dirty) {
            changes.upserted.emplace_back(qint64(seq), recordOf(*idOf(seq)));
            if (const auto it = stamps.find(seq); it != stamps.end()) {
                changes.stamps.emplace(qint64(seq), it->second);
            }
        }
        if (allStampsDue) {
            changes.stamps = stampsBySeq();
        }
        changes.deletions = newDeletions;
        return changes;
    }

    // Writes the posted records and the unsaved edits kept, after checking that the file on
    // disk is still the one read or last written: only what changed, in place, when the file
    // is the one read; the whole file otherwise.
    void writeFile() {
        waitForSaves();
        checkFileUnchanged();
        const bool inPlace = !wholeWriteDue && stamp.size >= 0 && QFileInfo::exists(fileName);
        if (inPlace) {
            stamp = datafile::update(fileName, rowChanges(), stamp.changes + 1, unsavedRecords());
        } else {
            stamp = datafile::write(fileName, postedRecords(), stamp.changes + 1, unsavedRecords(),
                                    postedSeqs(), stampsBySeq(), deletions);
        }
        markWritten();
    }

    // --- Saving in the background ---
    // One save at a time runs on a worker thread, from a snapshot of the changed rows and of
    // the unsaved edits; a save asked for meanwhile follows it. Anything that reads or writes
    // the file first waits.
    struct SaveResult {
        std::optional<datafile::FileStamp> stamp;
        QString error;
        bool outside = false;
        bool rowsWritten = false;  // else only the unsaved edits were
        std::set<Seq> rows;
        std::set<Seq> deletedRows;
        std::vector<datafile::DeletionRecord> newDeletions;
        bool allStamps = false;
    };
    std::future<SaveResult> flight;
    bool saveAgain = false;

    void startBackgroundSave() {
        if (flight.valid()) {
            saveAgain = true;
            return;
        }
        if (fileName.isEmpty() || stamp.size < 0) {
            return;
        }
        // A whole write of the file is left to writeFile; the unsaved edits can still go in
        // place, as they touch no message.
        const bool rowsDue = changed && !wholeWriteDue;
        if (!rowsDue && !unsavedDue) {
            return;
        }
        SaveResult snapshot;
        datafile::RowChanges changes;
        if (rowsDue) {
            snapshot.rowsWritten = true;
            snapshot.rows = dirty;
            snapshot.deletedRows = deleted;
            snapshot.newDeletions = newDeletions;
            snapshot.allStamps = allStampsDue;
            changes = rowChanges();
            markWritten();
        }
        unsavedDue = false;
        flight =
            std::async(std::launch::async, [this, path = fileName, expected = stamp,
                                            changes = std::move(changes), kept = unsavedRecords(),
                                            result = std::move(snapshot)]() mutable {
                try {
                    const std::optional<datafile::FileStamp> now = datafile::currentStamp(path);
                    if (now && *now != expected) {
                        result.outside = true;
                        result.error =
                            QStringLiteral(
                                "The data file \u2018%1\u2019 was changed by another program.")
                                .arg(shortPath(path));
                    } else {
                        result.stamp = datafile::update(path, changes, expected.changes + 1, kept);
                    }
                } catch (const std::exception& error) {
                    result.error = QString::fromUtf8(error.what());
                }
                // Handed back to the thread the table lives on.
                QMetaObject::invokeMethod(
                    q, [this] { finishBackgroundSave(); }, Qt::QueuedConnection);
                return result;
            });
    }

    // Makes current the first visible record, in the order in force, whose key lies from
    // `from` to `to` (in the order's direction) and that `accept` takes. Returns whether one
    // was found; when none was, the current record stays.
    template <class Accept>
    bool findIn(const Key& from, const Key& to, Accept accept) {
        const OrderKey key = *order;
        std::vector<RowId>& list = orderOf(key);
        const auto sign = [&](int c) { return key.second ? -c : c; };
        auto it = std::lower_bound(list.begin(), list.end(), from, [&](RowId id, const Key& k) {
            return sign(compareKeys(keyOf(id, key.first), k)) < 0;
        });
        for (; it != list.end() && sign(compareKeys(keyOf(*it, key.first), to)) <= 0; ++it) {
            if (visible(*it) && accept(*it)) {
                const bool moved = cursor != *it;
                setCursor(*it);
                if (moved) {
                    emit q->dataChanged();
                }
                runEvent(q->AfterScroll, *q);
                return true;
            }
        }
        return false;
    }

    void finishBackgroundSave() {
        if (!flight.valid()) {
            return;  // already taken by a wait
        }
        SaveResult result = flight.get();
        if (result.stamp) {
            stamp = *result.stamp;
            emit q->saved();
        } else {
            // Not written: the rows are due again, with the values they have now, and so are
            // the unsaved edits.
            for (const Seq seq : result.rows) {
                if (idOf(seq)) {
                    dirty.insert(seq);
                }
            }
            deleted.insert(result.deletedRows.begin(), result.deletedRows.end());
            newDeletions.insert(newDeletions.begin(), result.newDeletions.begin(),
                                result.newDeletions.end());
            allStampsDue = allStampsDue || result.allStamps;
            if (result.rowsWritten) {
                changed = true;
            }
            unsavedDue = true;
            saveAgain = false;
            emit q->saveFailed(result.error, result.outside);
            return;
        }
        if (std::exchange(saveAgain, false)) {
            startBackgroundSave();
        }
    }

    void waitForSaves() {
        while (flight.valid()) {
            finishBackgroundSave();
        }
    }

    void checkFileUnchanged() const {
        if (stamp.size >= 0 && datafile::changedSince(fileName, stamp)) {
            throw DataFileChanged(
                QStringLiteral("The data file \u2018%1\u2019 was changed by another program.")
                    .arg(shortPath(fileName))
                    .toStdString());
        }
    }

    std::vector<datafile::UnsavedRecord> unsavedRecords() const {
        std::vector<datafile::UnsavedRecord> list;
        for (const auto& [owner, record] : unsaved) {
            list.push_back({owner, record});
        }
        return list;
    }

    // Back to the closed state. The named indexes go with the records; a field order stays,
    // as it names a field, which the table keeps.
    void reset() {
        active = false;
        state = DataSetState::Inactive;
        changed = false;
        stamp = datafile::FileStamp{};
        unsaved.clear();
        unsavedOnOpen.clear();
        unsavedDue = false;
        // Swapped out, so that their memory goes too.
        std::vector<Row>().swap(store);
        std::vector<RowId>().swap(freeIds);
        std::vector<RowId>().swap(fileOrder);
        nextSeq = 1;
        dirty.clear();
        deleted.clear();
        wholeWriteDue = false;
        stamps.clear();
        deletions.clear();
        newDeletions.clear();
        allStampsDue = false;
        countHidden();
        orders.clear();
        cursor.reset();
        eof = bof = true;
        buffer.clear();
        modified = false;
        cursorBeforeInsert.reset();
        indexDefs.clear();
        indexName.clear();
        order.reset();
        if (!indexFieldNames.isEmpty()) {
            order = OrderKey{findField(fields, indexFieldNames), false};
        }
    }

    // Takes what an opening read: the table is open on it, its first record current.
    void takeContents(datafile::Contents contents) {
        releaseFreedMemory();
        stamp = contents.stamp;
        unsavedOnOpen = std::move(contents.unsaved);
        for (const datafile::UnsavedRecord& edit : unsavedOnOpen) {
            unsaved[edit.owner] = edit.record;
        }
        active = true;
        state = DataSetState::Browse;
        changed = false;
        setCursor(firstVisibleInFileOrder());
    }

    const IndexDef* findIndex(const QString& name) const {
        for (const IndexDef& def : indexDefs) {
            if (def.name.compare(name, Qt::CaseInsensitive) == 0) {
                return &def;
            }
        }
        return nullptr;
    }

    void writeField(int index, const FieldValue& value) {
        if (state != DataSetState::Edit && state != DataSetState::Insert) {
            fail(QStringLiteral("Cannot change field %1: the table is not in edit or insert mode.")
                     .arg(quoted(fields.at(index).name)));
        }
        buffer[index] = storedValue(fields.at(index), value);
        modified = true;
        emit q->dataChanged();
    }

    const FieldDef& def(int index) const { return fields.at(index); }
};

}  // namespace pinleaf
