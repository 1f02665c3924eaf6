#!/usr/bin/env bash
# Writes lirano4(1) from the tool's own help, so the page follows the code: help2man turns
# `lirano4 --help` into the synopsis, the description and the command list, and each command's
# `lirano4 COMMAND --help` (its usage, options and exit statuses) becomes that command's
# subsection of COMMANDS. A command whose --help gives no usage of its own keeps its line of
# the command list.
#
#   lirano4-manpage.sh LIRANO4 CHANGELOG OUTPUT.1
set -euo pipefail
tool=$(realpath "${1:?the lirano4 executable}")
changelog=${2:?the Debian changelog}
out=${3:?the page to write}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tool runs here with a settings store of its own whose volumes folder is empty, so no
# command can ever find (and change) a player plugged into this machine.
mkdir -p "$work/config/Travox" "$work/volumes"
printf '[Device]\nVolumesRoot=%s\n' "$work/volumes" >"$work/config/Travox/Lirano4Manager.conf"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
# The page's date is the release's, not the day of the build.
if command -v dpkg-parsechangelog >/dev/null; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
    export SOURCE_DATE_EPOCH
fi

run() { timeout 20 "$tool" "$@" </dev/null; }

help=$(run --help)
version=$(run --version | awk '{ print $NF; exit }')
# The commands are the lower-case first words of the rows under "Commands:".
mapfile -t commands < <(awk '/^Commands:/ { on = 1; next }
                             on && /^[^ ]/ { on = 0 }
                             on && /^  [a-z][a-z0-9-]*( |$)/ { print $1 }' <<<"$help")
# A help laid out otherwise still gives a page (tst_package says what it lacks).
[ ${#commands[@]} -gt 0 ] || echo "lirano4-manpage.sh: no commands found in lirano4 --help" >&2

# roff text: backslashes doubled, hyphens as hyphen-minus (options are typed as they read).
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' <<<"$1"; }

{
    echo '[COMMANDS]'
    for c in ${commands[@]+"${commands[@]}"}; do
        cmdhelp=$(run "$c" --help 2>/dev/null) || cmdhelp=
        usage=$(sed -n '1s/^Usage: lirano4 //p' <<<"$cmdhelp")
        if [ "${usage%% *}" != "$c" ]; then
            # No usage of its own: the command list above says what it does.
            echo ".SS \"lirano4 $(roff "$c")\""
            echo "See the command list above."
            continue
        fi
        echo ".SS \"lirano4 $(roff "$usage")\""
        # help2man reads the command's help as if it were a program's; its DESCRIPTION and what
        # follows are the command's text, and the headings inside it (Options:, Exit status:)
        # become paragraphs led by the heading in bold.
        printf '#!/bin/sh\nexec "%s" %s "$@" </dev/null\n' "$tool" "$c" >"$work/command"
        chmod +x "$work/command"
        help2man --no-info --no-discard-stderr --version-string="$version" "$work/command" |
            awk '/^\.SH DESCRIPTION/ { on = 1; next }
                 !on { next }
                 /^\.S[HS] / {
                     title = substr($0, 5); gsub(/"/, "", title); sub(/:$/, "", title)
                     title = substr(title, 1, 1) tolower(substr(title, 2))
                     print ".PP"; print "\\fB" title ":\\fR"; next
                 }
                 { print }'
    done

    cat <<'EOF'
[EXIT STATUS]
Each command's exit statuses are listed with it under
.BR COMMANDS .
.B lirano4 \-\-help
and
.B lirano4 \-\-version
exit with 0.
EOF
    run >/dev/null 2>&1 && status=0 || status=$?
    echo "Without a command, or with one it does not know, lirano4 prints its usage to"
    echo "standard error and exits with $status."

    cat <<'EOF'
[FILES]
.TP
.I ~/.config/Travox/Lirano4Manager.conf
The settings, shared with
.BR Lirano4Manager (1);
.B Device/VolumesRoot
names the folders in which the player's volume is looked for when no DRIVE is given
(default:
.I /media/$USER
and
.IR /run/media/$USER ).
[SEE ALSO]
.BR Lirano4Manager (1)
EOF
} >"$work/include.h2m"

help2man --no-info --section=1 --manual="User Commands" \
    --name="work on the Lirano4 player's disk from the command line" \
    --include="$work/include.h2m" "$tool" >"$work/page.1"
# No hyphenation and no stretched lines: the names of commands, settings and paths must read as they are typed.
sed -i '/^\.TH /a .nh\n.ad l' "$work/page.1"
mv "$work/page.1" "$out"
