#!/usr/bin/env bash
# Builds the .deb from a finished build tree and checks it as Debian does: lintian finds nothing
# (errors, warnings and info tags; the package's own overrides carry their reasons),
# appstreamcli and desktop-file-validate pass on what it installs, man renders both manual pages
# without a warning, lirano4(1) holds every line of the tool's help and of each command's, the
# DEP-5 copyright covers every built-in font, and the package, its changelog and its AppStream
# release name one version. Then it unpacks the package into a temporary root and runs the
# installed programs from there: `lirano4 --version`, and the app offscreen writing its log.
#
#   test-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build directory}
source=${2:?source directory}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$build" && cpack -G DEB >"$root/cpack.log" 2>&1) || { cat "$root/cpack.log"; exit 1; }
deb=$(ls -t "$build"/package/lirano4manager_*.deb | head -n 1)
echo "package: $deb"
# Read the control data once: grep -q ending a pipe early would make dpkg-deb fail under pipefail.
info=$(dpkg-deb --info "$deb")
grep -E 'Package|Version|Depends' <<<"$info"
version=$(dpkg-deb --field "$deb" Version)
depends=$(dpkg-deb --field "$deb" Depends)
# The format helper's programs: gdbus for a desktop user's erase, exfat-fuse to mount a fuseblk
# volume again; udisks2 only recommended (it brings systemd, polkitd and udev into a chroot).
for dep in unar qttranslations5-l10n exfatprogs exfat-fuse libglib2.0-bin; do
    [[ ", $depends," == *", $dep,"* ]] || fail "the package must depend on $dep"
done
[[ ", $depends," != *", udisks2,"* ]] || fail "udisks2 must be a recommendation, not a dependency"
recommends=$(dpkg-deb --field "$deb" Recommends)
[[ ", $recommends," == *", udisks2,"* ]] || fail "the package must recommend udisks2"
dpkg-deb -x "$deb" "$root/tree"
tree=$root/tree

doc=usr/share/doc/lirano4manager
metainfo=usr/share/metainfo/example.travox.lirano4manager.metainfo.xml
for f in usr/bin/Lirano4Manager usr/bin/lirano4 usr/share/applications/lirano4manager.desktop \
         usr/share/icons/hicolor/48x48/apps/lirano4manager.png \
         usr/libexec/lirano4manager/format-lirano4 \
         $doc/copyright $doc/changelog.gz $metainfo \
         usr/share/man/man1/lirano4.1.gz usr/share/man/man1/Lirano4Manager.1.gz \
         usr/share/bash-completion/completions/lirano4; do
    [ -e "$tree/$f" ] || fail "missing from the package: $f"
done
[ "$(ls "$tree/usr/share/doc")" = lirano4manager ] ||
    fail "usr/share/doc must hold the package's folder only: $(ls "$tree/usr/share/doc")"

# lintian as root says so on its first line; anything else it prints is a finding.
set +e
# lintian leaves files of its own in $TMPDIR (mldbm-elf-*): they go with the test's folder.
mkdir -p "$root/tmp"
lint=$(TMPDIR="$root/tmp" lintian --display-info --fail-on error,warning,info "$deb" 2>&1)
rc=$?
set -e
lint=$(grep -v -x 'running with root privileges is not recommended!' <<<"$lint" || true)
if [ $rc -ne 0 ] || [ -n "$lint" ]; then
    echo "lintian (status $rc):"
    echo "$lint"
    fail "lintian must find nothing (a tag that is wrong for this package is overridden in" \
         "packaging/lintian-overrides with its reason; an unused override goes)"
fi
echo "lintian: clean"

appstreamcli validate --no-net "$tree/$metainfo" || fail "appstreamcli validate failed"
desktop-file-validate "$tree/usr/share/applications/lirano4manager.desktop" ||
    fail "desktop-file-validate failed"
desktop_id=$(sed -n 's|.*<launchable type="desktop-id">\([^<]*\)</launchable>.*|\1|p' "$tree/$metainfo")
[ -f "$tree/usr/share/applications/$desktop_id" ] ||
    fail "the metainfo launches \"$desktop_id\", which the package does not install"

