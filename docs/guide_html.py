#!/usr/bin/env python3
"""Writes the staff guide as one HTML page, which the about box opens in a
browser: its tables, its pictures (images/ beside the page) and its links
within the page, with the anchors the Markdown form uses.

Usage: guide_html.py GUIDE.md OUT.html
"""
import sys

import markdown
from markdown.extensions.toc import slugify_unicode

PAGE = """<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
body {{ font-family: sans-serif; line-height: 1.5; max-width: 60em; margin: 1em auto; padding: 0 1em; color: #222; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ border: 1px solid #aaa; padding: 0.3em 0.6em; vertical-align: top; text-align: left; }}
th {{ background: #eee; }}
code, pre {{ font-family: monospace; background: #f4f4f4; }}
pre {{ padding: 0.6em; overflow-x: auto; }}
blockquote {{ border-left: 4px solid #aaa; margin-left: 0; padding-left: 1em; }}
img {{ max-width: 100%; border: 1px solid #ccc; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main(source, output):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    converter = markdown.Markdown(
        extensions=["tables", "toc"],
        extension_configs={"toc": {"slugify": slugify_unicode}},
        output_format="html")
    body = converter.convert(text)
    title = text.splitlines()[0].lstrip("# ").strip()
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(PAGE.format(title=title, body=body))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
