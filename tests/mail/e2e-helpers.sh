# Helpers for the e-mail tests on an X display of their own (sourced; a 1024 x 768 screen and
# no window manager). The test sets $pinleaf.
. "$(dirname "${BASH_SOURCE[0]}")/../session.sh"

# Opens the e-mail window on the current message, whose title is $1: a click into the title
# field gives the window the keys (there is no window manager); then the system menu
# (Alt+Space), Extra, Send to, E-mail address... The menus take a moment to open on a loaded
# machine. Sets $email to the window.
open_email() {
    xdotool mousemove 907 119 click 1
    xdotool key alt+space
    sleep 0.5
    xdotool key e
    sleep 0.3
    xdotool key e
    sleep 0.3
    xdotool key e
    until_ok has_window "$1" || fail "the e-mail window did not open ($2)"
    email=$(window_of "$1")
}
