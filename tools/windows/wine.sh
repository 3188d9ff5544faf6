#!/bin/bash
# Shared by the Wine runners (sourced): a Wine prefix of the build's own.
#   wine_prefix WIN_BUILD NAME   sets WINEPREFIX (made once: wineboot, then the
#                                profile's folders made real folders)
#   wine_run PROGRAM ARGS...     runs a 64-bit Windows program
# Debian's wine64 runs 64-bit programs only: no 32-bit Wine is needed.
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs in a fresh prefix; nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml=;${WINEDLLOVERRIDES:-}"

wine_prefix() {
    local build=$1 name=$2
    export WINEPREFIX=$build/$name
    # Wine links the profile's Desktop and Documents to the Unix home: the
    # home is one of the build's own, and the links are replaced by folders,
    # so that no test ever writes into a real desktop.
    export HOME=$build/$name-home
    mkdir -p "$HOME"
    if [ ! -f "$WINEPREFIX/.vorlesk-ready" ]; then
        rm -rf "$WINEPREFIX"
        "$WINE64" wineboot -i >/dev/null 2>&1
        "$WINESERVER" -w
        local profile
        for profile in "$WINEPREFIX"/drive_c/users/*/; do
            local link
            for link in "$profile"*; do
                [ -L "$link" ] && rm -f "$link" && mkdir -p "$link"
            done
        done
        touch "$WINEPREFIX/.vorlesk-ready"
    fi
    WINE_PROFILE=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v '/Public/$' | head -1)
    WINE_PROFILE=${WINE_PROFILE%/}
}

# A Unix path as Windows sees it (drive Z: is the root).
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

wine_run() { "$WINE64" "$@"; }
