#!/usr/bin/env bash
# Starts the client with a demo profile in a temporary HOME.
set -euo pipefail
BUILD=${1:-build}
ROLE=${2:-student}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available. Run the demo under a virtual X display:"
  echo "  xvfb-run -a make demo ROLE=$ROLE"
  exit 1
fi
home=$(mktemp -d /tmp/vorlesk-demo-XXXXXX)
mkdir -p "$home/.config/QVorlesk"
case "$ROLE" in
  group) group="الفوج الأول"; type=0; id=0 ;;
  supervisor) group="no"; type=-100; id=1 ;;
  *) group="no"; type=0; id=1001 ;;
esac
cat > "$home/.config/QVorlesk/Settings.conf" <<CONF
[General]
url=http://127.0.0.1:8080/brimol.php
nickname=طالب تجريبي
nameBrimol=معهد التجربة::للدراسات الشرعية
email=student@example.org
id_user=$id
group=$group
type_user=$type
CONF
echo "Demo profile in $home"
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$BUILD/vorlesk"