# One version, one date: the package's, the changelog's top entry and the AppStream release.
zcat "$tree/$doc/changelog.gz" >"$root/changelog"
changelog_version=$(dpkg-parsechangelog -l "$root/changelog" -S Version)
changelog_day=$(date -u -d "@$(dpkg-parsechangelog -l "$root/changelog" -S Timestamp)" +%F)
release=$(grep -o '<release [^>]*>' "$tree/$metainfo" | head -n 1)
[ "$changelog_version" = "$version" ] ||
    fail "packaging/changelog's top entry is $changelog_version, the package $version"
[[ "$release" == *"version=\"$version\""* && "$release" == *"date=\"$changelog_day\""* ]] ||
    fail "the AppStream release \"$release\" is not $version of $changelog_day"
# Every release has its changelog entry, and every entry its AppStream release.
entries=$(sed -n 's/^lirano4manager (\([^)]*\)) .*/\1/p' "$root/changelog" | sort -V)
releases=$(grep -o '<release version="[^"]*"' "$tree/$metainfo" | cut -d'"' -f2 | sort -V)
[ "$entries" = "$releases" ] ||
    fail "changelog entries ($(echo $entries)) and AppStream releases ($(echo $releases)) differ"
[ "$(wc -l <<<"$entries")" -ge 2 ] || fail "the changelog has one entry for several releases"
# A project address and screenshots, as software centres show them.
grep -q '<url type="homepage">https://' "$tree/$metainfo" || fail "the metainfo has no homepage"
grep -q '<screenshot type="default">' "$tree/$metainfo" || fail "the metainfo has no screenshot"

# The copyright is DEP-5: every licence it names has its text, and each font built into the
# programs has a paragraph of its own (not the program's "Files: *"). Debian's own python3 reads it
# with python3-debian.
/usr/bin/python3 - "$tree/$doc/copyright" "$source/resources/fonts" <<'EOF'
import os, sys
from debian import copyright

with open(sys.argv[1], encoding="utf-8") as f:
    c = copyright.Copyright(f, strict=True)
texts = {p.license.synopsis for p in c.all_license_paragraphs() if p.license.text.strip()}
texts |= {p.license.synopsis for p in c.all_files_paragraphs() if p.license.text.strip()}
faults = []
for p in c.all_files_paragraphs():
    if p.license.synopsis not in texts:
        faults.append("no text for the licence %r of %s" % (p.license.synopsis, " ".join(p.files)))
fonts = [n for n in sorted(os.listdir(sys.argv[2])) if n.endswith((".ttf", ".otf"))]
if not fonts:
    faults.append("no fonts found in " + sys.argv[2])
for name in fonts:
    p = c.find_files_paragraph("resources/fonts/" + name)
    if p is None or "*" in p.files:
        faults.append("resources/fonts/%s has no paragraph of its own" % name)
if faults:
    sys.exit("copyright: " + "; ".join(faults))
print("copyright: DEP-5, fonts " + ", ".join(fonts))
EOF

# Both pages render without a warning from man or groff.
export LC_ALL=C
for page in lirano4 Lirano4Manager; do
    MANWIDTH=80 man --warnings -l "$tree/usr/share/man/man1/$page.1.gz" >"$root/$page.txt" \
        2>"$root/$page.err" || fail "man -l failed on $page(1): $(cat "$root/$page.err")"
    [ ! -s "$root/$page.err" ] || fail "man warns on $page(1): $(cat "$root/$page.err")"
    grep -q '^NAME' "$root/$page.txt" || fail "$page(1) rendered without a NAME section"
    # Names and paths are never hyphenated: "li-rano4", "Device/Volumes-Root".
    zcat "$tree/usr/share/man/man1/$page.1.gz" | grep -qx '\.nh' || fail "$page(1) is hyphenated"
    ! grep -q -- '‐$' "$root/$page.txt" || fail "$page(1) breaks a word: $(grep -- '‐$' "$root/$page.txt" | head -n 1)"
