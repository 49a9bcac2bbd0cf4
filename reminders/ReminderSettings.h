#pragma once
// The settings entry of the reminder window, in the main section like those of Settings.h.
// ("Alarm", whether reminders come at all, is the main window's: Settings.h.)

#include "Settings.h"

namespace pinleaf::settings {

// Whether "Remind me in about 5 minutes." starts ticked; written by OK in the reminder window.
inline const Entry<bool> kReminder{QStringLiteral("Reminder"), true};

}  // namespace pinleaf::settings
