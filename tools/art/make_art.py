#!/usr/bin/env python3
"""Writes the game's figures, scenery and interface art into assets/ as SVG and JSON.

Usage: tools/art/make_art.py [ASSETS_DIR]   (default: the repository's assets/)
The output is committed; run this after changing the art and review it with the contact
sheet (ak-contact-sheet)."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import figures  # noqa: E402
import interface  # noqa: E402
import scenery  # noqa: E402


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
    files = {}
    figures.make(files)
    scenery.make(files)
    interface.make(files, os.path.join(root, "Data"))
    for rel, content in sorted(files.items()):
        target = os.path.join(root, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            if isinstance(content, str):
                f.write(content)
            else:
                f.write(dump(content) + "\n")
    print(f"{len(files)} files under {os.path.normpath(root)}")


def dump(value, indent=0):
    """JSON with one bone, slot, track or event per line: readable and small in diffs."""
    pad = "  " * indent
    flat = lambda v: not isinstance(v, (dict, list)) or (isinstance(v, list) and all(flat(x) for x in v))
    if isinstance(value, dict):
        if indent >= 3 or all(flat(v) for v in value.values()):
            return json.dumps(value)
        items = [f'{pad}  {json.dumps(k)}: {dump(v, indent + 1)}' for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(value, list):
        if flat(value):
            return json.dumps(value)
        items = [f"{pad}  {dump(v, indent + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    return json.dumps(value)


if __name__ == "__main__":
    main()
