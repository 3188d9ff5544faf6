#!/usr/bin/python3
"""Make the three bundled Arabic fonts from Debian's Noto Arabic families.

The page style and the application ask for the families "Droid Arabic Kufi"
and "Al-Jazeera-Arabic", so the Noto files are copied under those names.
The OFL allows modified copies under another name; the licence text goes
beside them.

    /usr/bin/python3 tools/fonts/make_fonts.py [resources/font]

Needs fonts-noto-core and python3-fonttools.
"""

import os
import sys

from fontTools.ttLib import TTFont

NOTO = "/usr/share/fonts/truetype/noto"
COPYRIGHT = "/usr/share/doc/fonts-noto-core/copyright"

# target file, source file, family, style
FONTS = [
    ("Al-Jazeera-Arabic-Bold.ttf", "NotoNaskhArabic-Bold.ttf", "Al-Jazeera-Arabic", "Bold"),
    ("DroidKufi-Bold.ttf", "NotoKufiArabic-Bold.ttf", "Droid Arabic Kufi", "Bold"),
    ("DroidKufi-Regular.ttf", "NotoKufiArabic-Regular.ttf", "Droid Arabic Kufi", "Regular"),
]


def rename(src, dst, family, style):
    # Keep the head timestamps so that a re-run gives the same bytes.
    font = TTFont(src, recalcTimestamp=False)
    name = font["name"]
    full = family if style == "Regular" else family + " " + style
    postscript = family.replace(" ", "") + "-" + style
    version = name.getDebugName(3).split(";")[0]
    # Every platform/encoding record of these IDs, so no reader sees the old name.
    wanted = {1: family, 3: version + ";VRLSK;" + postscript, 4: full, 6: postscript}
    if any(rec.nameID == 16 for rec in name.names):
        wanted[16] = family
    for rec in name.names:
        if rec.nameID in wanted:
            rec.string = wanted[rec.nameID]
    # The style name (ID 2) stays as it is: Regular or Bold.
    font.save(dst, reorderTables=True)
    return name.getDebugName(0)


def licence_text():
    """The OFL stanza of the Debian copyright file, unwrapped from its format."""
    # The stand-alone paragraph, not the License fields inside Files paragraphs.
    lines = []
    inside = False
    previous = ""
    with open(COPYRIGHT, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not inside and previous == "" and line == "License: OFL-1.1":
                inside = True
                continue
            previous = line
            if inside:
                if not line.startswith(" "):
                    break
                body = line[1:]
                lines.append("" if body == "." else body)
    if not lines:
        sys.exit("no OFL text in " + COPYRIGHT)
    return "\n".join(lines).strip("\n") + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "font")
    os.makedirs(out, exist_ok=True)
    notices = []
    for dst, src, family, style in FONTS:
        notice = rename(os.path.join(NOTO, src), os.path.join(out, dst), family, style)
        notices.append("%s: %s (from %s)" % (dst, notice, src))
        print(dst, "<-", src, "as", repr(family), style)
    with open(os.path.join(out, "OFL.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(notices) + "\n\n")
        f.write("This Font Software is licensed under the SIL Open Font License, Version 1.1.\n\n")
        f.write("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n\n")
        f.write(licence_text())


if __name__ == "__main__":
    main()
