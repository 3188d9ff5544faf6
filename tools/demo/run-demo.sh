#!/usr/bin/env bash
# Runs the whole system on this machine: a demo database, vorlesk-server on
# loopback, and the client with a throwaway HOME whose settings point at it.
#
#   tools/demo/run-demo.sh BUILD_DIR            (ROLE=student, the default)
#   ROLE=group      tools/demo/run-demo.sh BUILD_DIR   a group computer
#   ROLE=supervisor tools/demo/run-demo.sh BUILD_DIR   the head supervisor
#   ROLE=teacher    tools/demo/run-demo.sh BUILD_DIR   a teacher (own exams only)
#
# VORLESK_CLIENT / VORLESK_SERVER / VORLESK_ADMIN override the programs found
# in BUILD_DIR; KEEP=1 keeps the temporary folder. Closing the client, or
# Ctrl+C in this terminal, stops the client and the server; so does SIGINT or
# SIGTERM to make alone when VORLESK_DEMO_MAKE names make's pid (make demo).
#
#   tools/demo/run-demo.sh --check-display     only tells whether a screen is there
set -euo pipefail

no_display() {
    [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]
}
if [ "${1:-}" = "--check-display" ]; then
    no_display || exit 0
    cat >&2 <<'MSG'
make demo: there is no screen here (DISPLAY is empty), so the client's windows cannot be shown.
Run it on a desktop (or over ssh -X). Without any screen, a virtual one still runs the whole demo,
but nobody sees its windows: it is for checking that everything starts, not for trying the program:
    xvfb-run -a -s '-screen 0 1280x1024x24' make demo
and Ctrl+C stops it (the client and the server with it).
MSG
    exit 2
fi

BUILD=${1:-build}
ROLE=${ROLE:-student}
case "$ROLE" in student|group|supervisor|teacher) ;; *)
    echo "run-demo: ROLE must be student, group, supervisor or teacher (not '$ROLE')" >&2; exit 2;;
esac

# The client needs a screen; offscreen/minimal platforms are fine for smoke runs.
if no_display; then
    "$0" --check-display
    exit 2
fi

