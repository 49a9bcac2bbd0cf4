#!/bin/bash
# A packager's machine without dpkg-dev: cpack -G DEB stops and names dpkg-shlibdeps instead of
# making a package whose Depends lack the libraries the program links. dpkg-shlibdeps is hidden
# in a mount namespace of the test's own (a file that may not be run laid over it).
#   package-without-shlibdeps.sh BUILD_DIR CPACK
# Exits 77 (skipped) where dpkg-shlibdeps is not there to hide or no mount namespace may be made.
set -u
build=$1
cpack=$2
shlibdeps=$(command -v dpkg-shlibdeps) || { echo "SKIP: dpkg-shlibdeps is missing"; exit 77; }
unshare -m true 2>/dev/null || { echo "SKIP: no mount namespace (needs root)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/package-without-shlibdeps.XXXXXX")
trap 'rm -rf "$work"' EXIT
touch "$work/not-a-program"
unshare -m sh -c 'mount --bind "$1" "$2" && exec "$3" -G DEB --config "$4/CPackConfig.cmake" -B "$5"' \
    sh "$work/not-a-program" "$(readlink -f "$shlibdeps")" "$cpack" "$build" "$work/out" >"$work/cpack.log" 2>&1
status=$?
cat "$work/cpack.log"
[ $status -ne 0 ] || { echo "FAIL: cpack succeeded without dpkg-shlibdeps"; exit 1; }
compgen -G "$work/out/*.deb" >/dev/null && { echo "FAIL: a package was made without dpkg-shlibdeps"; exit 1; }
grep -q "dpkg-shlibdeps is missing" "$work/cpack.log" || { echo "FAIL: the refusal does not name dpkg-shlibdeps"; exit 1; }
echo "PASS"
