#!/usr/bin/env bash
# Builds the Debian packages with CPack into a temporary folder and checks
# what is in them: the files, the maintainer scripts, and that Depends names
# exactly the packages of the libraries the programs link (plus adduser for
# the server's user). Exit 77 (skipped) without the Debian tools.
#
#   tests/packaging/packages_test.sh BUILD_DIR
set -uo pipefail

BUILD=${1:?usage: packages_test.sh BUILD_DIR}
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg readelf ldd; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (the Debian packages need dpkg-dev)"; exit 77
    fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-packages.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

if ! (cd "$BUILD" && cpack -G DEB -B "$WORK/out") >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi

deb_of() { # package name -> its .deb
    local f
    for f in "$WORK"/out/*.deb; do
        [ "$(dpkg-deb -f "$f" Package)" = "$1" ] && { echo "$f"; return 0; }
    done
    return 1
}

# The regular files of a package, one path a line, sorted.
files_of() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's#^\./#/#' | sort; }

# The package that owns the library a program loads under this soname.
owner_of_soname() { # elf soname
    local path candidates c
    path=$(ldd "$1" | awk -v so="$2" '$1 == so && $2 == "=>" { print $3 }')
    [ -n "$path" ] || return 1
    candidates="$path ${path/#\/lib\//\/usr\/lib\/} ${path/#\/usr\/lib\//\/lib\/} $(readlink -f "$path")"
    for c in $candidates; do
        if dpkg -S "$c" >/dev/null 2>&1; then
            dpkg -S "$c" | head -n1 | cut -d: -f1
            return 0
        fi
    done
    return 1
}

# Depends reduced to package names (first alternative of each entry).
depends_names() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u; }

check_package() { # name, expected files (newline list), extra dependencies
    local name=$1 expected=$2 extra=$3 deb dir elf needed so owner
    deb=$(deb_of "$name") || { fail "no package $name was built"; return; }
    pass "$name: $(basename "$deb"), $(stat -c %s "$deb") bytes"

    local actual
    actual=$(files_of "$deb")
    expected=$(grep -v '^$' <<<"$expected" | sort)
    if [ "$actual" = "$expected" ]; then
        pass "$name: files as expected ($(wc -l <<<"$actual"))"
    else
        fail "$name: files differ (< expected, > in the package)"
        diff <(echo "$expected") <(echo "$actual")
    fi

    dir=$WORK/root-$name
    dpkg-deb -x "$deb" "$dir"
    needed=
    while IFS= read -r elf; do
        readelf -h "$elf" >/dev/null 2>&1 || continue
        if readelf -S "$elf" | grep -c '\.debug_info' >/dev/null; then fail "$name: ${elf#"$dir"} is not stripped"; fi
        for so in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            owner=$(owner_of_soname "$elf" "$so") || { fail "$name: no package owns $so (needed by ${elf#"$dir"})"; continue; }
            needed="$needed"$'\n'"$owner"
        done
    done < <(find "$dir" -type f -perm -u+x)
    local want got
    want=$(printf '%s\n%s\n' "$needed" "$extra" | grep -v '^$' | sort -u)
    got=$(depends_names "$deb")
    if [ "$want" = "$got" ]; then
        pass "$name: Depends is exactly $(tr '\n' ' ' <<<"$got")"
    else
        fail "$name: Depends differs from the linked libraries' packages (< linked, > Depends)"
        diff <(echo "$want") <(echo "$got")
    fi
    if dpkg-deb -f "$deb" Depends | grep -Eq -- '-dev\b|libqt5test'; then
        fail "$name: Depends names a development or test package"
    fi
}

check_package vorlesk "\
/usr/bin/vorlesk
/usr/bin/vorlesk-provision
/usr/share/applications/vorlesk.desktop
/usr/share/icons/hicolor/64x64/apps/vorlesk.png
/usr/share/doc/vorlesk/fonts/OFL.txt
/usr/share/doc/vorlesk/fonts/README
$(cd "$(dirname "$0")/../.." && if [ -d docs ]; then find docs -type f \( -name '*.md' -o -name '*.png' \) | sed 's#^docs/#/usr/share/doc/vorlesk/guide/#'; fi)" "qttranslations5-l10n
fonts-noto-core
fonts-dejavu-core"

check_package vorlesk-server "\
/etc/default/vorlesk-server
/usr/bin/vorlesk-admin
/usr/bin/vorlesk-backup
/usr/bin/vorlesk-server
/usr/lib/systemd/system/vorlesk-backup.service
/usr/lib/systemd/system/vorlesk-backup.timer
/usr/lib/systemd/system/vorlesk-server.service
/usr/lib/systemd/system/vorlesk-server@.service
/usr/share/doc/vorlesk-server/README.md
/usr/share/doc/vorlesk-server/examples/nginx-vorlesk.conf" "adduser
sqlite3"

# The client's programs, stripped, still run. Under pipefail a grep -q that
# leaves early makes the writer die of SIGPIPE: grep -c reads to the end.
CLIENT_ROOT=$WORK/root-vorlesk
if [ -x "$CLIENT_ROOT/usr/bin/vorlesk" ]; then
    v=$(QT_QPA_PLATFORM=offscreen HOME=$WORK "$CLIENT_ROOT/usr/bin/vorlesk" -v 2>/dev/null)
    [ "$v" = "$(dpkg-deb -f "$(deb_of vorlesk)" Version)" ] && pass "packaged vorlesk -v prints $v" \
        || fail "packaged vorlesk -v printed '$v'"
    "$CLIENT_ROOT/usr/bin/vorlesk-provision" --help | grep -c -- '--member' >/dev/null \
        && pass "packaged vorlesk-provision runs" || fail "packaged vorlesk-provision --help"
fi
DESKTOP=$CLIENT_ROOT/usr/share/applications/vorlesk.desktop
if [ -f "$DESKTOP" ]; then
    grep -qx 'Exec=vorlesk' "$DESKTOP" && grep -qx 'Icon=vorlesk' "$DESKTOP" \
        && pass "desktop entry starts vorlesk with its icon" || fail "desktop entry Exec/Icon"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$DESKTOP" && pass "desktop-file-validate" || fail "desktop-file-validate"
    fi
fi
# PNG: width and height are the big-endian words at bytes 16 and 20.
[ "$(od -An -tu1 -j16 -N8 "$CLIENT_ROOT/usr/share/icons/hicolor/64x64/apps/vorlesk.png" | tr -s ' ')" = " 0 0 0 64 0 0 0 64" ] \
    && pass "icon is 64 x 64" || fail "icon is not a 64 x 64 PNG"

# Every font family the pages and style sheets name resolves, on a machine
# with only the client's dependencies, to the font it resolves to here (where
# the demo runs): fontconfig sees only the font files of the font packages the
# client depends on, and the fonts compiled into the client.
SRC_DIR=$(cd "$(dirname "$0")/../.." && pwd)
if command -v fc-match >/dev/null && [ -n "$(deb_of vorlesk)" ]; then
    FONTS=$WORK/fonts-of-depends
    mkdir -p "$FONTS/files" "$FONTS/cache"
    for p in $(depends_names "$(deb_of vorlesk)" | grep '^fonts-'); do
        dpkg -L "$p" 2>/dev/null | grep -E '\.(ttf|otf|ttc)$' | while IFS= read -r f; do
            ln -sf "$f" "$FONTS/files/$p-$(basename "$f")"
        done
    done
    cp "$SRC_DIR"/resources/font/*.ttf "$FONTS/files/"
    printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n  <dir>%s</dir>\n  <cachedir>%s</cachedir>\n  <include ignore_missing="yes">/etc/fonts/conf.d</include>\n</fontconfig>\n' \
        "$FONTS/files" "$FONTS/cache" >"$FONTS/fonts.conf"
    # Named in the pages and style sheets, and the generic families QtWebKit
    # draws unnamed text with (its standard font is the serif one).
    families=$( (cat "$SRC_DIR"/resources/html/*.css "$SRC_DIR"/resources/stylesheet.qss \
                     "$SRC_DIR"/core/*.cpp "$SRC_DIR"/common/*.cpp 2>/dev/null \
                 | grep -oE 'font-family *:[^;}]*' | sed 's/font-family *://' | tr ',' '\n' \
                 | tr -d "\"'\\\\" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//'; printf 'serif\nsans-serif\n') \
               | grep -v '^$' | sort -u)
    while IFS= read -r family; do
        here=$(fc-match -f '%{family[0]}|%{style[0]}' "$family")
        there=$(FONTCONFIG_FILE=$FONTS/fonts.conf fc-match -f '%{family[0]}|%{style[0]}' "$family")
        file=$(FONTCONFIG_FILE=$FONTS/fonts.conf fc-match -f '%{file}' "$family")
        case "$file" in
            "$FONTS"/files/*) ;;
            *) fail "font '$family' resolves outside the client's fonts: $file"; continue ;;
        esac
        if [ "${there%%|*}" = "$family" ] && grep -q "$family" "$SRC_DIR/resources/font/README"; then
            pass "font '$family' is compiled into the client"
        elif [ "$here" = "$there" ]; then
            pass "font '$family' resolves to '$there', as on this machine"
        else
            fail "font '$family' resolves to '$there' with the client's dependencies, to '$here' here"
        fi
    done <<<"$families"
fi

# The server's control part: scripts, conffile, the unit's user.
SERVER_DEB=$(deb_of vorlesk-server)
if [ -n "$SERVER_DEB" ]; then
    CTRL=$WORK/control-server
    dpkg-deb -e "$SERVER_DEB" "$CTRL"
    for s in postinst prerm postrm; do
        if [ -x "$CTRL/$s" ] && sh -n "$CTRL/$s"; then pass "server $s is an executable shell script"
        else fail "server $s missing, not executable or not valid sh"; fi
    done
    grep -q 'adduser --system' "$CTRL/postinst" && grep -q 'vorlesk' "$CTRL/postinst" \
        && pass "postinst creates the system user" || fail "postinst does not create the user"
    [ "$(cat "$CTRL/conffiles" 2>/dev/null)" = /etc/default/vorlesk-server ] \
        && pass "conffiles: /etc/default/vorlesk-server" || fail "conffiles"
    UNIT=$WORK/root-vorlesk-server/usr/lib/systemd/system/vorlesk-server.service
    grep -qx 'User=vorlesk' "$UNIT" && grep -qx 'EnvironmentFile=/etc/default/vorlesk-server' "$UNIT" \
        && grep -q '^ExecStart=/usr/bin/vorlesk-server ' "$UNIT" \
        && pass "unit runs /usr/bin/vorlesk-server as vorlesk" || fail "unit User/EnvironmentFile/ExecStart"
    if command -v systemd-analyze >/dev/null; then
        # Syntax only (file:line complaints): the user and programs need not exist here.
        cp "$WORK/root-vorlesk-server/usr/lib/systemd/system/vorlesk-server@.service" \
           "$WORK/vorlesk-server@8081.service"
        UNITS=$WORK/root-vorlesk-server/usr/lib/systemd/system
        for u in "$UNIT" "$WORK/vorlesk-server@8081.service" "$UNITS/vorlesk-backup.service" \
                 "$UNITS/vorlesk-backup.timer"; do
            out=$(systemd-analyze verify --man=no "$u" 2>&1 | grep -E '\.(service|timer):[0-9]+:')
            [ -z "$out" ] && pass "systemd-analyze verify $(basename "$u")" || fail "systemd-analyze: $out"
        done
    fi
    if command -v systemd-analyze >/dev/null && systemd-analyze security --help 2>/dev/null | grep -c -- '--offline' >/dev/null; then
        for u in "$UNIT" "$WORK/vorlesk-server@8081.service" \
                 "$WORK/root-vorlesk-server/usr/lib/systemd/system/vorlesk-backup.service"; do
            score=$(systemd-analyze security --offline=yes "$u" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
            if [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
                pass "systemd-analyze security: $(basename "$u") exposure $score"
            else
                fail "systemd-analyze security: $(basename "$u") exposure '${score:-none}' (at most 2.0)"
            fi
        done
        grep -Eq '^MemoryMax=[0-9]' "$UNIT" && grep -Eq '^TasksMax=[0-9]' "$UNIT" \
            && pass "unit limits memory and tasks" || fail "unit has no MemoryMax/TasksMax"
    fi
    BACKUP_UNIT=$WORK/root-vorlesk-server/usr/lib/systemd/system/vorlesk-backup.service
    grep -qx 'User=vorlesk' "$BACKUP_UNIT" && grep -qx 'ExecStart=/usr/bin/vorlesk-backup' "$BACKUP_UNIT" \
        && grep -qx 'ReadWritePaths=/var/backups/vorlesk' "$BACKUP_UNIT" \
        && grep -qx 'Persistent=true' "${BACKUP_UNIT%.service}.timer" \
        && pass "backup unit runs vorlesk-backup as vorlesk, daily" || fail "backup unit/timer"
    sh -n "$WORK/root-vorlesk-server/usr/bin/vorlesk-backup" && pass "vorlesk-backup is valid sh" \
        || fail "vorlesk-backup is not valid sh"
    grep -q '/var/backups/vorlesk' "$CTRL/postinst" && grep -q 'vorlesk-backup.timer' "$CTRL/postinst" \
        && pass "postinst makes the backup folder and enables the timer" || fail "postinst backup set-up"
    # The settings may hold a database password: not for every local user.
    mode=$(dpkg-deb -c "$SERVER_DEB" | awk '$NF == "./etc/default/vorlesk-server" { print $1 }')
    case "$mode" in
        -??????---) pass "default settings are $mode" ;;
        *) fail "default settings are '$mode' (readable by others)" ;;
    esac
    # The server accepts the options the unit gives it.
    ( set -a; . "$WORK/root-vorlesk-server/etc/default/vorlesk-server"; set +a
      [ -n "$VORLESK_DB" ] && [ "$VORLESK_LISTEN" = 127.0.0.1 ] && [ -n "$VORLESK_PORT" ] ) \
        && pass "default settings: loopback, a database and a port" || fail "default settings"
    PACKAGED_SERVER=$WORK/root-vorlesk-server/usr/bin/vorlesk-server
    if [ -x "$PACKAGED_SERVER" ]; then
        ( set -a; . "$WORK/root-vorlesk-server/etc/default/vorlesk-server"; set +a
          # shellcheck disable=SC2086 # split as the unit does
          timeout 20 "$PACKAGED_SERVER" --db "$WORK/options.sqlite" --listen "$VORLESK_LISTEN" --port 0 \
              $VORLESK_OPTIONS >"$WORK/options.out" 2>&1 &
          pid=$!
          for _ in $(seq 100); do grep -q '^listening on ' "$WORK/options.out" && break; sleep 0.05; done
          kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
          grep -q '^listening on ' "$WORK/options.out" ) \
            && pass "the packaged server starts with the default options" \
            || fail "the packaged server refuses the default options: $(head -3 "$WORK/options.out")"
    fi
fi

if [ "$FAILURES" -gt 0 ]; then echo "$FAILURES check(s) failed"; exit 1; fi
echo "all package checks passed"
