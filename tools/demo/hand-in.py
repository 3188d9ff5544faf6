#!/usr/bin/env python3
"""Hands in answers to the demo's first exam document (tools/demo/run-demo.sh)
for the given members, as the client's "send" does.

    hand-in.py URL EXAM_ID TITLE MEMBER[=KEY]...

A member given with his computer key sends from that computer: the key goes
into the path of the URL (http://host/k/KEY/brimol.php).
"""
import sys, urllib.parse, urllib.request
url, exam, title, members = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
q1, q2 = "ما هو تعريف التوحيد لغة واصطلاحا؟", "اذكر أركان الإسلام في سطر واحد"
q3, q4 = "أي مما يلي من أركان الإيمان؟", "كم عدد أركان الإسلام؟"
c3, c4 = ["الإيمان بالله", "الإيمان بالملائكة", "الصلاة", "الإيمان بالكتب"], ["ثلاثة", "خمسة", "سبعة"]
def answers(a1, a2, ticked3, ticked4):
    out = ["4", q1, "1", a1, q2, "1", a2, q3, "2", "4"]
    out += [("[on]" if i in ticked3 else "[no]") + c for i, c in enumerate(c3)]
    out += [q4, "3", "3"] + [("[on]" if i == ticked4 else "[no]") + c for i, c in enumerate(c4)]
    return "<:>".join(out)
samples = [
    answers("التوحيد لغة: جعل الشيء واحدا، واصطلاحا: إفراد الله بالعبادة",
            "الشهادتان والصلاة والزكاة والصوم والحج", {0, 1, 3}, 1),
    answers("إفراد الله تعالى بما يختص به", "الشهادتان، الصلاة، الزكاة، صوم رمضان، الحج", {0, 1}, 1),
    answers("هو الإيمان بالله", "الصلاة والصوم", {0, 2}, 2),
]
for i, member in enumerate(members):
    member, _, key = member.partition("=")
    address = url
    if key:
        head, _, tail = url.rpartition("/")
        address = head + "/k/" + key + "/" + tail
    text = samples[i % len(samples)]
    fields = [("cmd", "send"), ("id_user", member), ("isgroup", "no"), ("txt", text), ("id", exam), ("titre", title)]
    body = "?" + address + "&" + "&".join(k + "=" + urllib.parse.quote(v, safe="") for k, v in fields)
    with urllib.request.urlopen(urllib.request.Request(address, data=body.encode()), timeout=10) as r:
        reply = r.read().decode("utf-8")
    if reply != "debut|ok|fin":
        sys.exit("send for %s: %s" % (member, reply))
