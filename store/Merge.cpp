/*
 * Merges two sides of the message data by stamp identity. merge indexes each side's messages and
 * deletion records by id, then walks the union of ids and decides, per id, to take ours, take
 * theirs, honour a deletion, or keep one version plus a conflict copy. The chosen entries pass
 * through renumberTwins, so that no two share a NUMBER, and are then sorted by NUMBER and id. Our
 * messages' numbers before and after fill renumbered and removed, and both sides' deletion records
 * are combined. readSide and writeSide convert between a data file and a Side.
 */
#include "Merge.h"

#include <QCryptographicHash>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

namespace pinleaf::merge {

using datafile::DeletionRecord;
using datafile::dominates;
using datafile::MessageStamp;
using datafile::Versions;

namespace {

// A null NUMBER gives no number; std::optional orders such messages before every numbered one in
// the sorts below.
std::optional<int> numberOf(const Record& record) {
    if (const int* n = std::get_if<int>(&record[NUMBER]))
        return *n;
    return std::nullopt;
}

// The record as text, to tell two records apart in a fixed order.
QString recordKey(const Record& record) {
    // Each value is tagged by kind, so the number 5 ("i5") and the text "5" ("s5") differ; a null
    // gives an empty part, and parts are joined by U+0000.
    QStringList parts;
    for (const FieldValue& value : record) {
        if (const int* n = std::get_if<int>(&value))
            parts << QStringLiteral("i%1").arg(*n);
        else if (const QString* s = std::get_if<QString>(&value))
            parts << QStringLiteral("s") + *s;
        else if (const QDate* d = std::get_if<QDate>(&value))
            parts << QStringLiteral("d%1").arg(d->toJulianDay());
        else if (const bool* b = std::get_if<bool>(&value))
            parts << QStringLiteral("b%1").arg(int(*b));
        else
            parts << QString();
    }
    return parts.join(QChar(0));
}

// Per installation the higher counter wins, and one known to a single side keeps its counter:
// {A:3, B:1} and {A:2, C:4} give {A:3, B:1, C:4}.
Versions mergedVersions(const Versions& a, const Versions& b) {
    Versions merged = a;
    for (const auto& [installation, counter] : b)
        merged[installation] = std::max(merged[installation], counter);
    return merged;
}

// Whether `a` is the later of two versions of one message changed on both sides.
bool later(const Message& a, const Message& b) {
    // Change time first, then who changed it, then versions and the record as text, so the choice
    // rests on both versions' content rather than on which side is ours.
    const auto key = [](const Message& m) {
        return std::make_tuple(m.stamp.changed, m.stamp.changedBy,
                               datafile::versionsText(m.stamp.versions), recordKey(m.record));
    };
    return key(a) > key(b);
}

struct Entry {
    Message message;
    bool copy = false;
};

// Gives every message but one of each NUMBER a number of its own, above the highest in use:
// the message that stays is the one created first (a conflict message never stays).
void renumberTwins(std::vector<Entry>& entries) {
    // A lower rank keeps its number: an original before a conflict message, then the earliest
    // created, then the identity.
    const auto rank = [](const Entry& e) {
        return std::make_tuple(e.copy, e.message.stamp.created, e.message.stamp.id);
    };
    std::vector<Entry*> order;
    int highest = 0;
    for (Entry& entry : entries) {
        order.push_back(&entry);
        if (const auto n = numberOf(entry.message.record))
            highest = std::max(highest, *n);
    }
    // Equal numbers end up together with the keeper first, and every later member of a group
    // moves; null numbers are never grouped, as the check below skips them.
    std::sort(order.begin(), order.end(), [&](const Entry* a, const Entry* b) {
        return std::make_tuple(numberOf(a->message.record), rank(*a)) <
               std::make_tuple(numberOf(b->message.record), rank(*b));
    });
    std::vector<Entry*> moving;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const auto n = numberOf(order[i]->message.record);
        if (n && n == numberOf(order[i - 1]->message.record))
            moving.push_back(order[i]);
    }
    // New numbers are handed out in rank order: with numbers 3, 3 and 7, the later-created 3
    // becomes 8.
    std::sort(moving.begin(), moving.end(),
              [&](const Entry* a, const Entry* b) { return rank(*a) < rank(*b); });
    std::set<int> used;
    for (const Entry& entry : entries) {
        if (const auto n = numberOf(entry.message.record))
            used.insert(*n);
    }
    for (Entry* entry : moving) {
        int number = highest + 1;
        // At the SmallInt limit (32767), the lowest free number from 1 up is taken instead, so the
        // number stays in range.
        if (highest >= std::numeric_limits<qint16>::max()) {
            number = 1;
            while (used.contains(number)) ++number;
        }
        highest = std::max(highest, number);
        used.insert(number);
        entry->message.record[NUMBER] = number;
        // A change that the message's other versions have not seen: counted for the merge
        // itself, the same on every computer, so that the next merge keeps the new number. (A
        // conflict message is new: no version of it was seen elsewhere.)
        if (!entry->copy)
            ++entry->message.stamp.versions[kMergeInstallation];
    }
}

std::map<QString, const Message*> byId(const Side& side) {
    std::map<QString, const Message*> map;
    for (const Message& message : side.messages) map.emplace(message.stamp.id, &message);
    return map;
}

std::map<QString, DeletionRecord> deletionsById(const Side& side) {
    std::map<QString, DeletionRecord> map;
    for (const DeletionRecord& deletion : side.deletions) map.emplace(deletion.id, deletion);
    return map;
}

// Whether `deletion` saw every change of `message`.
bool deletes(const std::map<QString, DeletionRecord>& deletions, const Message& message) {
    // A deletion wins only when its versions dominate the message's; a message changed after the
    // deletion survives it.
    const auto it = deletions.find(message.stamp.id);
    return it != deletions.end() && dominates(it->second.versions, message.stamp.versions);
}

}  // namespace