done

# lirano4(1) holds each line of `lirano4 --help`, and each line of `lirano4 COMMAND --help` in
# that command's own subsection (spaces squeezed; the page rendered wide enough that no
# paragraph breaks).
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
mkdir -p "$HOME"
squeeze() { tr -s ' \t\n' '   ' | sed 's/^ //; s/ $//'; }
MANWIDTH=10000 man -l "$tree/usr/share/man/man1/lirano4.1.gz" 2>/dev/null | col -bx >"$root/lirano4.wide"
squeeze <"$root/lirano4.wide" >"$root/lirano4.all"
# The subsection headed "lirano4 COMMAND ...", up to the next heading.
subsection() {
    awk -v head="   lirano4 $1" '
        index($0, head) == 1 && (length($0) == length(head) || substr($0, length(head) + 1, 1) == " ") {
            on = 1; print; next
        }
        on && (/^   [^ ]/ || /^[^ ]/) { exit }
        on { print }' "$root/lirano4.wide" | squeeze
}
tool=$tree/usr/bin/lirano4
help=$("$tool" --help)
mapfile -t commands < <(awk '/^Commands:/ { on = 1; next }
                             on && /^[^ ]/ { on = 0 }
                             on && /^  [a-z][a-z0-9-]*( |$)/ { print $1 }' <<<"$help")
[ ${#commands[@]} -gt 0 ] || fail "no commands found under \"Commands:\" in lirano4 --help"
missing=0
# check_lines WHAT PAGE_TEXT_FILE < help
check_lines() {
    local line
    while IFS= read -r line; do
        line=$(sed 's/^Usage: //' <<<"$line" | squeeze)
        [ -n "$line" ] || continue
        if ! grep -qF -- "$line" "$2"; then
            echo "lirano4(1) lacks, from $1: $line"
            missing=1
        fi
    done
}
check_lines "lirano4 --help" "$root/lirano4.all" <<<"$help"
for c in "${commands[@]}"; do
    subsection "$c" >"$root/lirano4.$c"
    [ -s "$root/lirano4.$c" ] || { echo "lirano4(1) has no subsection for $c"; missing=1; }
    check_lines "lirano4 $c --help" "$root/lirano4.$c" < <("$tool" "$c" --help </dev/null)
done
[ $missing -eq 0 ] || fail "lirano4(1) does not follow the tool's help"
echo "lirano4(1): every line of the help of lirano4 and of ${commands[*]}"

# Lirano4Manager(1) describes every setting of the README's table.
mapfile -t settings < <(sed -n 's/^| `\([A-Za-z]*\/[A-Za-z]*\)` |.*/\1/p' "$source/README.md")
[ ${#settings[@]} -gt 0 ] || fail "no settings found in the README's table"
for key in "${settings[@]}"; do
    grep -qF -- "$key" "$root/Lirano4Manager.txt" || fail "Lirano4Manager(1) lacks the setting $key"
done
echo "Lirano4Manager(1): the settings ${settings[*]}"

version_out=$("$tool" --version)
echo "$version_out"
[ "$version_out" = "lirano4 $version" ] || fail "unexpected version: $version_out (package $version)"

# Start the installed app with a private home so nothing of the machine's settings is touched;
# it must still be running after a few seconds (no crash at start-up) and have written its log.
set +e
QT_QPA_PLATFORM=offscreen timeout 4 "$tree/usr/bin/Lirano4Manager" >"$root/app.out" 2>&1
rc=$?
set -e
if [ $rc -ne 124 ]; then
    echo "the installed app ended early with status $rc:"; cat "$root/app.out"; exit 1
fi
log=$(find "$HOME" -name 'log_*.txt' | head -n 1)
[ -n "$log" ] || fail "the installed app wrote no log"
grep -q 'START LOGGING SESSION L4T' "$log" || { echo "the log lacks the start banner"; cat "$log"; exit 1; }
echo "installed tree works"
