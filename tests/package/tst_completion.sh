#!/usr/bin/env bash
# The bash completion of lirano4, driven as bash drives it on TAB (bash-completion loaded, the
# words of the line in COMP_WORDS). What it must offer is read from the tool's own help, so the
# test follows new commands and options: the commands, each command's options, the values an
# option lists in the usage, the keys a help lists for --key, the choices of a first argument
# such as compress|expand, files for FILE, and for DRIVE the volumes in the volumes folders of
# the settings (the same ones `lirano4 find-drive` searches), otherwise directories and never
# files.
#
#   tst_completion.sh COMPLETION_FILE LIRANO4
set -euo pipefail
completion=$(realpath "${1:?the completion file}")
tool=$(realpath "${2:?the lirano4 executable}")
bash_completion=/usr/share/bash-completion/bash_completion
fail() { echo "FAIL: $*"; exit 1; }
[ -r "$bash_completion" ] ||
    fail "bash-completion is not installed (scripts/install-deps.sh installs it)"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" XDG_DATA_HOME="$root/home/.local/share"
export USER=l4-no-such-user ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8
mkdir -p "$HOME"

# Prints what the completion offers for a command line, one a line; the last word is the one
# being completed.
complete_words() {
    bash --norc --noprofile -c '
        source "$1" && source "$2" || exit 3
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _lirano4 "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
        printf "%s\n" ${COMPREPLY[@]+"${COMPREPLY[@]}"} | sort -u
    ' completion "$bash_completion" "$completion" "$@"
}

failures=0
# expect "WHAT" EXPECTED_LINES ACTUAL_LINES: the same set of offers.
expect() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  expected: $(tr '\n' '|' <<<"$2")"
        echo "  offered:  $(tr '\n' '|' <<<"$3")"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}
lines() { printf '%s\n' "$@" | sort -u; }

