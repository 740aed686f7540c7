#!/usr/bin/env bash
# The hand-written manual pages and the tools' --help name the same options
# (and, for kivander-preset, the same commands), and groff formats each page
# without a warning.
#   man-pages-test.sh <folder of the .1 pages> <tool binary>...
set -euo pipefail
pages=$1
shift
status=0
for tool in "$@"; do
    name=$(basename "$tool")
    page=$pages/$name.1
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || { echo "FAIL: $page: $warnings"; status=1; }
    help_words=$("$tool" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    page_words=$(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$text" | sort -u)
    if [[ $name == kivander-preset ]]; then
        help_words+=$'\n'$("$tool" --help | sed -n 's/^.*kivander-preset \([a-z]\+\)\( .*\)\?$/\1/p' | sort -u)
        page_words+=$'\n'$(sed -n 's/^ *kivander-preset \([a-z]\+\)\( .*\)\?$/\1/p' <<<"$text" | sort -u)
    fi
    if [[ $help_words != "$page_words" ]]; then
        echo "FAIL: $name: --help and the manual page differ (< help, > page):"
        diff <(echo "$help_words") <(echo "$page_words") || true
        status=1
    fi
done
((status == 0)) && echo "$# manual pages name what --help names"
exit $status