find_program() { # name, candidate paths...
    local name=$1; shift
    for p in "$@"; do
        if [ -x "$p" ] && [ -f "$p" ]; then echo "$p"; return 0; fi
    done
    echo "run-demo: $name not found (looked in: $*); build first, or set the VORLESK_* variables" >&2
    return 1
}
SERVER=${VORLESK_SERVER:-$(find_program vorlesk-server "$BUILD/server/vorlesk-server" "$BUILD/vorlesk-server")}
ADMIN=${VORLESK_ADMIN:-$(find_program vorlesk-admin "$BUILD/server/vorlesk-admin" "$BUILD/vorlesk-admin")}
CLIENT=${VORLESK_CLIENT:-$(find_program vorlesk "$BUILD/vorlesk" "$BUILD/app/vorlesk")}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorlesk-demo.XXXXXX")
SPID=
CPID=
cleanup() {
    for pid in $CPID $SPID; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    if [ "${KEEP:-0}" = 1 ]; then echo "run-demo: kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

DB=$WORK/demo.sqlite
admin() { "$ADMIN" --db "$DB" "$@" >/dev/null; }
newpass() { head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12; }

# --- the institute -------------------------------------------------------
INSTITUTE='معهد الإمام للدراسات الشرعية::قسم التعليم عن بعد'   # two lines
GROUP_ID=halaqa-nour
GROUP_NAME='حلقة النور'

admin init
admin add-member 1001 'أحمد بن علي' --email ahmed@example.org --cohort 1 --class 1
admin add-member 2001 'يوسف الحسن' --email yusuf@example.org --group "$GROUP_ID" --cohort 1 --class 1
admin add-member 2002 'مريم عبد الله' --email maryam@example.org --group "$GROUP_ID" --cohort 1 --class 1
# Cohort 2 has already sat an exam today: there is something to grade at once.
admin add-member 3001 'عبد الرحمن يوسف' --email abdurrahman@example.org --cohort 2 --class 1
admin add-member 3002 'فاطمة الزهراء' --email fatima@example.org --cohort 2 --class 1
admin add-member 3003 'سعيد الأمين' --email said@example.org --cohort 2 --class 1
admin add-supervisor admin 'المشرف العام' --type -100
# Names without a title: the windows write "الأستاذ" before them.
admin add-teacher omar 'عمر'
admin add-teacher khalid 'خالد'
PW_ADMIN=$(newpass); PW_OMAR=$(newpass); PW_KHALID=$(newpass)
# Passwords go through standard input, never the command line.
printf '%s\n' "$PW_ADMIN" | admin set-password admin
printf '%s\n' "$PW_OMAR" | admin set-password omar
printf '%s\n' "$PW_KHALID" | admin set-password khalid

# Two exams, each with the three question kinds (free text, several choices,
# one choice); the first starts two minutes from now.
cat > "$WORK/exam1.txt" <<'DOC'
4|ما هو تعريف التوحيد لغة واصطلاحا؟|1|-1|اذكر أركان الإسلام في سطر واحد|1|120|أي مما يلي من أركان الإيمان؟|2|4|الإيمان بالله|الإيمان بالملائكة|الصلاة|الإيمان بالكتب|كم عدد أركان الإسلام؟|3|3|ثلاثة|خمسة|سبعة
DOC
cat > "$WORK/exam2.txt" <<'DOC'
3|اختر علامات الرفع الأصلية والفرعية|2|4|الضمة|الواو|الكسرة|الألف|ما إعراب كلمة (العلم) في جملة: العلم نور؟|3|3|مبتدأ مرفوع|خبر مرفوع|مفعول به منصوب|اكتب جملة اسمية من ثلاث كلمات|1|60
DOC
START1=$(date -d '+2 minutes' '+%Y-%m-%d %H:%M:%S')
START2=$(date -d '+16 minutes' '+%Y-%m-%d %H:%M:%S')
"$ADMIN" --db "$DB" add-exam --subject 'العقيدة' --cohort 1 --class 1 --teacher omar \
    --start "$START1" --minutes 10 --file "$WORK/exam1.txt" >/dev/null
"$ADMIN" --db "$DB" add-exam --subject 'النحو' --cohort 1 --class 1 --teacher khalid \
    --start "$START2" --minutes 10 --file "$WORK/exam2.txt" >/dev/null
# The exam cohort 2 is sitting (it began 20 minutes ago); its answers arrive
# once the server runs.
SAT_START=$(date -d '-20 minutes' '+%Y-%m-%d %H:%M:%S')
SAT_ID=$("$ADMIN" --db "$DB" add-exam --subject 'الفقه' --cohort 2 --class 1 --teacher omar \
    --start "$SAT_START" --minutes 120 --file "$WORK/exam1.txt" | sed -n 's/^exam \([0-9]*\) added$/\1/p')
if [ "${START1:0:10}" != "${START2:0:10}" ]; then
    echo "run-demo: note: the exams fall on two days (midnight is near); the student sees today's only." >&2
fi

# --- the server ----------------------------------------------------------
"$SERVER" --db "$DB" --listen 127.0.0.1 --port 0 >"$WORK/server.out" 2>"$WORK/server.log" &
SPID=$!
PORT=
for _ in $(seq 100); do
    PORT=$(sed -n 's#^listening on http://127\.0\.0\.1:\([0-9]*\)/$#\1#p' "$WORK/server.out")
    [ -n "$PORT" ] && break
    kill -0 "$SPID" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$PORT" ]; then
    echo "run-demo: the server did not start:" >&2
    cat "$WORK/server.log" >&2
    exit 1
fi
# --- the computer's key ---------------------------------------------------
# A new database wants computer keys: the computer of this role gets its own,
# in the path of its URL.
case "$ROLE" in
    student)    KEYFOR=(member 1001) ;;
    group)      KEYFOR=(group "$GROUP_ID" --label "$GROUP_NAME") ;;
    supervisor) KEYFOR=(supervisor admin) ;;
    teacher)    KEYFOR=(supervisor omar) ;;
esac
KEY=$("$ADMIN" --db "$DB" issue-key "${KEYFOR[@]}" | sed -n 's/^key [0-9]* for .*: \([a-z2-7]*\)$/\1/p')
[ -n "$KEY" ] || { echo "run-demo: no computer key was issued" >&2; exit 1; }
URL="http://127.0.0.1:$PORT/k/$KEY/brimol.php"

