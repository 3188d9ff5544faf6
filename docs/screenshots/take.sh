#!/usr/bin/env bash
# Takes the guide's screenshots again: a demo database and vorlesk-server on
# loopback, computers provisioned with vorlesk-provision, and the real windows
# driven and grabbed by vorlesk-screenshots under a virtual X display.
#
#   docs/screenshots/take.sh [BUILD_DIR]        (default: build)
#
# Needs Xvfb (package xvfb). Writes docs/screenshots/*.png.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build}" && pwd)
SHOTS=$BUILD/tools/screenshots/vorlesk-screenshots
PROVISION=$BUILD/tools/provision/vorlesk-provision
SERVER=$BUILD/server/vorlesk-server
ADMIN=$BUILD/server/vorlesk-admin
for p in "$SHOTS" "$PROVISION" "$SERVER" "$ADMIN"; do
    [ -x "$p" ] || { echo "take.sh: $p is missing; build first (cmake --build $BUILD)" >&2; exit 1; }
done

command -v Xvfb >/dev/null || { echo "take.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
unset QT_QPA_PLATFORM

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-shots.XXXXXX")
SPID=
XPID=
WPID=
cleanup() {
    for pid in $SPID $WPID $XPID; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# A virtual X display of our own; Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XPID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XPID" 2>/dev/null || break
    sleep 0.1
done
[ -s "$WORK/display" ] || { cat "$WORK/xvfb.log" >&2; echo "take.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(tr -d '\n' <"$WORK/display")
export DISPLAY

# A window manager, as on a real desktop: frames, maximising, stacking.
command -v openbox >/dev/null || { echo "take.sh: openbox is missing (apt-get install openbox)" >&2; exit 1; }
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WPID=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

DB=$WORK/demo.sqlite
admin() { "$ADMIN" --db "$DB" "$@" >/dev/null; }
admin init
admin add-member 1001 'أحمد بن علي' --email ahmed@example.org --cohort 2 --class 1
admin add-member 1002 'عبد الرحمن يوسف' --email abdurrahman@example.org --cohort 1 --class 1
admin add-member 1003 'فاطمة الزهراء' --email fatima@example.org --cohort 1 --class 1
admin add-member 1004 'سعيد الأمين' --email said@example.org --cohort 1 --class 1
admin add-member 2001 'يوسف الحسن' --email yusuf@example.org --group halaqa-nour --cohort 1 --class 1
admin add-supervisor admin 'المشرف العام' --type -100
admin add-teacher omar 'عمر'
PASSWORD=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
printf '%s\n' "$PASSWORD" | admin set-password admin
# Every computer gets its key, as a new database wants.
"$ADMIN" --db "$DB" issue-keys --out "$WORK/members-keys.csv" >/dev/null
"$ADMIN" --db "$DB" issue-key group halaqa-nour --label 'حلقة النور' --out "$WORK/group-key.csv" >/dev/null
"$ADMIN" --db "$DB" issue-key supervisor admin --out "$WORK/admin-key.csv" >/dev/null

cat > "$WORK/exam1.txt" <<'DOC'
4|ما هو تعريف التوحيد لغة واصطلاحا؟|1|-1|اذكر أركان الإسلام في سطر واحد|1|120|أي مما يلي من أركان الإيمان؟|2|4|الإيمان بالله|الإيمان بالملائكة|الصلاة|الإيمان بالكتب|كم عدد أركان الإسلام؟|3|3|ثلاثة|خمسة|سبعة
DOC
cat > "$WORK/exam2.txt" <<'DOC'
2|اختر علامات الرفع الأصلية والفرعية|2|4|الضمة|الواو|الكسرة|الألف|اكتب جملة اسمية من ثلاث كلمات|1|60
DOC
# Cohort 1 has an exam under way; cohort 2 has two later today (near midnight
# they fall on the next day and the exam information window stays empty).
NOW=$(date '+%Y-%m-%d %H:%M:%S')
RUNNING=$(date -d '-2 minutes' '+%Y-%m-%d %H:%M:%S')
LATER1=$(date -d '+10 minutes' '+%Y-%m-%d %H:%M:%S')
LATER2=$(date -d '+70 minutes' '+%Y-%m-%d %H:%M:%S')
"$ADMIN" --db "$DB" add-exam --subject 'العقيدة' --cohort 1 --class 1 --teacher omar \
    --start "$RUNNING" --minutes 60 --file "$WORK/exam1.txt" >/dev/null
"$ADMIN" --db "$DB" add-exam --subject 'النحو' --cohort 2 --class 1 --teacher omar \
    --start "$LATER1" --minutes 30 --file "$WORK/exam2.txt" >/dev/null
"$ADMIN" --db "$DB" add-exam --subject 'العقيدة' --cohort 2 --class 1 --teacher omar \
    --start "$LATER2" --minutes 60 --file "$WORK/exam1.txt" >/dev/null
echo "take.sh: demo exams around $NOW"

"$SERVER" --db "$DB" --listen 127.0.0.1 --port 0 >"$WORK/server.out" 2>"$WORK/server.log" &
SPID=$!
PORT=
for _ in $(seq 100); do
    PORT=$(sed -n 's#^listening on http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' "$WORK/server.out")
    [ -n "$PORT" ] && break
    kill -0 "$SPID" 2>/dev/null || break
    sleep 0.1
done
[ -n "$PORT" ] || { cat "$WORK/server.log" >&2; echo "take.sh: the server did not start" >&2; exit 1; }
URL="http://127.0.0.1:$PORT/brimol.php"
# Two more students have handed in the running exam (number 1).
HANDIN=()
for m in 1003 1004; do
    HANDIN+=("$m=$(tr -d '\r' <"$WORK/members-keys.csv" | awk -F, -v m=$m '$1 == "member" && $2 == m { print $6 }')")
done
python3 "$HERE/../../tools/demo/hand-in.py" "$URL" 1 'العقيدة' "${HANDIN[@]}"
INSTITUTE=(--institute 'معهد الإمام للدراسات الشرعية' --institute 'قسم التعليم عن بعد')

computer() { # name, provisioning options...
    local home=$WORK/$1; shift
    mkdir -p "$home/Desktop" "$home/run"
    chmod 0700 "$home/run"
    HOME=$home XDG_CONFIG_HOME=$home/.config "$PROVISION" --url "$URL" "${INSTITUTE[@]}" "$@" >/dev/null
    echo "$home"
}
run() { # home, road, args...
    local home=$1; shift
    # The style sheet's "url(none)" warnings say nothing here.
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run \
        "$SHOTS" "$1" "$WORK/out" "${@:2}" 2> >(grep -v 'Could not create pixmap from none' >&2)
}

GROUP_HOME=$(computer group --keys "$WORK/group-key.csv" --group halaqa-nour --name 'حلقة النور')
STUDENT_HOME=$(computer student --keys "$WORK/members-keys.csv" --member 1001 --name 'أحمد بن علي' --email ahmed@example.org)
EXAM_HOME=$(computer exam --keys "$WORK/members-keys.csv" --member 1002 --name 'عبد الرحمن يوسف' --email abdurrahman@example.org)
SUPERVISOR_HOME=$(computer supervisor --keys "$WORK/admin-key.csv" --supervisor admin --user-type -100 --member 9000 \
    --name 'المشرف العام' --email admin@example.org)

STATUS=0
run "$GROUP_HOME" group || STATUS=1
run "$STUDENT_HOME" student || STATUS=1
run "$EXAM_HOME" exam || STATUS=1
# The supervisor's computer holds the exam computer's report (to view it).
mkdir -p "$SUPERVISOR_HOME/.vorlesk" && cp "$EXAM_HOME"/.vorlesk/*.im "$SUPERVISOR_HOME/.vorlesk/" 2>/dev/null || true
run "$SUPERVISOR_HOME" supervisor admin "$PASSWORD" || STATUS=1
run "$STUDENT_HOME" wait || STATUS=1
run "$EXAM_HOME" results || STATUS=1

if compgen -G "$WORK/out/*.png" >/dev/null; then
    cp "$WORK"/out/*.png "$HERE/"
fi
ls -l "$HERE"/*.png 2>/dev/null || true
[ "$STATUS" = 0 ] || echo "take.sh: some pictures are missing (see above)" >&2
exit "$STATUS"
