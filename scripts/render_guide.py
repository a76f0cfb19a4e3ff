#!/usr/bin/python3
"""Turns a guide written in Markdown into a whole HTML page that the program's viewer
and any browser show alike: render_guide.py INPUT.md OUTPUT.html TITLE

Python-Markdown (the Debian package python3-markdown, hence Debian's own interpreter
above) writes the body. Headings get the ids a reader of the Markdown on a forge would
use for them (lower case, words joined by '-', Cyrillic kept), so a link such as
(#главное-окно) leads to the same place in both; Qt's viewer finds a place by a named
anchor, so each heading carries one with the same name.
"""
import html
import re
import sys

import markdown
from markdown.extensions.toc import TocExtension, slugify_unicode

PAGE = """<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; max-width: 60em; margin: 1em auto; line-height: 1.4; }}
img {{ max-width: 100%; border: 1px solid #999; }}
table {{ border-collapse: collapse; }}
th, td {{ border: 1px solid #999; padding: 2px 6px; vertical-align: top; }}
code {{ background: #f0f0f0; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main(source, target, title):
    with open(source, encoding="utf-8") as stream:
        text = stream.read()
    body = markdown.markdown(
        text,
        extensions=["tables", "sane_lists", TocExtension(slugify=slugify_unicode)],
        output_format="html",
    )
    body = re.sub(r'<h([1-6]) id="([^"]+)">', r'<h\1 id="\2"><a name="\2"></a>', body)
    with open(target, "w", encoding="utf-8") as stream:
        stream.write(PAGE.format(title=html.escape(title), body=body))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: render_guide.py INPUT.md OUTPUT.html TITLE")
    main(*sys.argv[1:])
