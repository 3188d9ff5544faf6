#!/bin/bash
# The cross-built test programs under Wine (in make test):
#   wine-tests.sh WIN_BUILD SHARED_WINDOWS_DIR
# WIN_BUILD holds the cross-build (tools/windows/build.sh ... wine_tests).
# Runs each program in turn in the build's own Wine prefix with a clean
# profile and registry: Windows takes the home folder from the account, not
# from HOME, so the programs cannot be given temporary ones. The offscreen platform, except for the Windows
# platform test, which gets the windows platform when a display is there.
# Exit code 77: the ready Qt for Windows is not beside the project (skipped).
set -uo pipefail
build=$1 shared=$2
if [ ! -f "$shared/qt5-mingw64.tar.xz" ]; then
    echo "wine-tests: $shared/qt5-mingw64.tar.xz is not there: the Windows tests are skipped"
    exit 77
fi
[ -f "$build/app/wine-tests.txt" ] || { echo "wine-tests: nothing built in $build/app"; exit 1; }
start=$(date +%s)
build=$(cd "$build" && pwd)
. "$(dirname "$0")/wine.sh"
wine_prefix "$build" wineprefix-tests
prefixed=$(date +%s)

qt=$build/qt5-win
export WINEPATH="$(wine_path "$qt/bin");$(wine_path /usr/x86_64-w64-mingw32/lib);$(wine_path /usr/lib/gcc/x86_64-w64-mingw32/12-posix)"
# Wine passes no QT_* variable on to Windows programs: the platform is an
# argument, and Qt finds its plugins and translations through a qt.conf.
printf '[Paths]\nPrefix=Z:%s\nTranslations=Z:/usr/share/qt5/translations\n' "$qt" >"$build/app/qt.conf"
# A certificate authority of this run and a certificate for 127.0.0.1 signed
# by it, for the platform test's TLS server (openssl of Debian). New in every
# run: the test trusts it in the prefix's certificate store, where it stays.
tls=$build/app/tls
rm -rf "$tls"
if mkdir -p "$tls"; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/ca.key" \
        -out "$tls/ca.pem" -days 3650 -subj "/CN=Vorlesk Wine test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/server.key" \
        -out "$tls/server.csr" -subj /CN=127.0.0.1 2>/dev/null &&
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n' >"$tls/server.ext" &&
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
        -days 3650 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null \
        || { echo "wine-tests: no test certificate (openssl)"; rm -rf "$tls"; }
fi
export VORLESK_TLS_DIR=$(wine_path "$tls")

status=0
while read -r name; do
    [ -n "$name" ] || continue
    # A clean profile: reports, desktop copies, drafts and settings of the
    # previous program go.
    rm -rf "$WINE_PROFILE/.vorlesk" "$WINE_PROFILE/Desktop" && mkdir -p "$WINE_PROFILE/Desktop"
    wine_run reg delete 'HKCU\Software\QVorlesk' /f >/dev/null 2>&1
    platform=offscreen
    [ "$name" = tst_winplatform ] && [ -n "${DISPLAY:-}" ] && platform=windows
    result=$build/app/$name.result.txt
    rm -f "$result"
    t0=$(date +%s)
    # QtTest writes nothing to a redirected standard output under Wine: the
    # result goes to a file.
    timeout 300 "$WINE64" "$build/app/$name.exe" -platform $platform -o "$(wine_path "$result"),txt" \
        >"$build/app/$name.wine.log" 2>&1
    rc=$?
    t1=$(date +%s)
    if [ $rc -ne 0 ] || [ ! -s "$result" ]; then
        status=1
        echo "== $name FAILED (exit $rc, $((t1 - t0)) s, $platform)"
        [ -f "$result" ] && grep -v '^PASS' "$result"
        tail -20 "$build/app/$name.wine.log"
    else
        echo "== $name: $(grep -E '^Totals' "$result") ($((t1 - t0)) s, $platform)"
        grep -E '^(SKIP|XFAIL)' "$result"
    fi
done <"$build/app/wine-tests.txt"
"$WINESERVER" -k 2>/dev/null
end=$(date +%s)
echo "wine-tests: prefix $((prefixed - start)) s, tests $((end - prefixed)) s"
exit $status
