#!/bin/sh
# The man page formats without a single warning from either formatter that is there.
page=${1:?usage: manpage_lint.sh PAGE}
ran=0 status=0

if command -v groff >/dev/null 2>&1; then
    ran=1
    out=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$out" ] || { echo "groff:"; echo "$out"; status=1; }
fi
if command -v mandoc >/dev/null 2>&1; then
    ran=1
    out=$(mandoc -T lint "$page" 2>&1)
    [ -z "$out" ] || { echo "mandoc:"; echo "$out"; status=1; }
fi
[ "$ran" = 1 ] || { echo "neither groff nor mandoc is installed"; exit 77; }

# Every option of the usage text has its entry.
for opt in /d /b /i /min /max /low /normal /high /realtime /abovenormal /belownormal \
    /node /affinity /machine /wait /unix /exec /ProgIDOpen '/?'; do
    grep -q "^\.BI\{0,1\} $opt\( \|\$\)" "$page" || { echo "no entry for $opt"; status=1; }
done
exit $status
