/*
 * Turns the location prompt into its opening form: its own names and title picture, with the main
 * icon replacing the warning icon when that icon loads.
 */
#include "OpenU.h"

#include "Resources.h"
#include "Skin.h"

#include <QLabel>

namespace pinleaf {

TOpenForm::TOpenForm(QWidget* parent) : TBrowseForm(parent) {
    setObjectName(QStringLiteral("OpenForm"));
    setWindowTitle(QStringLiteral("Open"));
    TitleImage->setPicture(QStringLiteral("OPENTITLE"));
    TitleImage->setGeometry(2, 2, 368, 10);
    const QIcon icon = LoadIcon(QStringLiteral("MAINICON"));
    if (!icon.isNull()) {
        WarningImage->setPixmap(icon.pixmap(32, 32));
    }
}

}  // namespace pinleaf
