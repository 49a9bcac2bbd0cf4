#pragma once
// The Sort on menu of the main window: the four fields and the two directions, one of each
// marked, and the message table kept in the order the marks choose.

#include "SortOrder.h"

#include <QObject>

class QAction;

namespace pinleaf {

class TClientDataSet;

class SortMenu : public QObject {
    Q_OBJECT
  public:
    // The menu's entries: the fields, then the directions.
    struct Controls {
        QAction* Title1 = nullptr;
        QAction* Number1 = nullptr;
        QAction* Date1 = nullptr;
        QAction* Time1 = nullptr;
        QAction* Ascending1 = nullptr;
        QAction* Descending1 = nullptr;
    };
    // Each entry, chosen, is marked and puts its order into force on `table`. The menu is a
    // child of `parent`.
    SortMenu(const Controls& controls, TClientDataSet& table, QObject* parent);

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

    const Controls controls_;
    TClientDataSet& table_;
};

}  // namespace pinleaf
