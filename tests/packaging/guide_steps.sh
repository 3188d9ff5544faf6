#!/bin/bash
# The guide's server set-up, run by guide_test.sh inside its throw-away root
# (no systemd there: the test starts the server by hand where the package
# would have). /tmp/commands.en and /tmp/commands.ar hold the commands of
# the two guides' code blocks.
set -u
shopt -s expand_aliases
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }
check() { # description, command...
    local what=$1; shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# guide 'COMMAND AS WRITTEN' ['COMMAND AS RUN']: the first must stand in both
# guides; the second (the first when not given) is run in this shell.
guide() {
    local written=$1 run=${2:-$1} lang
    for lang in en ar; do
        grep -Fxq -- "$written" "/tmp/commands.$lang" || fail "not in guide.$lang.md: $written"
    done
    echo "\$ $run"
    eval "$run" >/tmp/last.out 2>&1
    local rc=$?
    sed 's/^/    /' /tmp/last.out | head -20
    [ $rc -eq 0 ] || fail "exit $rc: $run"
    return $rc
}
mode_of() { stat -c '%a %U:%G' "$1"; }

cd /tmp/guide || exit 1
export DEBIAN_FRONTEND=noninteractive
APT_QUIET='-o Dpkg::Use-Pty=0 -o APT::Get::List-Cleanup=0 -q'

# ---- 1 Installing the server (the previous version first, upgraded below)
apt-get $APT_QUIET install -y "./previous/vorlesk-server_${PREVIOUS}_amd64.deb" >/tmp/apt.log 2>&1 \
    || { cat /tmp/apt.log; fail "installing the previous server package"; exit 1; }
check "the package made the user vorlesk" id vorlesk
check "database folder 0750 vorlesk" test "$(mode_of /var/lib/vorlesk)" = "750 vorlesk:vorlesk"
check "backup folder 0750 vorlesk" test "$(mode_of /var/backups/vorlesk)" = "750 vorlesk:vorlesk"
check "the backup timer is enabled" test -L /etc/systemd/system/timers.target.wants/vorlesk-backup.timer

# The administrator works in his own folder, which vorlesk may not enter.
mkdir -p /root/institute && chmod 0700 /root/institute && cd /root/institute || exit 1
printf 'number,name,email,group,cohort,class\n1001,أحمد بن علي,ahmed@example.org,,1,1\n1002,زيد,zaid@example.org,halaqa-nour,1,1\n' >members.csv
chmod 0600 members.csv

guide "alias va='sudo -u vorlesk vorlesk-admin --db /var/lib/vorlesk/vorlesk.sqlite'"
guide "va init"
guide "va import-members - < members.csv"
guide "va add-member 1001 'أحمد بن علي' --email ahmed@example.org --cohort 1 --class 1"
guide "va add-supervisor admin 'المشرف العام' --type -100"
guide "va add-teacher omar 'عمر'"
guide "va set-password admin" "echo 'admin-pass-1' | va set-password admin"
guide "va list-members"
check "members listed" grep -q '^1002	زيد' /tmp/last.out
check "database 0640 vorlesk" test "$(mode_of /var/lib/vorlesk/vorlesk.sqlite)" = "640 vorlesk:vorlesk"

# The server, as its unit would run it.
start_server() {
    (set -a; . /etc/default/vorlesk-server; set +a
     # shellcheck disable=SC2086
     exec runuser -u vorlesk -- vorlesk-server --db "$VORLESK_DB" --listen "$VORLESK_LISTEN" \
         --port "$VORLESK_PORT" $VORLESK_OPTIONS) >/tmp/server.log 2>&1 &
    SERVER=$!
    for _ in $(seq 200); do grep -q '^listening on ' /tmp/server.log && return 0; sleep 0.05; done
    cat /tmp/server.log; fail "the server did not start"; return 1
}
stop_server() { kill "$SERVER" 2>/dev/null; wait "$SERVER" 2>/dev/null; }
start_server

# ---- An exam from a document file: the guide's own example.
grep -m1 '^3|' /tmp/commands.en >exam.txt
check "the exam document of the guide is in both" grep -Fxq -- "$(cat exam.txt)" /tmp/commands.ar
START=$(date -d '-1 min' '+%F %H:%M')
guide "va add-exam --subject 'الفقه' --cohort 1 --class 1 --teacher omar --start '2025-03-02 10:15' --minutes 60 --file - < exam.txt" \
      "va add-exam --subject 'الفقه' --cohort 1 --class 1 --teacher omar --start '$START' --minutes 60 --file - < exam.txt"

# ---- 9 Keys for the class, into the administrator's folder.
guide "(umask 077 && va issue-keys --cohort 1 --class 1 --out - > class-1-1.csv)"
check "keys file 0600, the administrator's" test "$(mode_of class-1-1.csv)" = "600 root:root"
check "keys for both members" test "$(grep -c '^member,100[12],' class-1-1.csv)" = 2
guide "(umask 077 && va issue-key group halaqa-nour --label 'حلقة النور' --out - > halaqa.csv)"
guide "(umask 077 && va issue-key supervisor admin --out - > admin.csv)"
check "supervisor key in admin.csv" grep -q '^supervisor,admin,' admin.csv

# ---- 3 and 4: the client, provisioned for a student's account.
guide "sudo apt install ./vorlesk_${VERSION}_amd64.deb" \
      "cd /tmp/guide && apt-get $APT_QUIET install -y ./vorlesk_${VERSION}_amd64.deb; cd /root/institute"
check "vorlesk -v without a screen" test "$(env -u DISPLAY vorlesk -v)" = "$VERSION"
check "vorlesk --help without a screen" sh -c 'env -u DISPLAY vorlesk --help | grep -q -- --version'
adduser --disabled-password --gecos '' ahmed >/dev/null 2>&1
guide "sudo vorlesk-provision --url https://exams.example.org/brimol.php --institute … --keys class-1-1.csv --member 1001 --install-for ahmed" \
      "sudo vorlesk-provision --url https://exams.example.org/brimol.php --institute 'معهد الإمام' --keys class-1-1.csv --member 1001 --install-for ahmed"
SETTINGS=/home/ahmed/.config/QVorlesk/Settings.conf
check "settings installed 0600, the student's" test "$(mode_of "$SETTINGS")" = "600 ahmed:ahmed"
check "settings folder the student's" test "$(stat -c %U /home/ahmed/.config/QVorlesk)" = ahmed
check "the student's settings hold his key" grep -q "/k/$(tr -d '\r' <class-1-1.csv | awk -F, '$2 == 1001 { print $6 }')/brimol.php" "$SETTINGS"

# Folders an earlier copy as root left root's: said so, nothing written.
adduser --disabled-password --gecos '' zaid >/dev/null 2>&1
mkdir -p /home/zaid/.config/QVorlesk
sudo vorlesk-provision --url https://exams.example.org/brimol.php --institute 'معهد الإمام' --keys class-1-1.csv \
    --member 1002 --install-for zaid >/tmp/last.out 2>&1
check "a root-owned folder is refused with the chown to run" grep -q 'sudo chown -R zaid: /home/zaid/.config' /tmp/last.out
check "nothing written into the root-owned folder" test ! -e /home/zaid/.config/QVorlesk/Settings.conf

# A send with that computer's key, so the upgrade has answers to keep.
KEY=$(tr -d '\r' <class-1-1.csv | awk -F, '$2 == 1001 { print $6 }')
EXAM=$(va list-exams | cut -f1)
reply=$(curl -s --data-urlencode 'cmd=send' --data-urlencode 'id_user=1001' --data-urlencode 'isgroup=no' \
    --data-urlencode "id=$EXAM" --data-urlencode 'titre=الفقه' --data-urlencode 'txt=3<:>جواب' \
    "http://127.0.0.1:8080/k/$KEY/brimol.php")
check "a student's send is taken ($reply)" test "$reply" = "debut|ok|fin"

# ---- 7 Backup and restore (SQLite).
guide "sudo vorlesk-backup"
COPY=/var/backups/vorlesk/vorlesk-$(date +%F).sqlite
check "backup copy 0640 vorlesk" test "$(mode_of "$COPY")" = "640 vorlesk:vorlesk"
check "backup copy holds the send" test "$(sqlite3 "$COPY" 'SELECT count(*) FROM submissions')" = 1
touch -d '-20 days' /var/backups/vorlesk/vorlesk-2000-01-01.sqlite
sudo vorlesk-backup >/dev/null
check "copies older than the kept days are removed" test ! -e /var/backups/vorlesk/vorlesk-2000-01-01.sqlite
va add-member 1003 'لاحق' --cohort 1 --class 1 >/dev/null
stop_server
guide "sudo vorlesk-backup --restore /var/backups/vorlesk/vorlesk-2025-03-02.sqlite" \
      "sudo vorlesk-backup --restore $COPY"
check "restored database 0640 vorlesk" test "$(mode_of /var/lib/vorlesk/vorlesk.sqlite)" = "640 vorlesk:vorlesk"
check "restore went back to the copy" test -z "$(va list-members | grep '^1003')"
check "no stale -wal after the restore" test ! -e /var/lib/vorlesk/vorlesk.sqlite-wal
start_server
check "the restored database holds the send" grep -q 'member 1001' <(va list-submissions)

# ---- 10 Upgrading, with a setting of the administrator's kept.
sed -i 's/^VORLESK_BACKUP_DAYS=.*/VORLESK_BACKUP_DAYS=20/' /etc/default/vorlesk-server
before=$(va list-members; va list-exams; va list-submissions --answers; va list-keys)
stop_server
guide "sudo apt install ./vorlesk-server_${VERSION}_amd64.deb" \
      "cd /tmp/guide && apt-get $APT_QUIET install -y ./vorlesk-server_${VERSION}_amd64.deb; cd /root/institute"
check "upgraded to $VERSION" test "$(dpkg-query -W -f '${Version}' vorlesk-server)" = "$VERSION"
check "the administrator's settings kept" grep -qx 'VORLESK_BACKUP_DAYS=20' /etc/default/vorlesk-server
start_server
after=$(va list-members; va list-exams; va list-submissions --answers; va list-keys)
check "members, exams, answers and keys kept" test "$before" = "$after"
stop_server

# ---- 1 PostgreSQL, from an empty server to init.
guide "sudo apt install postgresql" "dpkg-query -W postgresql"
CLUSTER=$(pg_lsclusters -h 2>/dev/null | awk 'NR == 1 { print $1, $2 }')
if [ -n "$CLUSTER" ]; then
    # shellcheck disable=SC2086
    pg_ctlcluster $CLUSTER start >/tmp/pg.log 2>&1 || { cat /tmp/pg.log; fail "starting PostgreSQL"; }
    guide "sudo -u postgres createuser vorlesk"
    guide "sudo -u postgres createdb --owner vorlesk vorlesk"
    guide "sudo sed -i 's|^VORLESK_DB=.*|VORLESK_DB=postgresql:///vorlesk|' /etc/default/vorlesk-server"
    guide "alias va='sudo -u vorlesk vorlesk-admin --db postgresql:///vorlesk'"
    guide "va init"
    guide "va import-members - < members.csv"
    start_server
    guide "sudo vorlesk-backup"
    DUMP=/var/backups/vorlesk/vorlesk-$(date +%F).dump
    check "PostgreSQL copy 0640 vorlesk" test "$(mode_of "$DUMP")" = "640 vorlesk:vorlesk"
    va add-member 1003 'لاحق' --cohort 1 --class 1 >/dev/null
    stop_server
    sudo vorlesk-backup --restore "$DUMP" >/tmp/last.out 2>&1 || { cat /tmp/last.out; fail "PostgreSQL restore"; }
    members=$(va list-members | cut -f1 | tr '\n' ' ')
    check "PostgreSQL restore went back to the copy ($members)" test "$members" = "1001 1002 "
    # shellcheck disable=SC2086
    pg_ctlcluster $CLUSTER stop >/dev/null 2>&1
else
    echo "SKIP: no PostgreSQL cluster here"
fi

# ---- 11 Removing: the data stays.
guide "sudo apt purge vorlesk-server" "apt-get $APT_QUIET purge -y vorlesk-server >/dev/null"
check "purge keeps the database" test -f /var/lib/vorlesk/vorlesk.sqlite
check "purge keeps the backups" test -f "$COPY"
check "purge removes the settings" test ! -e /etc/default/vorlesk-server

if [ "$FAILURES" -gt 0 ]; then echo "$FAILURES check(s) failed"; exit 1; fi
echo "the guide's set-up ran as written"
