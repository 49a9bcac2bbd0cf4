#pragma once
// The Sort on menu of the main window: the four fields and the two directions, one of each
// marked, and the message table kept in the order the marks choose.

#include "SortOrder.h"

#include <QObject>

class QAction;

namespace pinleaf {

class TClientDataSet;

// The menu's entries: the fields, then the directions.
struct SortMenuEntries {
    QAction* Title1 = nullptr;
    QAction* Number1 = nullptr;
    QAction* Date1 = nullptr;
    QAction* Time1 = nullptr;
    QAction* Ascending1 = nullptr;
    QAction* Descending1 = nullptr;
};

class SortMenu : public QObject {
    Q_OBJECT
  public:
    // Each entry, chosen, is marked and puts its order into force on `table`.
    SortMenu(TClientDataSet& table, const SortMenuEntries& entries, QObject* parent);

    // The named orders the menu chooses from, made on the table just opened.
    void CreateSortIndexes();
    // Puts the order marked in the menu into force (on an open table).
    void ApplySortOrder();
    // The order marked in the menu, and marking one.
    SortChoice MarkedSortChoice() const;
    void MarkSortChoice(SortChoice choice);
    void Number1Click(QAction* item);

  private:
    QAction* sortFieldAction(SortField field) const;

    TClientDataSet& table_;
    SortMenuEntries entries_;
};

}  // namespace pinleaf
