#!/usr/bin/env bash
# Checks that the C++ sources of the folders named in formatted-folders follow
# .clang-format (exit 1 and the first differences when one does not), or with
# --fix formats them in place. clang-format 14 is the reference: other
# versions lay out some lines differently.
#
#   tools/checks/format.sh [--fix] [SOURCE_DIR]
set -uo pipefail

fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; shift; fi
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root" || exit 2

tool=$(command -v clang-format-14 || true)
if [ -z "$tool" ]; then
    echo "clang-format-14 is missing (make deps installs it)" >&2
    exit 77
fi

folders=()
while read -r line; do
    line=${line%%#*}
    line=${line//[[:space:]]/}
    [ -n "$line" ] && [ -d "$line" ] && folders+=("$line")
done < tools/checks/formatted-folders

mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "$fix" -eq 1 ]; then
    "$tool" -i --style=file "${files[@]}"
    exit $?
fi

# One run over every file; only when it finds something, the files are
# shown one by one.
if "$tool" --style=file --dry-run -Werror "${files[@]}" 2>/dev/null; then
    echo "${#files[@]} files formatted"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
        [ "$bad" -lt 10 ] && { echo "== $f"; "$tool" --style=file "$f" | diff -u "$f" - | head -20; }
        bad=$((bad + 1))
    fi
done
echo "$bad file(s) not formatted: tools/checks/format.sh --fix" >&2
exit 1
