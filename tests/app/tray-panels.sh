#!/bin/bash
# The notification-area icon with the panels users have, on X displays of the test's own and a
# D-Bus session bus of its own (never the machine's):
#   tray-panels.sh PINLEAF_BINARY later   the program starts before any panel; xfce4-panel
#       comes, as a D-Bus (StatusNotifier) notification area only: the icon shows there, a
#       double-click (two Activates) hides the window once, a click shows it; trayer comes
#       and the icon stays; xfce4-panel goes and the icon moves into trayer
#   tray-panels.sh PINLEAF_BINARY first   xfce4-panel and trayer run before the program: the
#       icon docks in trayer; trayer goes and the icon moves to xfce4-panel; that goes too and
#       the window gets its task-bar button back
#   tray-panels.sh PINLEAF_BINARY workarea   openbox with a 30-pixel tint2 panel at the top,
#       with its task list and notification area: the first start puts the window below the
#       panel, without a task-bar button while the icon is docked
# xfce4-panel's notification area serves both kinds; on a display of its own beside the
# program's it is, for the program, a D-Bus notification area and nothing else.
# Exits 77 (skipped) when a program the test needs is missing.
set -u
pinleaf=$1
scenario=$2
for tool in Xvfb xdotool xwininfo xprop dbus-daemon dbus-send openbox trayer tint2 xfce4-panel; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

