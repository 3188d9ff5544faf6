#!/usr/bin/env bash
# Checks that the core stays below the windows: a file of core/ includes no
# other folder of the project (a window folder, common/, net/ ...) and no
# header of a Qt module but Qt Core and Qt Network (Widgets, WebKit, Gui,
# PrintSupport ...). The core library is built with only those two modules
# as well; this also catches what that build cannot see, such as
# <QtWidgets/QWidget> or a window folder's header that needs no widget.
#
#   tools/checks/core-includes.sh [SOURCE_DIR [QT_HEADERS_DIR]]
set -uo pipefail

root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
qt=${2:-/usr/include/x86_64-linux-gnu/qt5}
cd "$root" || exit 2
if [ ! -d "$qt/QtCore" ]; then
    echo "no Qt headers in $qt" >&2
    exit 2
fi
allowed="QtCore QtNetwork"

bad=0
complain() { echo "$1: $2"; bad=$((bad + 1)); }

while IFS= read -r -d '' file; do
    while IFS= read -r line; do
        if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
            target=${BASH_REMATCH[1]}
            # Project headers are named from the source folder; only core's are allowed.
            if [[ $target == */* && $target != core/* ]]; then
                complain "$file" "includes $target"
            elif [[ $target != */* && $target != *.moc ]]; then
                complain "$file" "includes $target (name core headers as \"core/...\")"
            fi
        elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<((Q[A-Za-z0-9]*)(/[^>]+)?)\> ]]; then
            header=${BASH_REMATCH[1]}
            if [[ $header == */* ]]; then
                module=${header%%/*}
            elif [ -e "$qt/$header" ]; then
                module=$header # the module itself: <QtCore>, <QtWidgets>
            else
                # A class header: the module folder that holds it.
                module=
                for m in "$qt"/Qt*/; do
                    m=${m%/}
                    if [ -e "$m/$header" ]; then module=${m##*/}; break; fi
                done
                [ -z "$module" ] && continue # not a Qt header
            fi
            [[ " $allowed " == *" $module "* ]] || complain "$file" "includes <$header> ($module)"
        fi
    done < "$file"
done < <(find core -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [ "$bad" -gt 0 ]; then
    echo "$bad include(s) the core may not have: it needs Qt Core and Network alone" >&2
    exit 1
fi
echo "core/ includes Qt Core, Qt Network and itself only"
