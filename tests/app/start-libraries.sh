#!/bin/sh
# The libraries the program loads only at their first use are not loaded at its start: the
# program file links none of them (sound, printing, mail, networking, the SVG drawings, which
# the picture cache spares).
#   start-libraries.sh PROGRAM
set -u
found=$(ldd "$1" | grep -E 'libcanberra|libQt6PrintSupport|libcups|libcurl|libsecret|libQt6Network|libQt6Svg') || true
if [ -n "$found" ]; then
    echo "FAIL: loaded at start:"
    echo "$found"
    exit 1
fi
echo "PASS"
