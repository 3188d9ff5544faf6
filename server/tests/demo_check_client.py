#!/usr/bin/env python3
"""Stands in for the client under tools/demo/run-demo.sh: reads the settings
the script wrote and checks that the demo server answers them."""
import datetime
import os
import sys
import urllib.parse
import urllib.request


def settings():
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "QVorlesk", "Settings.conf")
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[General]", lines[0]
    values = {}
    for line in lines[1:]:
        key, _, value = line.partition("=")
        if value.startswith('"') and value.endswith('"'):
            value = value[1:-1]
        values[key] = value
    return values


def post(url, *fields):
    body = "?" + url + "&" + "&".join("%s=%s" % (k, urllib.parse.quote(str(v), safe="")) for k, v in fields)
    with urllib.request.urlopen(urllib.request.Request(url, data=body.encode()), timeout=10) as r:
        text = r.read().decode("utf-8")
    assert text.startswith("debut|") and text.endswith("|fin"), text
    return text[6:-4]


def question_kinds(document):
    f = document.split("|")
    kinds, i = set(), 1
    while i + 2 < len(f):
        kinds.add(f[i + 1])
        i += 3 if f[i + 1] == "1" else 3 + int(f[i + 2])
    assert i == len(f), "the document's records do not add up: " + document
    return kinds


def main():
    s = settings()
    role = os.environ.get("ROLE", "student")
    url = s["url"]
    assert url.startswith("http://127.0.0.1:"), url
    assert s["nameBrimol"].count("::") == 1, s["nameBrimol"]
    assert os.environ["HOME"] != os.path.expanduser("~root"), "the demo must use its own HOME"
    if role == "console":
        # The student's computer beside the console; the console answers with its login page.
        assert (s["group"], s["type_user"]) == ("no", "0")
        post(url, ("cmd", "login4"), ("id_user", s["id_user"]), ("isgroup", "no"))
        with urllib.request.urlopen(os.environ["VORLESK_CONSOLE_URL"] + "login", timeout=10) as r:
            page = r.read().decode("utf-8")
        assert 'dir="rtl"' in page and "كلمة المرور" in page, page[:300]
    elif role == "student":
        assert (s["group"], s["type_user"]) == ("no", "0")
        assert post(url, ("cmd", "infousr"), ("id_user", s["id_user"]), ("namegroup", s["nickname"]),
                    ("isgroup", "no")) == "أحمد بن علي<:>ahmed@example.org"
        payload = post(url, ("cmd", "login4"), ("id_user", s["id_user"]), ("isgroup", "no"))
        entries = [e.split("<||>") for e in payload.split("<|||>")[1:]]
        # The demo's exams start 2 and 16 minutes on, and only today's are
        # listed: near midnight one or both fall on the next day.
        now = datetime.datetime.strptime(payload.split("<|||>")[0].split("<>")[3], "%Y-%m-%d %H:%M:%S")
        near_midnight = (now + datetime.timedelta(minutes=17)).date() != now.date()
        assert len(entries) in ((0, 1, 2) if near_midnight else (1, 2)), payload
        for e in entries:
            assert question_kinds(e[5]) == {"1", "2", "3"}, e[5]
    elif role == "group":
        assert s["id_user"] == "0" and s["group"] not in ("", "no")
        assert post(url, ("cmd", "infousr"), ("id_user", 2001), ("namegroup", s["nickname"]),
                    ("isgroup", s["group"])) == "يوسف الحسن<:>yusuf@example.org"
        assert post(url, ("cmd", "infousr"), ("id_user", 1001), ("namegroup", s["nickname"]),
                    ("isgroup", s["group"])) == "no user"
    elif role == "supervisor":
        assert (s["group"], s["type_user"]) == ("no", "-100") and s["id_user"] != "0"
        assert post(url, ("id_user", s["id_user"]), ("user_admin", "admin"), ("cmd", "infoadmin"),
                    ("isgroup", "no"), ("pwd", "wrong")) == "no admin"
    print("demo check (%s): ok" % role)
    return 0


if __name__ == "__main__":
    sys.exit(main())
