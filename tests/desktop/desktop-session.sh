#!/usr/bin/env bash
# Runs a command on a desktop of its own, as a student's computer has one: a
# fresh Xvfb screen with a window manager (or none), the xcb platform, and
# DISPLAY set; both are stopped afterwards. Nothing here sleeps: each wait is
# on the X server or the window manager saying it is ready, with a bound.
#
#   desktop-session.sh [--wm openbox|xfwm4|icewm|i3|none] [--size 1280x1024] [--dpi 96]
#                      [--screenshot FILE] -- COMMAND...
#
# The exit code is the command's (125 when the desktop could not be made).
# --screenshot FILE saves the whole screen after the command (ImageMagick).
set -uo pipefail

WM=openbox
SIZE=1280x1024
DPI=96
SHOT=
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) WM=$2; shift 2 ;;
        --size) SIZE=$2; shift 2 ;;
        --dpi) DPI=$2; shift 2 ;;
        --screenshot) SHOT=$2; shift 2 ;;
        --) shift; break ;;
        *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "desktop-session: no command" >&2; exit 125; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-desktop.XXXXXX")
XPID= WMPID=
cleanup() {
    [ -n "$WMPID" ] && kill "$WMPID" 2>/dev/null && wait "$WMPID" 2>/dev/null
    [ -n "$XPID" ] && kill "$XPID" 2>/dev/null && wait "$XPID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The first free display of the range (VORLESK_XDISPLAYS, "first-last"):
# Xvfb refuses one in use at once, and writes the number once it accepts
# clients.
RANGE=${VORLESK_XDISPLAYS:-200-299}
NUMBER=
for n in $(seq "${RANGE%-*}" "${RANGE#*-}"); do
    [ -e "/tmp/.X$n-lock" ] && continue
    rm -f "$WORK/displayfd"; mkfifo "$WORK/displayfd"
    Xvfb ":$n" -displayfd 3 -screen 0 "${SIZE}x24" -dpi "$DPI" -nolisten tcp -noreset 3>"$WORK/displayfd" \
        >"$WORK/xvfb.log" 2>&1 &
    XPID=$!
    if read -r -t 20 NUMBER <"$WORK/displayfd" && [ -n "$NUMBER" ]; then
        break
    fi
    NUMBER=
    wait "$XPID" 2>/dev/null; XPID=
done
if [ -z "$NUMBER" ]; then
    echo "desktop-session: no Xvfb display in $RANGE:" >&2; cat "$WORK/xvfb.log" >&2; exit 125
fi
export DISPLAY=":$NUMBER"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# A window manager is ready once it names itself on the root window; xprop
# reports every change of the root's properties as it happens.
wm_ready() {
    local spy ok
    exec 4< <(exec timeout 20 xprop -root -spy 2>/dev/null)
    spy=$!
    grep -q -m1 '^_NET_SUPPORTING_WM_CHECK(WINDOW)' <&4; ok=$?
    kill "$spy" 2>/dev/null
    exec 4<&-
    return $ok
}
case "$WM" in
    none) ;;
    openbox)
        openbox --sm-disable >"$WORK/wm.log" 2>&1 &
        WMPID=$! ;;
    xfwm4)
        # xfwm4 reads its settings over a session bus; compositing is off (Xvfb
        # has no GL, and stacking is what counts here).
        NO_AT_BRIDGE=1 dbus-run-session -- xfwm4 --compositor=off --sm-client-disable \
            >"$WORK/wm.log" 2>&1 &
        WMPID=$! ;;
    icewm)
        # The bare window manager with its taskbar, no session around it.
        icewm >"$WORK/wm.log" 2>&1 &
        WMPID=$! ;;
    i3)
        # The packaged configuration (no first-start wizard), with its bar.
        i3 -c /etc/i3/config >"$WORK/wm.log" 2>&1 &
        WMPID=$! ;;
    *) echo "desktop-session: unknown window manager '$WM'" >&2; exit 125 ;;
esac
if [ -n "$WMPID" ] && ! wm_ready; then
    echo "desktop-session: $WM did not start:" >&2; cat "$WORK/wm.log" >&2; exit 125
fi
export VORLESK_DESKTOP_WM=$WM

"$@"
STATUS=$?
if [ -n "$SHOT" ]; then
    import -window root "$SHOT" 2>/dev/null || echo "desktop-session: no screenshot (ImageMagick missing?)" >&2
fi
exit $STATUS