help=$("$tool" --help)
mapfile -t commands < <(awk '/^Commands:/ { on = 1; next }
                             on && /^[^ ]/ { on = 0 }
                             on && /^  [a-z][a-z0-9-]*( |$)/ { print $1 }' <<<"$help")
[ ${#commands[@]} -gt 1 ] || fail "lirano4 --help lists no commands under \"Commands:\""

expect "lirano4 <TAB>: the commands" "$(lines "${commands[@]}")" "$(complete_words "$tool" '')"
first=${commands[0]}
expect "lirano4 ${first:0:2}<TAB>" "$(lines $(printf '%s\n' "${commands[@]}" | grep "^${first:0:2}"))" \
    "$(complete_words "$tool" "${first:0:2}")"
expect "lirano4 --<TAB>" "$(lines --help --version)" "$(complete_words "$tool" --)"
expect "lirano4 -<TAB>" "$(lines -h --help --version)" "$(complete_words "$tool" -)"

# Each command's options: the rows under "Options:" in its help, and --help.
drive_commands=() file_commands=() folder_commands=()
for c in "${commands[@]}"; do
    cmdhelp=$("$tool" "$c" --help </dev/null)
    usage=$(sed -n "1s/^Usage: lirano4 $c *//p" <<<"$cmdhelp")
    mapfile -t options < <(awk '/^Options:/ { on = 1; next } on && !/^ / { on = 0 } on && /^  +-/' \
                               <<<"$cmdhelp" | sed 's/^ *//; s/  .*//' |
                               grep -oE -- '(^|[ ,])-{1,2}[A-Za-z][A-Za-z-]*' | tr -d ' ,')
    expect "lirano4 $c -<TAB>: its options" "$(lines --help ${options[@]+"${options[@]}"})" \
        "$(complete_words "$tool" "$c" -)"

    # An option that lists its values in the usage ("--steps a,b,c"): the values, and after a
    # comma the next one with what was typed kept.
    while read -r option values; do
        [ -n "$option" ] || continue
        read -ra value_list <<<"${values//,/ }"
        expect "lirano4 $c $option <TAB>" "$(lines "${value_list[@]}")" \
            "$(complete_words "$tool" "$c" "$option" '')"
        if [ ${#value_list[@]} -gt 1 ]; then
            v0=${value_list[0]} v1=${value_list[1]}
            expect "lirano4 $c $option $v0,${v1:0:1}<TAB>" \
                "$(lines $(printf "$v0,%s\n" "${value_list[@]}" | grep -F -- "$v0,${v1:0:1}"))" \
                "$(complete_words "$tool" "$c" "$option" "$v0,${v1:0:1}")"
        fi
    done < <(grep -oE -- '--[a-z-]+ [a-z][a-z0-9-]*(,[a-z][a-z0-9-]*)+' <<<"$usage" || true)

    # A first argument of choices ("compress|expand").
    choices=$(grep -oE '^\[?[a-z][a-z0-9-]*(\|[a-z][a-z0-9-]*)+' <<<"$usage" | tr -d '[' || true)
    if [ -n "$choices" ]; then
        expect "lirano4 $c <TAB>: its choices" "$(lines ${choices//|/ })" \
            "$(complete_words "$tool" "$c" '')"
    fi
    # A "Keys" list (tag --key): the keys, and those of a first letter.
    mapfile -t keys < <(awk '/^Keys/ { on = 1; next } on && !/^ / { on = 0 } on' <<<"$cmdhelp" |
                            tr -s ' ' '\n' | sed '/^$/d')
    if [ ${#keys[@]} -gt 0 ]; then
        expect "lirano4 $c FILE --key <TAB>" "$(lines "${keys[@]}")" \
            "$(complete_words "$tool" "$c" a.mp3 --key '')"
        expect "lirano4 $c FILE --key F<TAB>" "$(lines $(printf '%s\n' "${keys[@]}" | grep '^F'))" \
            "$(complete_words "$tool" "$c" a.mp3 --key F)"
    fi
    [[ " $usage " == *" [DRIVE] "* || " $usage " == *" DRIVE "* ]] && drive_commands+=("$c")
    [[ " $usage " == *" FILE..."* || " $usage " == *" FILE "* ]] && file_commands+=("$c")
    [[ " $usage " == *" [DRIVE] DEST "* || " $usage " == *" [DRIVE] SRC "* ]] && folder_commands+=("$c")
done

# Places: two volumes folders (one with a comma and a space in its name, written in quotes as
# the settings store writes it, and one missing), two mounted volumes, a loose file beside them,
# and an ordinary folder with a song and a subfolder.
[ ${#drive_commands[@]} -gt 0 ] || fail "no command takes a DRIVE (lirano4 COMMAND --help)"
media="$root/media, one"
mkdir -p "$media/LIRANO4" "$root/run/USB STICK" "$root/music/songs"
touch "$root/run/notes.txt" "$root/music/a.mp3"
mkdir -p "$XDG_CONFIG_HOME/Travox"
printf '[Device]\nVolumesRoot="%s", %s, %s\n' "$media" "$root/missing" "$root/run" \
    >"$XDG_CONFIG_HOME/Travox/Lirano4Manager.conf"
found=$("$tool" find-drive) || fail "lirano4 find-drive does not find $media/LIRANO4"
[ "${found%/}" = "$media/LIRANO4" ] || fail "lirano4 find-drive found $found, not $media/LIRANO4"

for c in "${drive_commands[@]}"; do
    expect "lirano4 $c <TAB>: the mounted volumes" "$(lines "$media/LIRANO4" "$root/run/USB STICK")" \
        "$(complete_words "$tool" "$c" '')"
    expect "lirano4 $c $root/run/U<TAB>" "$(lines "$root/run/USB STICK")" \
        "$(complete_words "$tool" "$c" "$root/run/U")"
    expect "lirano4 $c $root/music/<TAB>: directories, not files" "$(lines "$root/music/songs")" \
        "$(complete_words "$tool" "$c" "$root/music/")"
done
# The folder after the drive (backup's DEST, restore's SRC): directories, never files.
for c in ${folder_commands[@]+"${folder_commands[@]}"}; do
    expect "lirano4 $c DRIVE $root/music/<TAB>: directories" "$(lines "$root/music/songs")" \
        "$(complete_words "$tool" "$c" "$media/LIRANO4" "$root/music/")"
done
for c in ${file_commands[@]+"${file_commands[@]}"}; do
    expect "lirano4 $c $root/music/<TAB>: files" "$(lines "$root/music/a.mp3" "$root/music/songs")" \
        "$(complete_words "$tool" "$c" "$root/music/")"
done

# Without settings the defaults (/media/$USER, /run/media/$USER) hold no volume here, so a
# DRIVE completes to the directories of the current one.
rm "$XDG_CONFIG_HOME/Travox/Lirano4Manager.conf"
cd "$root/music"
expect "lirano4 ${drive_commands[0]} <TAB> without settings: directories" "$(lines songs)" \
    "$(complete_words "$tool" "${drive_commands[0]}" '')"

[ $failures -eq 0 ] || fail "$failures completion case(s) failed"
echo "completion: all cases passed"
