#!/usr/bin/env python3
"""Writes a model's DSP description file ("<model>[DSP].xml") from its short
list of blocks and parameters (data/models/<model>.txt). The format of both is
described in data/README.md."""

import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

TYPES = {"integer", "gauge", "counter", "octets"}
ACCESS = {"rw", "ro"}
ARC = ".1.3.6.1.3.9999"
RANGE = re.compile(r"\{(\d+)-(\d+)\}")
SUBIDS = re.compile(r"(\.\d+)+")


class ListError(Exception):
    pass


def expand(text, where):
    """'pk_{1-8}' -> pk_1 .. pk_8; several ranges multiply, left to right."""
    m = RANGE.search(text)
    if not m:
        return [text]
    lo, hi = int(m.group(1)), int(m.group(2))
    if lo > hi:
        raise ListError(f"{where}: empty range {m.group(0)}")
    out = []
    for n in range(lo, hi + 1):
        out.extend(expand(text[:m.start()] + str(n) + text[m.end():], where))
    return out


def unquote(text):
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        return text[1:-1]
    return text


def parse(path, lines):
    model, number, blocks, depth = None, None, [], ""
    current = None
    for lineno, raw in enumerate(lines, 1):
        where = f"{path}:{lineno}"
        line = raw.rstrip("\r\n")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if line.startswith("model "):
            model = line[len("model "):].strip()
        elif line.startswith("number "):
            try:
                number = int(line[len("number "):].strip())
            except ValueError:
                raise ListError(f"{where}: model number must be a whole number")
            if not 1 <= number <= 4294967295:
                raise ListError(f"{where}: model number out of range")
        elif line.startswith("depth "):
            # Sub-identifiers between the model number and <n>, so that a
            # model's objects are as long as a real unit's.
            depth = line[len("depth "):].strip()
            if not SUBIDS.fullmatch(depth):
                raise ListError(f"{where}: depth must be sub-identifiers like '.1.2.3'")
        elif line.startswith("block "):
            # Everything after "block " is the path: blanks inside, even at
            # the start of a segment, are part of it. Quotes keep edge blanks.
            block_path = unquote(line[len("block "):])
            if not block_path:
                raise ListError(f"{where}: empty block path")
            current = []
            blocks.append((expand(block_path, where), current, where))
        elif line[:1] in (" ", "\t"):
            if current is None:
                raise ListError(f"{where}: parameter before any block")
            fields = line.split(None, 3)
            if len(fields) < 3:
                raise ListError(f"{where}: expected 'name type access [default]'")
            name, ptype, access = fields[0], fields[1], fields[2]
            default = fields[3] if len(fields) > 3 else ("" if ptype == "octets" else "0")
            if ptype not in TYPES:
                raise ListError(f"{where}: unknown type '{ptype}'")
            if access not in ACCESS:
                raise ListError(f"{where}: unknown access '{access}'")
            if ptype != "octets":
                try:
                    value = int(default, 0)
                except ValueError:
                    raise ListError(f"{where}: default '{default}' is not a number")
                lo, hi = (-2**31, 2**31 - 1) if ptype == "integer" else (0, 2**32 - 1)
                if not lo <= value <= hi:
                    raise ListError(f"{where}: default {value} out of range for {ptype}")
                default = str(value)
            else:
                default = unquote(default)
            for n in expand(name, where):
                current.append((n, ptype, access, default))
        else:
            raise ListError(f"{where}: cannot read '{line}'")
    if model is None or number is None:
        raise ListError(f"{path}: 'model' and 'number' lines are required")
    return model, number, blocks, depth


def build(model, number, blocks, depth=""):
    root = ET.Element("DspDescription", {"model": model, "schemaVersion": "1"})
    seen = set()
    n = 0
    for paths, params, where in blocks:
        for block_path in paths:
            elem = ET.SubElement(root, "Block", {"path": block_path})
            for name, ptype, access, default in params:
                if (block_path, name) in seen:
                    raise ListError(f"{where}: '{block_path}' '{name}' given twice")
                seen.add((block_path, name))
                n += 1
                ET.SubElement(elem, "Param", {
                    "name": name, "oid": f"{ARC}.{number}{depth}.{n}.0", "type": ptype,
                    "access": access, "default": default})
    ET.indent(root, space="  ")
    return ET.tostring(root, encoding="unicode", xml_declaration=False)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("list", help="per-model list (data/models/<model>.txt)")
    ap.add_argument("output", help="description file to write")
    args = ap.parse_args()
    try:
        with open(args.list, encoding="utf-8") as f:
            model, number, blocks, depth = parse(args.list, f.readlines())
        text = '<?xml version="1.0" encoding="UTF-8"?>\n' + build(model, number, blocks, depth) + "\n"
    except (ListError, OSError) as e:
        print(f"gen_dsp_xml: {e}", file=sys.stderr)
        return 1
    # Write a new file and rename it, so a failed run never leaves half a file.
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
