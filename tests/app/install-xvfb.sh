#!/bin/bash
# Pinleaf installed as a desktop program: installs the build into a temporary prefix, checks
# the desktop entry, the AppStream metainfo, the icons, the MIME type and the man page with
# the desktop's own tools, then starts the installed program from its desktop entry's Exec
# line on a virtual X display with a data file, as a double-click on the file would.
#   install-xvfb.sh BUILD_DIR
# Exits 77 (skipped) when a tool is missing.
set -u
build=$1
for tool in Xvfb xdotool xwininfo xprop desktop-file-validate appstreamcli identify \
    update-mime-database sqlite3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

. "$(dirname "$0")/../session.sh"
make_work install-xvfb
prefix="$work/prefix"
id=io.github.corvane.Pinleaf
fail_details() { cat "$work/xvfb.log" "$work/pinleaf.log" 2>/dev/null; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

# What goes where.
for f in bin/pinleaf share/pinleaf/Pinleaf.html share/pinleaf/README.md \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/mime/packages/$id.xml share/icons/hicolor/scalable/apps/$id.svg share/man/man1/pinleaf.1.gz \
    share/doc/pinleaf/copyright share/doc/pinleaf/changelog.gz \
    lib/pinleaf/pinleaf-mail.so lib/pinleaf/pinleaf-print.so; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# The modules, loaded from ../lib/pinleaf/ at the first e-mail and the first print, find every
# library they need.
ldd "$prefix/lib/pinleaf/pinleaf-mail.so" | grep -q "not found" && fail "the mail module misses libraries"
ldd "$prefix/lib/pinleaf/pinleaf-print.so" | grep -q "not found" && fail "the print module misses libraries"
[ -e "$prefix/bin/Pinleaf.html" ] && fail "the help page lies in bin/"
for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done

# The desktop's tools accept the files.
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo"
update-mime-database "$prefix/share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "MIME type"; }
grep -q 'application/x-pinleaf-data' "$prefix/share/mime/magic" 2>/dev/null ||
    grep -aq 'x-pinleaf-data' "$prefix/share/mime/mime.cache" || fail "no magic for the data file"
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$prefix/share/man/man1/pinleaf.1.gz" >"$work/man.txt" 2>&1 || fail "man page"
    grep -q -- "--version" "$work/man.txt" || fail "man page lacks --version"
fi

# The installed program answers without a display.
"$prefix/bin/pinleaf" --version | grep -q '^Pinleaf ' || fail "--version"

# Started as the launcher starts it: the Exec line with %f given the data file.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/$id.desktop")
[ "$exec_line" = "pinleaf %f" ] || fail "Exec is '$exec_line'"
notes="$work/docs/My Notes.cds"
read -ra words <<<"$exec_line"
command=()
for word in "${words[@]}"; do
    [ "$word" = "%f" ] && command+=("$notes") || command+=("$word")
done
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/$id.desktop")

mkdir -p "$work/home" "$work/config" "$work/data" "$work/runtime" "$work/cwd" "$work/docs"
chmod 700 "$work/runtime"
sqlite3 "$notes" "PRAGMA application_id = 1349086796; PRAGMA user_version = 1;
CREATE TABLE pinleaf (key TEXT PRIMARY KEY, value TEXT);
INSERT INTO pinleaf VALUES ('format', 'Pinleaf data file'), ('version', '1'), ('changes', '1'), ('generation', 'x');
CREATE TABLE messages (seq INTEGER PRIMARY KEY, NUMBER INTEGER, TITLE TEXT, MESSAGE TEXT, DATE TEXT, TIME TEXT, URL TEXT, LOCKED INTEGER, FINISHED INTEGER);
INSERT INTO messages VALUES (1, 1, 'Installed', 'from the launcher', '2026-05-01', '10:00:00', 'http://', 0, 0);" ||
    fail "cannot make a data file"
head -c 16 "$notes" | grep -q "SQLite format 3" || fail "data file header"

start_x_server 1024x768 "$work/xvfb.log"
export DISPLAY=$display

(
    cd "$work/cwd" &&
        HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
            XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
            PATH="$prefix/bin:$PATH" exec "${command[@]}"
) >"$work/pinleaf.log" 2>&1 &
pid=$!
track "$pid"

window=""
found_window() { window=$(xdotool search --onlyvisible --name '^Pinleaf$' 2>/dev/null | head -n1); [ -n "$window" ]; }
until_ok found_window || fail "the installed program shows no window"
xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\"" ||
    fail "WM_CLASS $(xprop -id "$window" WM_CLASS) does not match StartupWMClass=$wm_class"

# The data file given opens (its first opening today makes a backup), and at exit it is the
# remembered data file.
until_ok compgen -G "$work/data/pinleaf/backups/My Notes.*.cds" >/dev/null ||
    fail "no backup of the data file opened"
stop_pinleaf || fail "exit status $?"
grep -q "\"FileLocation\"=\"$notes\"" "$work/config/pinleaf/registry.txt" ||
    fail "the data file given is not remembered: $(cat "$work/config/pinleaf/registry.txt")"
echo "PASS"
