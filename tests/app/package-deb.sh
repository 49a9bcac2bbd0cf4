#!/bin/bash
# The Debian package as a packager makes it: cpack -G DEB into a temporary folder (never
# installed). Its Depends name the package of every library the program and its modules link,
# found from the built files themselves; lintian finds no error in it; its changelog is of its
# version; the screenshot the AppStream metainfo shows lies in the repository.
#   package-deb.sh BUILD_DIR SOURCE_DIR CPACK
# Exits 77 (skipped) when a tool is missing.
set -u
build=$1
source=$2
cpack=$3
for tool in dpkg-deb dpkg-query dpkg-shlibdeps dpkg-parsechangelog file objdump lintian identify; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/pinleaf_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { cat "$work/cpack.log"; fail "no .deb made"; }
dpkg-deb -x "$deb" "$work/root" || fail "the .deb does not unpack"

# Depends, as package names.
depends=" $(dpkg-deb -f "$deb" Depends | sed -E 's/\([^)]*\)//g; s/[,|]/ /g' | tr -s ' ') "
echo "Depends: $depends"
[ -n "${depends// /}" ] || fail "no Depends"

# Every library an ELF file of the package links, by its package on this machine.
elves=()
while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' && elves+=("$f")
done < <(find "$work/root" -type f)
[ ${#elves[@]} -ge 3 ] || fail "the program and its two modules are not all in the package: ${elves[*]}"
for elf in "${elves[@]}"; do
    for soname in $(objdump -p "$elf" | awk '$1 == "NEEDED" { print $2 }'); do
        # Found only as a whole file name in a library folder (dpkg -S matches parts of names).
        owner=""
        while IFS= read -r line; do
            path=${line##*: }
            if [[ $path == /lib/*/"$soname" || $path == /usr/lib/*/"$soname" ]]; then
                owner=${line%: *}
                break
            fi
        done < <(dpkg-query -S "*/$soname" 2>/dev/null)
        [ -n "$owner" ] || fail "${elf#"$work/root"} links $soname, which no installed package holds"
        for package in ${owner//,/ }; do
            [[ $depends == *" ${package%%:*} "* ]] ||
                fail "${elf#"$work/root"} links $soname from ${package%%:*}, which Depends lacks"
        done
    done
done

# lintian judges the package as Debian's archive would: no errors.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
status=$?
cat "$work/lintian.log"
[ $status -eq 0 ] || fail "lintian reports errors"

# The changelog's latest entry is this version's.
changelog="$work/root/usr/share/doc/pinleaf/changelog.gz"
[ -f "$changelog" ] || fail "no changelog"
zcat "$changelog" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "the changelog does not parse"
[ "$logged" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's latest version is $logged, the package's $(dpkg-deb -f "$deb" Version)"

# The screenshot is a picture in the repository, where its address points.
metainfo="$work/root/usr/share/metainfo/io.github.corvane.Pinleaf.metainfo.xml"
image=$(sed -n 's|.*<image>https://raw.githubusercontent.com/corvane/pinleaf/main/\(.*\)</image>.*|\1|p' "$metainfo")
[ -n "$image" ] || fail "no screenshot from the repository in the metainfo"
[ -f "$source/$image" ] || fail "the screenshot $image is not in the repository"
identify -format '%m %w %h\n' "$source/$image" | grep -Eq '^PNG [0-9]+ [0-9]+$' ||
    fail "the screenshot $image is no PNG picture"

echo "PASS"
