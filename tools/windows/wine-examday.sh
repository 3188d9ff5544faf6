#!/bin/bash
# The exam day of the Windows client under Wine (in make test, on a desktop
# of desktop-session.sh):
#   wine-examday.sh WIN_BUILD SHARED_WINDOWS_DIR DRIVER [SHOTS_DIR]
# WIN_BUILD holds the cross-build (tools/windows/build.sh: the installer);
# DRIVER is the Linux test program (tests/windows/wine_examday.cpp) that runs
# the Linux server, provisions, installs and plays the student's part.
set -uo pipefail
build=$1 shared=$2 driver=$3 shots=${4:-}
if [ ! -f "$shared/qt5-mingw64.tar.xz" ]; then
    echo "wine-examday: $shared/qt5-mingw64.tar.xz is not there: skipped"
    exit 77
fi
build=$(cd "$build" && pwd)
setup=$(ls "$build"/app/vorlesk-setup-*.exe 2>/dev/null | head -1)
[ -n "$setup" ] || { echo "wine-examday: no installer in $build/app (the wine_build test makes it)"; exit 1; }
. "$(dirname "$0")/wine.sh"
start=$(date +%s)
wine_prefix "$build" wineprefix-examday
# A fresh student: no reports, drafts, settings or installation of an earlier run.
rm -rf "$WINE_PROFILE/.vorlesk" "$WINE_PROFILE/Desktop" "$WINE_PROFILE/AppData/Local/Programs/Vorlesk"
mkdir -p "$WINE_PROFILE/Desktop"
wine_run reg delete 'HKCU\Software\QVorlesk' /f >/dev/null 2>&1
export VORLESK_WINE64=$WINE64 VORLESK_WIN_SETUP=$setup VORLESK_WINE_PROFILE=$WINE_PROFILE
[ -n "$shots" ] && mkdir -p "$shots" && export VORLESK_WINE_SHOTS=$(cd "$shots" && pwd)
ready=$(date +%s)
# The driver's own home stays Linux's (its temporary one); Wine keeps the prefix's.
HOME=$build "$driver"
status=$?
"$WINESERVER" -k 2>/dev/null
echo "wine-examday: prefix $((ready - start)) s, exam day $(($(date +%s) - ready)) s"
exit $status
