#!/usr/bin/zsh -f
# Drives the zsh completion through a real interactive zsh on a pseudo-terminal (zpty):
# a line is typed, a key bound to a widget runs the completion, and every candidate that
# reaches compadd is written down and compared (sorted) with what is expected. Folder
# and file candidates are the last component, as zsh lists them.
compdir=${1:?usage: completion_zsh_test.zsh COMPLETION_FOLDER}
zmodload zsh/zpty 2>/dev/null || { echo "zsh/zpty missing: skipped"; exit 77 }

work=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $work' EXIT
mkdir -p "$work/sub dir" $work/subway $work/bin $work/data/applications
: >$work/sfile
print '#!/bin/sh' >$work/bin/elvetcompletionprobe
chmod +x $work/bin/elvetcompletionprobe
: >$work/data/applications/org.example.Viewer.desktop

cat >$work/init.zsh <<'INIT'
PS1='' PROMPT='' RPROMPT=''
unsetopt zle_bracketed_paste 2>/dev/null
fpath=($ELVET_COMPDIR $fpath)
autoload -Uz compinit && compinit -u -D
# compadd's candidates, after its own matching, to a file (calls that only filter,
# -O -A -D, are zsh's own bookkeeping and pass through).
compadd() {
    if (( ${@[(I)-[OAD]*]} )); then
        builtin compadd "$@"
        return
    fi
    local -a hits
    builtin compadd -O hits "$@"
    (( $#hits )) && print -rl -- $hits >>$ELVET_OUT
    builtin compadd "$@"
}
_elvet_capture() {
    : >$ELVET_OUT
    zle complete-word
    print -n '\n@@DONE@@\n'
    zle kill-whole-line
}
zle -N _elvet_capture
bindkey '^T' _elvet_capture
INIT

export ELVET_COMPDIR=$compdir ELVET_OUT=$work/out
export PATH=$work/bin:$PATH XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/none HOME=$work
zpty z zsh -f -i
zpty -w z "source ${(q)work}/init.zsh"

failures=0
# check 'expected words, sorted, one blank apart' 'the line as typed'
check() {
    local expected=$1 line=$2 reply got
    zpty -w -n z "$line"$'\x14'
    if ! zpty -r -m z reply '*@@DONE@@*'; then
        print -r -- "FAIL: $line -> no answer"
        exit 1
    fi
    got=$(sort -u $ELVET_OUT | paste -sd' ')
    if [[ $got != $expected ]]; then
        print -r -- "FAIL: $line -> '$got', expected '$expected'"
        (( failures++ ))
    fi
}

w=$work
# Options, matched whatever their case, given as the usage text spells them.
check '/wait' 'elvet /wa'
check '/wait' 'elvet /WA'
check '/ProgIDOpen' 'elvet /progid'
check '/machine /max /min' 'elvet /m'
check '' 'elvet /bogus'
# The words of /machine.
check 'amd64 arm arm64' 'elvet /machine a'
# Folders only after /d; files after /unix and after the target.
check 'sub\ dir subway' "elvet /d $w/s"
check 'sfile sub\ dir subway' "elvet /unix $w/s"
check 'sfile sub\ dir subway' "elvet /min elvetcompletionprobe $w/s"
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
check 'sfile sub\ dir subway' "elvet /exec $w/s"
# /ProgIDOpen: a desktop entry id, then the document.
check 'org.example.Viewer.desktop' 'elvet /ProgIDOpen org.ex'
check 'sfile sub\ dir subway' "elvet /ProgIDOpen org.example.Viewer $w/s"

(( failures == 0 )) && print "zsh completion: all cases pass"
exit $(( failures != 0 ))
