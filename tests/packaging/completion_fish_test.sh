#!/bin/sh
# Drives the fish completion through a real fish: `complete -C LINE` asks fish what it
# would offer for the line as typed; the candidates (descriptions cut) are compared,
# sorted, with what is expected.
completion=${1:?usage: completion_fish_test.sh COMPLETION_FILE}
command -v fish >/dev/null 2>&1 || { echo "fish missing: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sub dir" "$work/subway" "$work/bin" "$work/data/applications"
: >"$work/sfile"
printf '#!/bin/sh\n' >"$work/bin/elvetcompletionprobe"
chmod +x "$work/bin/elvetcompletionprobe"
: >"$work/data/applications/org.example.Viewer.desktop"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/none" HOME="$work"

failures=0
# check 'expected words, sorted, one blank apart' 'the line as typed'
check()
{
    got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$2" |
        cut -f1 | sort | paste -sd' ')
    if [ "$got" != "$1" ]; then
        echo "FAIL: $2 -> '$got', expected '$1'"
        failures=$((failures + 1))
    fi
}

w=$work
# Options, matched whatever their case, given as the usage text spells them.
check '/wait' 'elvet /wa'
check '/wait' 'elvet /WA'
check '/ProgIDOpen' 'elvet /progid'
check '/machine /max /min' 'elvet /m'
check '/?' 'elvet /?'
check '' 'elvet /bogus'
# The words of /machine.
check 'amd64 arm arm64' 'elvet /machine a'
# Folders only after /d; files after /unix and after the target.
check "$w/sub dir/ $w/subway/" "elvet /d $w/s"
check "$w/sfile $w/sub dir/ $w/subway/" "elvet /unix $w/s"
check "$w/sfile $w/sub dir/ $w/subway/" "elvet /min elvetcompletionprobe $w/s"
# Program names along PATH in the target's place, also after options and a title.
check 'elvetcompletionprobe' 'elvet elvetcompletionpr'
check 'elvetcompletionprobe' 'elvet /min /low elvetcompletionpr'
check 'elvetcompletionprobe' "elvet '\"My title\"' elvetcompletionpr"
check '/wait' 'elvet \"title\" /wa'
# The argument of an option is not an option, even when it begins with a slash.
check '/wait' 'elvet /d /tmp /wa'
check '/wait' 'elvet /machine x86 /wa'
# After the target a word beginning with a slash is the target's: a file, no option.
check '' 'elvet elvetcompletionprobe /wa'
# After /exec the next word is the target, whatever it begins with.
check "$w/sfile $w/sub dir/ $w/subway/" "elvet /exec $w/s"
# /ProgIDOpen: a desktop entry id, then the document.
check 'org.example.Viewer.desktop' 'elvet /ProgIDOpen org.ex'
check "$w/sfile $w/sub dir/ $w/subway/" "elvet /ProgIDOpen org.example.Viewer $w/s"

[ "$failures" = 0 ] && echo "fish completion: all cases pass"
exit $((failures != 0))
