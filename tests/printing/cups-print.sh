#!/bin/bash
# Print and Print All on a real CUPS: starts a CUPS of its own (its own configuration, spool
# and socket; no system service is used or touched) with two queues whose backend keeps each
# job's file and title: "Keep", raw, and "Edge", with the description of the cups-pdf printer,
# which reports no unprintable margin. Runs the functions of tst_printcups ($1) one by one:
#   1. Keep the default: Print and Print All make three jobs; their titles and text are checked
#      (pdftotext).
#   2. Keep refusing jobs (cupsreject): the test sees them told; no job arrives.
#   3. Edge the default: a long message's pages keep 10 mm off every edge of the paper (the
#      marks' bounding box of each page, by Ghostscript).
# Skips (77) where CUPS, poppler, Ghostscript or the cups-pdf printer is not installed or the
# test does not run as root (cupsd's backends run as root).
set -u
test_binary=$1
edge_ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -r "$edge_ppd" ] || { echo "SKIP: printer-driver-cups-pdf is not installed"; exit 77; }
for tool in cupsd lpadmin lpstat cupsreject pdftotext gs; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
        { echo "SKIP: $tool is not installed (scripts/setup.sh --tests)"; exit 77; }
done
export PATH=$PATH:/usr/sbin
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the private cupsd needs root"; exit 77; }
[ -d /usr/lib/cups/filter ] || { echo "SKIP: /usr/lib/cups is missing"; exit 77; }

# Under /tmp itself, not the test's own folder (mode 700): the filters run as the user lp.
. "$(dirname "$0")/../session.sh"
dir=$(mktemp -d /tmp/pinleaf-cups.XXXXXX)
at_exit "rm -rf '$dir'"
chmod 755 "$dir"
mkdir -p "$dir"/{conf,bin/backend,spool,cache,state,log,tmp,out}
chmod 1777 "$dir/tmp"  # the filters' own temporary files
for d in cgi-bin daemon driver filter monitor notifier; do
    [ -e /usr/lib/cups/$d ] && ln -s /usr/lib/cups/$d "$dir/bin/$d"
done
cat > "$dir/bin/backend/keep" <<BACKEND
#!/bin/sh
if [ \$# -eq 0 ]; then echo 'direct keep "Unknown" "Keeps each job in a file"'; exit 0; fi
out="$dir/out/\${PRINTER}-job-\$1"
if [ -n "\${6:-}" ]; then cp "\$6" "\$out.pdf.part"; else cat > "\$out.pdf.part"; fi
printf '%s' "\$3" > "\$out.title"
mv "\$out.pdf.part" "\$out.pdf"
exit 0
BACKEND
chmod 700 "$dir/bin/backend/keep"
cat > "$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
ServerBin $dir/bin
DataDir /usr/share/cups
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Sandboxing Relaxed
CONF
cat > "$dir/conf/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel info
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" &
track $!
export CUPS_SERVER="$dir/cups.sock"
# cupsd gives no other sign that it is listening.
cupsd_running() { lpstat -r | grep -q "is running"; }
until_ok -t 10 cupsd_running || { echo "FAIL: cupsd did not start"; cat "$dir/log/error_log"; exit 1; }
lpadmin -p Keep -E -v keep:/ 2>&1 | grep -v -i "deprecated" || true
lpadmin -p Edge -E -v keep:/ -P "$edge_ppd" 2>&1 | grep -v -i "deprecated" || true
lpadmin -d Keep
lpstat -d

# Waits until `count` jobs of `queue` have arrived: the spooler hands the jobs to the backend
# in its own time.
jobs_arrived() {  # queue count
    [ "$(ls "$dir"/out/"$1"-*.pdf 2>/dev/null | wc -l)" -ge "$2" ]
}
wait_jobs() {  # queue count
    until_ok jobs_arrived "$1" "$2"
}

"$test_binary" printAndPrintAll || { echo "FAIL: the test program failed"; exit 1; }
wait_jobs Keep 3
jobs=$(ls "$dir"/out/Keep-*.title 2>/dev/null | sort -V)
[ "$(echo "$jobs" | grep -c .)" -eq 3 ] || { echo "FAIL: expected 3 jobs"; ls -l "$dir/out"; cat "$dir/log/error_log"; exit 1; }

fail=0
check_job() {  # n title words...
    local n=$1 title=$2; shift 2
    local file; file=$(echo "$jobs" | sed -n "${n}p")
    local got; got=$(cat "$file")
    [ "$got" = "$title" ] || { echo "FAIL: job $n titled '$got', expected '$title'"; fail=1; }
    # The page's lines, trimmed (pdftotext keeps no leading spaces).
    local text; text=$(pdftotext -layout "${file%.title}.pdf" - 2>/dev/null | sed 's/^ *//; s/ *$//')
    for line in "$@"; do
        grep -qxF -- "$line" <<< "$text" || { echo "FAIL: job $n lacks the line '$line':"; echo "$text"; fail=1; }
    done
}
check_job 1 "Pinleaf - Message 5" "Pinleaf" "Number:" "5" "Title:" "Groceries" "Date:" \
    "5/1/26" "Time:" "10:00:00" "Message:" "milk" "bread" "Locked:" "No" "Completed:"
check_job 2 "Pinleaf - Message 1 of 2" "1 of 2" "Groceries" "milk"
check_job 3 "Pinleaf - Message 2 of 2" "2 of 2" "–" "call the plumber" "11:30:00" "Yes"
[ $fail -eq 0 ] && echo "PASS: three jobs on the default printer"

cupsreject Keep
"$test_binary" refusedJobsAreTold || { echo "FAIL: refused jobs were not told"; exit 1; }
# A refused job is never made: the queue's jobs are the three of before.
[ -z "$(lpstat -W all -o Keep | sed -n 4p)" ] || { echo "FAIL: a refused job was queued"; lpstat -W all -o Keep; fail=1; }
cupsaccept Keep
[ $fail -eq 0 ] && echo "PASS: refused jobs told"

lpadmin -d Edge
"$test_binary" pagesKeepTheirMargin || { echo "FAIL: the test program failed on Edge"; exit 1; }
wait_jobs Edge 1
job=$(ls "$dir"/out/Edge-*.pdf 2>/dev/null | head -1)
[ -n "$job" ] || { echo "FAIL: no job on Edge"; ls -l "$dir/out"; cat "$dir/log/error_log"; exit 1; }
# The marks of each page (what the printer gets: PostScript), in points from the lower left
# of an A4 sheet (595 x 842). 10 mm is 28.35 pt; a glyph's ink may reach a little past its
# place (the W's side bearing, half a point): 27.35 pt is allowed.
boxes=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$job" 2>&1 | grep '^%%HiResBoundingBox:')
pages=$(echo "$boxes" | grep -c .)
[ "$pages" -ge 2 ] || { echo "FAIL: expected more than one page, got: $boxes"; fail=1; }
echo "$boxes" | awk -v m=27.35 '{ if ($2 < m || $3 < m || $4 > 595 - m || $5 > 842 - m) {
    print "FAIL: page " NR " marks at " $2 "," $3 " to " $4 "," $5 ", nearer than 10 mm to an edge"; bad = 1 } }
    END { exit bad }' || fail=1
[ $fail -eq 0 ] && echo "PASS: $pages pages keep 10 mm off every edge"
exit $fail
