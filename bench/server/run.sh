#!/usr/bin/env bash
# The end-of-exam burst against vorlesk-server with SQLite:
#   bench/server/run.sh BUILD_DIR [COUNT]      (COUNT defaults to 1000)
# Builds the load generator, prepares COUNT members and one exam, starts the
# server on loopback, fires the burst, then checks that every answer is
# stored exactly once. PIN=1 pins server and generator to two cores each.
# THREADS sets the server's worker threads (default 2 when pinned, else 4).
# BACKEND=postgresql runs the same burst against a throwaway PostgreSQL cluster.
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR [COUNT]}
COUNT=${2:-1000}
HERE=$(cd "$(dirname "$0")" && pwd)
SERVER=$BUILD/server/vorlesk-server; [ -x "$SERVER" ] || SERVER=$BUILD/vorlesk-server
ADMIN=$BUILD/server/vorlesk-admin;   [ -x "$ADMIN" ] || ADMIN=$BUILD/vorlesk-admin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-bench.XXXXXX")
SPID=
PGDIR=$WORK/pg
cleanup() {
    [ -n "$SPID" ] && kill "$SPID" 2>/dev/null; wait 2>/dev/null
    [ -d "$PGDIR" ] && python3 "$HERE/../../server/tests/pgcluster.py" stop "$PGDIR"
    rm -rf "$WORK"
}
trap cleanup EXIT

g++ -O2 -std=c++17 -Wall -Wextra -o "$WORK/send_burst" "$HERE/send_burst.cpp"

DB=$WORK/bench.sqlite
if [ "${BACKEND:-sqlite}" = postgresql ]; then
    chmod 755 "$WORK"   # the cluster runs as an unprivileged user
    DB=$(python3 "$HERE/../../server/tests/pgcluster.py" start "$PGDIR")
fi
FIRST=100000
python3 - "$WORK/members.csv" "$FIRST" "$COUNT" <<'PY'
import sys
path, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w", encoding="utf-8") as f:
    for i in range(count):
        f.write("%d,طالب %d,s%d@example.org,,1,1\n" % (first + i, i, i))
PY
"$ADMIN" --db "$DB" init >/dev/null
"$ADMIN" --db "$DB" set keys optional >/dev/null   # the generator sends without computer keys
"$ADMIN" --db "$DB" import-members "$WORK/members.csv" >/dev/null
"$ADMIN" --db "$DB" add-teacher t 'الأستاذ' >/dev/null
printf '1|سؤال|1|-1\n' > "$WORK/exam.txt"
"$ADMIN" --db "$DB" add-exam --subject 'الفقه' --cohort 1 --class 1 --teacher t \
    --start "$(date '+%Y-%m-%d %H:%M')" --minutes 60 --file "$WORK/exam.txt" >/dev/null

PIN_S=(); PIN_C=()
if [ "${PIN:-0}" = 1 ] && command -v taskset >/dev/null; then
    PIN_S=(taskset -c 0,1); PIN_C=(taskset -c 2,3); THREADS=${THREADS:-2}
fi
THREADS=${THREADS:-4}
"${PIN_S[@]}" "$SERVER" --db "$DB" --port 0 --threads "$THREADS" >"$WORK/server.out" 2>"$WORK/server.log" &
SPID=$!
PORT=
for _ in $(seq 100); do
    PORT=$(sed -n 's#^listening on http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' "$WORK/server.out")
    [ -n "$PORT" ] && break; sleep 0.05
done
[ -n "$PORT" ] || { cat "$WORK/server.log"; exit 1; }

echo "burst: $COUNT sends on new connections, ${BACKEND:-sqlite}, server threads $THREADS${PIN_S:+ (pinned)}"
STATUS=0
"${PIN_C[@]}" "$WORK/send_burst" "$PORT" 1 "$FIRST" "$COUNT" 20 || STATUS=$?

STORED=$("$ADMIN" --db "$DB" list-submissions --exam 1 | wc -l)
DISTINCT=$("$ADMIN" --db "$DB" list-submissions --exam 1 | cut -f3 | sort -u | wc -l)
echo "stored $STORED submissions for $DISTINCT distinct members (expected $COUNT)"
[ "$STORED" = "$COUNT" ] && [ "$DISTINCT" = "$COUNT" ] || STATUS=1
# The audit lines (one per send) are no news here.
if grep -qv '^audit: ' "$WORK/server.log"; then echo "server log:"; grep -v '^audit: ' "$WORK/server.log" | head -20; fi
exit $STATUS