// The prefix is added before the cut to TITLE's size, so a long title loses its end. The identity
// hashes the loser's id and versions, giving 32 hex characters after "conflict/".
Message conflictMessage(const Message& loser) {
    Message copy = loser;
    const int titleSize = messageFields()[TITLE].size;
    const QString* title = std::get_if<QString>(&loser.record[TITLE]);
    copy.record[TITLE] = (kConflictPrefix + (title ? *title : QString())).left(titleSize);
    const QByteArray source =
        (loser.stamp.id + QLatin1Char('|') + datafile::versionsText(loser.stamp.versions)).toUtf8();
    copy.stamp.id =
        QStringLiteral("conflict/") +
        QString::fromLatin1(
            QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex().left(32));
    copy.stamp.created = loser.stamp.changed;
    return copy;
}

Result merge(const Side& ours, const Side& theirs) {
    Result result;
    const auto ourMessages = byId(ours);
    const auto theirMessages = byId(theirs);
    const auto ourDeletions = deletionsById(ours);
    const auto theirDeletions = deletionsById(theirs);

    // A sorted set, so ids are walked in the same order whichever side is ours.
    std::set<QString> ids;
    for (const auto& [id, message] : ourMessages) ids.insert(id);
    for (const auto& [id, message] : theirMessages) ids.insert(id);

    std::vector<Entry> entries;
    for (const QString& id : ids) {
        const auto o = ourMessages.find(id);
        const auto t = theirMessages.find(id);
        if (o != ourMessages.end() && t != theirMessages.end()) {
            const Message& mine = *o->second;
            const Message& other = *t->second;
            const Versions& mv = mine.stamp.versions;
            const Versions& tv = other.stamp.versions;
            // Equal messages, or ours having seen every change of theirs, keep ours and count
            // nothing; the reverse takes theirs and counts a change.
            if (mine == other) {
                entries.push_back({mine});
            } else if (mv != tv && dominates(mv, tv)) {
                entries.push_back({mine});
            } else if (mv != tv && dominates(tv, mv)) {
                entries.push_back({other});
                ++result.changed;
            } else {
                // Changed on both sides: the later version stays, having seen both.
                const bool theirsLater = later(other, mine);
                // The kept version gets both sides' versions combined, so it dominates both at the
                // next merge; a conflict copy is made only when the records differ, not just the
                // stamps.
                Message kept = theirsLater ? other : mine;
                kept.stamp.versions = mergedVersions(mv, tv);
                entries.push_back({kept});
                if (mine.record != other.record) {
                    entries.push_back({conflictMessage(theirsLater ? mine : other), true});
                    ++result.conflicts;
                }
            }
        } else if (o != ourMessages.end()) {
            // A message present on only one side is either deleted by the other side's record or
            // new; only what comes from theirs is counted.
            if (deletes(theirDeletions, *o->second))
                ++result.deleted;
            else
                entries.push_back({*o->second});
        } else if (!deletes(ourDeletions, *t->second)) {
            entries.push_back({*t->second});
            ++result.added;
        }
    }

    // Renumbering comes before the final sort, so the order follows the new numbers.
    renumberTwins(entries);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::make_tuple(numberOf(a.message.record), a.message.stamp.id) <
               std::make_tuple(numberOf(b.message.record), b.message.stamp.id);
    });

    std::map<QString, std::optional<int>> finalNumbers;
    for (Entry& entry : entries) {
        finalNumbers[entry.message.stamp.id] = numberOf(entry.message.record);
        result.merged.messages.push_back(std::move(entry.message));
    }
    // Only our numbered messages are reported: missing from the merge means removed, a changed
    // number maps old to new.
    for (const Message& message : ours.messages) {
        const auto old = numberOf(message.record);
        const auto now = finalNumbers.find(message.stamp.id);
        if (!old)
            continue;
        if (now == finalNumbers.end())
            result.removed.insert(*old);
        else if (now->second && *now->second != *old)
            result.renumbered[*old] = *now->second;
    }

    // Every deletion either side knows of, but of a message that is still there.
    std::map<QString, DeletionRecord> deletions = ourDeletions;
    // A deletion known to both sides keeps the later time and both version sets combined.
    for (const auto& [id, deletion] : theirDeletions) {
        auto [it, fresh] = deletions.emplace(id, deletion);
        if (!fresh) {
            it->second.deleted = std::max(it->second.deleted, deletion.deleted);
            it->second.versions = mergedVersions(it->second.versions, deletion.versions);
        }
    }
    // Deletions of surviving messages are dropped; the rest come out in id order.
    for (const Message& message : result.merged.messages) deletions.erase(message.stamp.id);
    for (auto& [id, deletion] : deletions) result.merged.deletions.push_back(std::move(deletion));
    return result;
}

Side readSide(const QString& path) {
    datafile::Contents contents = datafile::load(path);
    Side side;
    side.messages.reserve(contents.records.size());
    // Each record is paired with the stamp stored under its sequence number.
    for (std::size_t i = 0; i < contents.records.size(); ++i)
        side.messages.push_back(
            {std::move(contents.records[i]), std::move(contents.stamps[contents.seqs[i]])});
    side.deletions = std::move(contents.deletions);
    return side;
}

datafile::FileStamp writeSide(const QString& path, const Side& merged, qint64 changes,
                              const std::vector<datafile::UnsavedRecord>& unsaved) {
    std::vector<Record> records;
    std::vector<qint64> seqs;
    std::map<qint64, MessageStamp> stamps;
    for (const Message& message : merged.messages) {
        records.push_back(message.record);
        // Sequence numbers run 1, 2, 3... in merged order, and stamps are keyed by them.
        seqs.push_back(qint64(seqs.size()) + 1);
        // A message without an identity gets one derived from its fields when read.
        if (!message.stamp.id.isEmpty())
            stamps.emplace(seqs.back(), message.stamp);
    }
    return datafile::write(path, records, changes, unsaved, seqs, stamps, merged.deletions);
}

}  // namespace pinleaf::merge
