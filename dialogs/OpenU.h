#pragma once
// The open prompt of "Open...": asks, in the location prompt's opening mode, for another data
// file to switch to. It has its own title strip and shows the program's icon in place of the
// warning sign; otherwise it is the location prompt.

#include "BrowseU.h"

namespace pinleaf {

class TOpenForm : public TBrowseForm {
    Q_OBJECT
  public:
    explicit TOpenForm(QWidget* parent = nullptr);
};

}  // namespace pinleaf
