/*
 * Wires each of the six menu actions to Number1Click, which marks the action and reapplies the
 * order. The order is always read back from the checked marks, never kept separately.
 */
#include "SortMenu.h"

#include "ClientDataSet.h"

#include <QAction>

namespace pinleaf {

SortMenu::SortMenu(const Controls& controls, TClientDataSet& table, QObject* parent)
    : QObject(parent), controls_(controls), table_(table) {
    for (QAction* item : {controls_.Title1, controls_.Number1, controls_.Date1, controls_.Time1,
                          controls_.Ascending1, controls_.Descending1}) {
        connect(item, &QAction::triggered, this, [this, item] { Number1Click(item); });
    }
}

void SortMenu::CreateSortIndexes() {
    createSortIndexes(table_);
}

// Number is also what any value outside the listed cases maps to.
QAction* SortMenu::sortFieldAction(SortField field) const {
    switch (field) {
        case SortField::Title:
            return controls_.Title1;
        case SortField::Date:
            return controls_.Date1;
        case SortField::Time:
            return controls_.Time1;
        case SortField::Number:
            break;
    }
    return controls_.Number1;
}

SortChoice SortMenu::MarkedSortChoice() const {
    SortChoice choice;
    for (SortField field :
         {SortField::Title, SortField::Number, SortField::Date, SortField::Time}) {
        // The last checked field in Title, Number, Date, Time order wins. With none checked, the
        // field keeps SortChoice's default.
        if (sortFieldAction(field)->isChecked()) {
            choice.field = field;
        }
    }
    choice.ascending = controls_.Ascending1->isChecked();
    return choice;
}

void SortMenu::MarkSortChoice(SortChoice choice) {
    sortFieldAction(choice.field)->setChecked(true);
    (choice.ascending ? controls_.Ascending1 : controls_.Descending1)->setChecked(true);
}

void SortMenu::ApplySortOrder() {
    // On a closed table nothing happens; the marks stay and apply at the next call.
    if (table_.Active()) {
        applySortOrder(table_, MarkedSortChoice());
    }
}

void SortMenu::Number1Click(QAction* item) {
    // Checking the item before applying lets MarkedSortChoice see the new mark.
    item->setChecked(true);
    ApplySortOrder();
}

}  // namespace pinleaf
