#!/usr/bin/env bash
# Follows the guide's server set-up as an institute's IT person would, its
# commands as written, against the packages installed with apt: inside a
# throw-away copy of this machine (an overlay of / in its own mount and
# network namespaces, chrooted), so that nothing of it reaches the machine.
#
# Each command the guide shows is checked to stand in the code blocks of
# both guides, then run; where the guide has a placeholder ("…", a date)
# the test runs it filled in. Covered: installing the previous package
# version, database, members, supervisor, teacher, an exam from a document
# file, keys for a class, provisioning with --install-for, a send, backup
# and restore on SQLite and PostgreSQL, upgrading to this version with the
# data kept, and purging. About 40 s. Exit 77 (skipped) without root or
# the tools it needs.
#
#   tests/packaging/guide_test.sh BUILD_DIR
set -uo pipefail

BUILD=$(cd "${1:?usage: guide_test.sh BUILD_DIR}" && pwd)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root (namespaces, chroot)"; exit 77; }
for tool in cpack dpkg-deb unshare chroot sudo sqlite3 apt-get python3 curl ip; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# A container without the right to make namespaces or mounts cannot host it.
unshare --mount --net --fork true 2>/dev/null || { echo "SKIP: no mount and network namespaces here"; exit 77; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-guide.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/debs/previous"
if ! (cd "$BUILD" && cpack -G DEB -B "$WORK/cpack") >"$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1
fi
cp "$WORK"/cpack/*.deb "$WORK/debs/"
VERSION=$(dpkg-deb -f "$WORK"/debs/vorlesk-server_*.deb Version)

# The previous release: this one's files under the version before it, so
# that the upgrade runs the maintainer scripts' upgrade path over real data.
PREVIOUS=$(awk -F. -v OFS=. '{ $NF = $NF - 1; print }' <<<"$VERSION")
dpkg-deb -R "$WORK"/debs/vorlesk-server_"$VERSION"_amd64.deb "$WORK/old"
sed -i "s/^Version: .*/Version: $PREVIOUS/" "$WORK/old/DEBIAN/control"
dpkg-deb -b --root-owner-group "$WORK/old" "$WORK/debs/previous/vorlesk-server_${PREVIOUS}_amd64.deb" >/dev/null

# The commands of each guide's code blocks, one a line: continuation lines
# joined, comments and the indentation dropped.
for lang in en ar; do
    /usr/bin/python3 - "$SRC/docs/guide.$lang.md" >"$WORK/commands.$lang" <<'EOF'
import re, sys
lines, pending = [], ""
for raw in open(sys.argv[1], encoding="utf-8"):
    if not raw.startswith("    "):
        pending = ""
        continue
    line = pending + raw[4:].rstrip("\n")
    if line.endswith("\\"):
        pending = line[:-1].rstrip() + " "
        continue
    pending = ""
    lines.append(re.sub(r"\s+# .*$", "", line).strip())
print("\n".join(re.sub(r"\s+", " ", l) for l in lines))
EOF
done

mkdir -p "$WORK/up" "$WORK/ovl" "$WORK/root"
cat >"$WORK/inside.sh" <<EOF
set -u
mount -t overlay overlay -o lowerdir=/,upperdir=$WORK/up,workdir=$WORK/ovl $WORK/root || { echo "SKIP: no overlay mount here"; exit 77; }
mount -t proc proc $WORK/root/proc
mount --rbind /dev $WORK/root/dev
mount -t tmpfs tmpfs $WORK/root/run
mount -t tmpfs tmpfs $WORK/root/tmp
mkdir -p $WORK/root/tmp/guide
cp -a $WORK/debs/. $WORK/root/tmp/guide/
cp $WORK/commands.en $WORK/commands.ar $SRC/tests/packaging/guide_steps.sh $WORK/root/tmp/
ip link set lo up
exec chroot $WORK/root /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    VERSION=$VERSION PREVIOUS=$PREVIOUS /bin/bash /tmp/guide_steps.sh
EOF
timeout 600 unshare --mount --net --fork bash "$WORK/inside.sh"
