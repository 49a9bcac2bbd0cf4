#!/bin/bash
# The web address field on a real X display of its own (a 1024 x 768 screen),
# with a Firefox profile in the home folder: the start of an address typed into the field is
# completed from the addresses typed into Firefox, and Enter hands the whole address to the
# desktop (a stand-in xdg-open that writes down what it is given).
#   e2e_web.sh PINLEAF_BINARY
set -euo pipefail
pinleaf=$1
. "$(dirname "$0")/../session.sh"
use_x_server 1024x768

# A Firefox profile: one address typed lately, one long ago, one only followed by a link.
profile="$HOME/.mozilla/firefox/e2e.default-release"
mkdir -p "$profile"
sqlite3 "$profile/places.sqlite" <<'SQL'
PRAGMA journal_mode=WAL;
CREATE TABLE moz_places (   id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL, frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER , guid TEXT, foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL , description TEXT, preview_image_url TEXT, site_name TEXT, origin_id INTEGER, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER, recalc_alt_frecency INTEGER NOT NULL DEFAULT 1);
CREATE TABLE moz_historyvisits (  id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL, triggeringPlaceId INTEGER);
INSERT INTO moz_places (id, url, typed) VALUES (1, 'http://www.debian.org/News/', 1), (2, 'http://www.debian.net/', 1), (3, 'http://www.de.example/', 0);
INSERT INTO moz_historyvisits (place_id, visit_date, visit_type) VALUES (1, 1700000000000000, 2), (2, 1600000000000000, 2), (3, 1800000000000000, 1);
SQL

mkdir -p bin
cat > bin/xdg-open <<SH
#!/bin/sh
printf '%s\n' "\$1" >> "$PWD/opened.txt"
SH
chmod +x bin/xdg-open
export PATH="$PWD/bin:$PATH"
unset BROWSER DEFAULT_BROWSER XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION || true

start_pinleaf

# The tall layout (fold button), then a message with a title.
xdotool mousemove $((807 + 103)) $((10 + 389)) click 1
xdotool mousemove $((807 + 100)) $((10 + 119)) click 1
xdotool type --delay 20 'news'
until_ok test -s Pinleaf.cds || fail "no data file"

url_is() { [ "$(sqlite3 -readonly Pinleaf.cds 'SELECT URL FROM messages')" = "$1" ]; }

# The web address field: replace "http://" by the start of an address.
xdotool mousemove $((807 + 80)) $((10 + 543)) click 1
xdotool key ctrl+a
xdotool type --delay 20 'http://www.de'
# The completion writes the whole address into the message (and the data file).
until_ok url_is 'http://www.debian.org/News/' ||
    fail "not completed: $(sqlite3 -readonly Pinleaf.cds 'SELECT URL FROM messages')"
xdotool key Return
until_ok grep -qx 'http://www.debian.org/News/' opened.txt || fail "not opened: $(cat opened.txt 2>/dev/null)"

xdotool key alt+F4
wait_pinleaf || fail "exit status $?"
url_is 'http://www.debian.org/News/' || fail "not kept"
