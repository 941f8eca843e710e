#!/bin/bash
# Drives the bash completion as readline would: COMP_WORDS and COMP_CWORD set, the
# function called, COMPREPLY compared (sorted) with what is expected.
completion=${1:?usage: completion_test.sh COMPLETION_FILE}
set -u

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sub dir" "$work/subway" "$work/bin" "$work/data/applications/kde"
: >"$work/sfile"
printf '#!/bin/sh\n' >"$work/bin/elvetcompletionprobe"
chmod +x "$work/bin/elvetcompletionprobe"
: >"$work/data/applications/org.example.Viewer.desktop"
: >"$work/data/applications/kde/konsole.desktop"
export PATH="$work/bin:$PATH" XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/none"

# shellcheck source=/dev/null
. "$completion"

failures=0
# check 'expected words, sorted, one blank apart' word... (the last word is at the cursor)
check()
{
    local expected=$1
    shift
    COMP_WORDS=(elvet "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _elvet
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: elvet $* -> '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

w=$work
# Options, matched whatever their case, given as the usage text spells them.
check '/wait' /wa
check '/wait' /WA
check '/ProgIDOpen' /progid
check '/machine /max /min' /m
check '/?' '/?'
check '' /bogus
# The words of /machine.
check 'amd64 arm arm64' /machine a
check 'x86' /MACHINE x
# Folders only after /d; files after /unix and after the target.
check "$w/sub dir $w/subway" /d "$w/s"
check "$w/sfile $w/sub dir $w/subway" /unix "$w/s"
check "$w/sfile $w/sub dir $w/subway" /min elvetcompletionprobe "$w/s"
# The arguments of /node and /affinity are anything.
check '' /node ''
check '' /affinity ''
# Program names in the target's place, also after the options and after a title.
check 'elvetcompletionprobe' elvetcompletionpr
check 'elvetcompletionprobe' /min /low elvetcompletionpr
check 'elvetcompletionprobe' "'\"My title\"'" elvetcompletionpr
check '/wait' '\"title\"' /wa
# The argument of an option is not an option, even when it begins with a slash.
check '/wait' /d /tmp /wa
check '/wait' /machine x86 /wa
# After the target, a word beginning with a slash is the target's: files, not options.
check "$w/sfile $w/sub dir $w/subway" elvetcompletionprobe "$w/s"
check '' elvetcompletionprobe /wa
# A second quoted word is the target, so the next one is its argument.
check "$w/sfile $w/sub dir $w/subway" "'\"a\"'" "'\"b\"'" "$w/s"
# After /exec the next word is the target, whatever it begins with.
check "$w/sfile $w/sub dir $w/subway" /exec "$w/s"
# /ProgIDOpen: a desktop entry id, then the document.
check 'org.example.Viewer.desktop' /ProgIDOpen org.ex
check 'kde-konsole.desktop' /ProgIDOpen kde
check "$w/sfile $w/sub dir $w/subway" /ProgIDOpen org.example.Viewer "$w/s"

# Registered for the command.
[[ $(complete -p elvet) == 'complete -F _elvet elvet' ]] || { echo "FAIL: not registered"; failures=$((failures + 1)); }

[[ $failures == 0 ]] && echo "completion: all cases pass"
exit $((failures != 0))