# Three students of cohort 2 hand in from their own computers, as the client sends answers.
"$ADMIN" --db "$DB" issue-keys --cohort 2 --class 1 --out "$WORK/cohort2-keys.csv" >/dev/null
HANDIN=()
for m in 3001 3002 3003; do
    HANDIN+=("$m=$(tr -d '\r' <"$WORK/cohort2-keys.csv" | awk -F, -v m=$m '$1 == "member" && $2 == m { print $6 }')")
done
python3 "$(dirname "$0")/hand-in.py" "http://127.0.0.1:$PORT/brimol.php" "$SAT_ID" 'الفقه' "${HANDIN[@]}" \
    || echo "run-demo: note: the sat exam's answers were not all stored" >&2

# --- the client's settings -----------------------------------------------
export HOME=$WORK/home
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_CONFIG_HOME/QVorlesk" "$HOME/Desktop"
case "$ROLE" in
    student)    NICK='أحمد بن علي'; EMAIL=ahmed@example.org; ID=1001; GROUP=no;        TYPE=0 ;;
    group)      NICK=$GROUP_NAME;    EMAIL=;                  ID=0;    GROUP=$GROUP_ID; TYPE=0 ;;
    supervisor) NICK='المشرف العام';  EMAIL=admin@example.org;  ID=9000; GROUP=no;       TYPE=-100 ;;
    teacher)    NICK='عمر';           EMAIL=omar@example.org;   ID=9001; GROUP=no;       TYPE=-101 ;;
esac
# UTF-8, as the client reads it; quoted so that no comma turns a value into a list.
cat > "$XDG_CONFIG_HOME/QVorlesk/Settings.conf" <<INI
[General]
url="$URL"
nickname="$NICK"
nameBrimol="$INSTITUTE"
email="$EMAIL"
id_user=$ID
group="$GROUP"
type_user=$TYPE
INI

cat <<INFO
Vorlesk demo ($ROLE)
  server       http://127.0.0.1:$PORT/brimol.php   (database $DB; this computer's key is in its URL)
  institute    ${INSTITUTE//::/ / }
  exams        العقيدة at $START1, النحو at $START2 (10 minutes each, cohort 1, class 1)
               الفقه since $SAT_START (cohort 2): members 3001 to 3003 have handed in, to grade
  student      member 1001 (individual computer)                  make demo
  group        $GROUP_NAME: members 2001 and 2002                  make demo ROLE=group
  supervisor   user admin   password $PW_ADMIN                 make demo ROLE=supervisor
  teachers     user omar    password $PW_OMAR    (عمر)         make demo ROLE=teacher
               user khalid  password $PW_KHALID    (خالد)
Supervisors and teachers: إعدادات, then الدخول بالإشراف, then the user and password above.
Close the client (or press Ctrl+C here) to stop the demo.
INFO

# A private runtime folder, so that Qt has nothing to complain about.
export XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"

# Under make (VORLESK_DEMO_MAKE, make's pid), SIGINT or SIGTERM may reach make
# alone (kill of its pid, an editor's stop button): GNU make then waits for
# its children and tells them nothing. Its handler stops catching the signal
# it got, which /proc shows: the demo stops then, as on Ctrl+C.
MAKE_PID=${VORLESK_DEMO_MAKE:-}
make_signals() { sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$MAKE_PID/status" 2>/dev/null; }
WATCHED=0
if [ -n "$MAKE_PID" ] && caught=$(make_signals) && [ -n "$caught" ]; then
    WATCHED=$(( 0x$caught & 0x4002 )) # SIGINT and SIGTERM, those make catches
fi
make_stopping() {
    local caught
    caught=$(make_signals)
    [ -z "$caught" ] || [ $(( 0x$caught & WATCHED )) -ne "$WATCHED" ]
}

set +e
"$CLIENT" &
CPID=$!
if [ "$WATCHED" -ne 0 ]; then
    while kill -0 "$CPID" 2>/dev/null; do
        if make_stopping; then
            echo "run-demo: make was interrupted; stopping the client and the server." >&2
            exit 130
        fi
        sleep 0.2
    done
fi
wait "$CPID"
STATUS=$?
CPID=
set -e
echo "run-demo: client ended (status $STATUS); stopping the server."
exit "$STATUS"