. "$(dirname "$0")/../session.sh"
make_work tray-panels
A=""
B=""
fail_details() {
    for d in "$A" "$B"; do
        [ -n "$d" ] && DISPLAY=$d xwininfo -root -tree 2>&1 | grep -v "^ *$" | head -30
    done
    tail -n 20 "$work"/*.log 2>/dev/null
}
# The program's display; xfce4-panel gets one of its own (start_xfce).
use_x_server 1024x768 "$work/xvfb-program.log"
A=$display

# The session bus of the test; the panels' settings service (xfconfd) starts on it.
dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=3 \
    >"$work/bus.address" 3>"$work/bus.pid" || fail "no D-Bus session bus"
track "$(cat "$work/bus.pid")"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")

# xfce4-panel: one panel at the top with its notification area alone.
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF
watcher() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.kde.StatusNotifierWatcher \
        /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
xfce_pid=""
start_xfce() {
    if [ -z "$B" ]; then
        start_x_server 1024x768 "$work/xvfb-panel.log"
        B=$display
    fi
    DISPLAY=$B xfce4-panel --disable-wm-check >>"$work/xfce4-panel.log" 2>&1 &
    xfce_pid=$!
    track "$xfce_pid"
    host_up() { watcher IsStatusNotifierHostRegistered | grep -q 'boolean true'; }
    until_ok host_up || fail "xfce4-panel registered no StatusNotifier host"
}
stop_xfce() {
    # As its session ends it: the panel ends its plugins, the notification area among them.
    DISPLAY=$B xfce4-panel --quit >>"$work/xfce4-panel.log" 2>&1
    until_ok gone "$xfce_pid" || fail "xfce4-panel did not end"
    untrack "$xfce_pid"
    wait "$xfce_pid" 2>/dev/null
    xfce_pid=""
}

trayer_pid=""
trayer_up() { xwininfo -root -tree | grep -q '"panel": ("panel" "trayer")'; }
start_trayer() {
    # trayer sometimes gives up at once when it finds the display busy: give it three tries.
    for _ in 1 2 3; do
        trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
            --transparent false >>"$work/trayer.log" 2>&1 &
        trayer_pid=$!
        track "$trayer_pid"
        trayer_settled() { trayer_up || ! kill -0 "$trayer_pid" 2>/dev/null; }
        until_ok trayer_settled
        trayer_up && return
    done
    fail "trayer did not start"
}
stop_trayer() {
    kill "$trayer_pid"
    untrack "$trayer_pid"
    wait "$trayer_pid" 2>/dev/null
    trayer_pid=""
}

start_program() {
    run_pinleaf
    until_ok window_shown || fail "the window did not show at the first start"
}

main_window() { xdotool search --onlyvisible --class pinleaf 2>/dev/null | while read -r w; do
    [ "$(xwininfo -id "$w" | awk '/Width:/ { print $2 }')" = 207 ] && echo "$w"; done | head -n1; }
window_shown() { [ -n "$(main_window)" ]; }
window_hidden() { [ -z "$(main_window)" ]; }
# Whether the window asks the task bars to leave it out (the window manager keeps the state).
skips_task_bar() {
    local w
    w=$(main_window)
    [ -n "$w" ] && xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR
}
has_task_bar_button() {
    local w
    w=$(main_window)
    [ -n "$w" ] && ! xprop -id "$w" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR
}

# The icon as a StatusNotifier item, the only one on the test's bus.
in_xfce() { watcher RegisteredStatusNotifierItems | grep -q 'string ".*/'; }
not_in_xfce() { ! in_xfce; }
# The icon as an X icon: the program's window inside trayer's panel.
in_trayer() {
    xwininfo -root -tree | awk '
        function indent(line) { match(line, /^ */); return RLENGTH }
        /"panel": \("panel" "trayer"\)/ { depth = indent($0); next }
        depth && indent($0) <= depth { depth = 0 }
        depth && /\("pinleaf" "Pinleaf"\)/ { found = 1 }
        END { exit !found }'
}
not_in_trayer() { ! in_trayer; }
# Where xfce shows the item: the middle of its notification area's window on xfce's display.
xfce_icon_centre() {
    DISPLAY=$B xwininfo -root -tree | awk '
        /"wrapper-2.0": \("wrapper-2.0"/ {
            split($(NF - 1), size, "[x+]"); split($NF, at, "+")
            if (size[1] > 10 && size[2] > 10 && at[3] < 40) {
                print at[2] + int(size[1] / 2), at[3] + int(size[2] / 2); exit
            }
        }'
}
xfce_icon_shown() { [ -n "$(xfce_icon_centre)" ]; }
click_xfce_icon() {
    local x y
    read -r x y <<<"$(xfce_icon_centre)"
    DISPLAY=$B xdotool mousemove "$x" "$y" click --repeat "$1" --delay 56 1
}

openbox_up() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
start_openbox() {
    openbox >"$work/openbox.log" 2>&1 &
    track $!
    until_ok openbox_up || fail "openbox did not start"
}

# What must not happen (a second toggle of the window) would have happened within two seconds
# (holds_for 2), and the next click is another user action, not part of a double-click.
case $scenario in
later)
    start_openbox
    start_program
    # No notification area yet: the window keeps its task-bar button.
    has_task_bar_button || fail "the window has no task-bar button without a notification area"
    start_xfce
    until_ok in_xfce || fail "the icon did not come to xfce4-panel's notification area"
    until_ok skips_task_bar || fail "the window kept its task-bar button beside the icon"
    until_ok xfce_icon_shown || fail "xfce4-panel does not show the icon"

    # xfce sends Activate for each click: a double-click hides the window, once.
    click_xfce_icon 2
    until_ok window_hidden || fail "a double-click on the icon did not hide the window"
    holds_for 2 window_hidden || fail "a double-click on the icon hid the window and showed it again"
    # A click is one Activate: it shows the window.
    click_xfce_icon 1
    until_ok window_shown || fail "a click on the icon did not show the window"
    holds_for 2 window_shown || fail "a click on the icon showed the window and hid it again"
    click_xfce_icon 2
    until_ok window_hidden || fail "a second double-click did not hide the window"
    holds_for 2 window_hidden || fail "a second double-click hid the window and showed it again"
    click_xfce_icon 2
    until_ok window_shown || fail "a double-click did not show the window"
    holds_for 2 window_shown || fail "a double-click showed the window and hid it again"

    # An X notification area comes: the icon stays where it is. When xfce4-panel goes, it
    # moves into the X one.
    start_trayer
    holds_for 2 not_in_trayer || fail "the icon left xfce4-panel for trayer"
    in_xfce || fail "the icon left xfce4-panel"
    stop_xfce
    until_ok in_trayer || fail "the icon did not move into trayer when xfce4-panel went"
    skips_task_bar || fail "the window got a task-bar button while its icon is in trayer"
    ;;
first)
    start_openbox
    start_xfce
    start_trayer
    start_program
    # Both kinds are there: the X one is taken.
    until_ok in_trayer || fail "the icon did not dock in trayer"
    not_in_xfce || fail "the icon is in both notification areas"
    until_ok skips_task_bar || fail "the window kept its task-bar button beside the icon"

    stop_trayer
    until_ok in_xfce || fail "the icon did not move to xfce4-panel when trayer went"
    skips_task_bar || fail "the window got a task-bar button while its icon is in xfce4-panel"

    stop_xfce
    until_ok not_in_xfce || fail "the icon stayed registered after xfce4-panel went"
    until_ok has_task_bar_button || fail "no task-bar button came back without a notification area"
    ;;
workarea)
    start_openbox
    cat >"$work/tint2rc" <<'EOF'
panel_items = TS
panel_size = 100% 30
panel_position = top center horizontal
panel_layer = top
strut_policy = follow_size
wm_menu = 0
systray_padding = 0 0 2
systray_icon_size = 24
taskbar_mode = single_desktop
EOF
    tint2 -c "$work/tint2rc" >"$work/tint2.log" 2>&1 &
    tint2_pid=$!
    track "$tint2_pid"
    workarea_set() { xprop -root _NET_WORKAREA | grep -q '= 0, 30, 1024, 738'; }
    until_ok workarea_set || fail "openbox set no work area below tint2"
    start_program
    read -r x y <<<"$(xwininfo -id "$(main_window)" |
        awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }')"
    [ "$x $y" = "807 40" ] || fail "the window stands at $x,$y, not at 807,40 below the panel"
    until_ok skips_task_bar || fail "the window has a task-bar button beside its icon in tint2"

    kill "$tint2_pid"
    untrack "$tint2_pid"
    wait "$tint2_pid" 2>/dev/null
    until_ok has_task_bar_button || fail "no task-bar button came back without tint2"
    ;;
*)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac

# The program ends as a user ends it.
stop_pinleaf
echo "PASS"
