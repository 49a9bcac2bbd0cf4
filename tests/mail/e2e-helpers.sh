# Helpers for the e-mail tests on a real X display (sourced; the test runs under xvfb-run with
# a 1024 x 768 screen and no window manager). The test defines fail() and sets $pinleaf.

# Polls another process (the program, the X server, the mail server) for at most 30 seconds.
until_ok() {
    for _ in $(seq 300); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}
window_of() { xdotool search --onlyvisible --name "^$1\$" | head -1; }
has_window() { [ -n "$(window_of "$1")" ]; }
no_window() { ! has_window "$1"; }
# The visible window of that name and size ("305x113"; "305x" for any height).
sized_window() {
    for w in $(xdotool search --onlyvisible --name "^$1\$"); do
        xdotool getwindowgeometry "$w" | grep -q "Geometry: $2" && { echo "$w"; return 0; }
    done
    return 1
}
# Clicks at x,y of window $1.
click_in() {
    local pos x y
    pos=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    read -r x y <<<"$pos"
    xdotool mousemove $((x + $2)) $((y + $3)) click 1
}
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

# The program on the display, as a user starts it; sets $pid.
start_pinleaf() {
    "$pinleaf" >>pinleaf.out 2>>pinleaf.err &
    pid=$!
    until_ok has_window Pinleaf || fail "no main window"
}
stop_pinleaf() {
    kill -TERM "$pid"
    until_ok bash -c "! kill -0 $pid" || fail "the program did not end"
    wait "$pid"
}

