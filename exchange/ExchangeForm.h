#pragma once
// The prompt of "Import..." and "Export...": the open prompt of "Open..." (the program's
// skin, icon and keys), which for an import also takes a folder, since xpad and KNotes keep
// their notes in one.

#include "OpenU.h"

namespace pinleaf::exchange {

class ExchangeForm : public TOpenForm {
    Q_OBJECT
  public:
    explicit ExchangeForm(QWidget* parent = nullptr);

    // Asks for an existing file or folder to import; `attempt` as for Ask().
    bool AskForImport(const QString& text, const QString& path, Attempt attempt);
    // Asks for a file to export to: an existing file, or a new one in an existing folder.
    bool AskForExport(const QString& text, const QString& path, Attempt attempt);

    void OkImageClick() override;

  private:
    bool forImport_ = false;
    Attempt importAttempt_;
};

// A path as typed, with a leading "~/" standing for the home folder.
QString expandedPath(const QString& typed);

// The prompts' texts (a carriage return starts a new line).
QString importPromptText();
QString importFailureText(const QString& path);
QString exportPromptText();

}  // namespace pinleaf::exchange
