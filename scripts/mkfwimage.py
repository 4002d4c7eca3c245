#!/usr/bin/env python3
"""Makes a firmware image file for the "Firmware" folder.

    mkfwimage.py --version 2.12 --name "2.12" --hardware 49611,49612 \
                 --payload code.bin -o Firmware/v2_12.qfw
    mkfwimage.py ... --payload-size 4096 --seed 7   (made-up code, for samples and tests)

The header layout is described in platform/firmware/image.h. --corrupt
damages a finished image on purpose (for tests): "digest" flips a payload
byte, "truncate" drops the last bytes, "magic" spoils the signature.
"""
import argparse
import hashlib
import os
import random
import re
import struct
import sys

MAGIC = b"QVFWIMG\0"
HEADER_SIZE = 128
MAX_PAYLOAD = 8 * 1024 * 1024
NAME_RE = re.compile(r"^[A-Za-z0-9._+-]([A-Za-z0-9 ._+-]{0,29}[A-Za-z0-9._+-])?$")


def build(major, minor, name, hardware, payload):
    if not (0 <= major <= 0xFFFF and 0 <= minor <= 0xFFFF):
        raise ValueError("version numbers must be 0..65535")
    if not NAME_RE.match(name):
        raise ValueError("bad version name %r" % name)
    if not 1 <= len(hardware) <= 8 or any(not 0 < h <= 0xFFFFFFFF for h in hardware):
        raise ValueError("1..8 hardware identifiers, each 1..4294967295")
    if not 1 <= len(payload) <= MAX_PAYLOAD:
        raise ValueError("payload must be 1..%d bytes" % MAX_PAYLOAD)
    ids = list(hardware) + [0] * (8 - len(hardware))
    head = MAGIC + struct.pack("<HHHH", 1, HEADER_SIZE, major, minor)
    head += name.encode("ascii").ljust(32, b"\0")
    head += struct.pack("<HH", len(hardware), 0) + struct.pack("<8I", *ids)
    head += struct.pack("<I", len(payload))
    assert len(head) == 88
    digest = hashlib.sha256(head + payload).digest()
    return head + digest + b"\0" * 8 + payload


def corrupt(image, how):
    b = bytearray(image)
    if how == "digest":
        b[-1] ^= 0x5A
    elif how == "truncate":
        del b[-max(1, len(b) // 4):]
    elif how == "magic":
        b[0:4] = b"XXXX"
    else:
        raise ValueError("unknown --corrupt " + how)
    return bytes(b)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--version", required=True, help="MAJOR.MINOR as the unit reports it")
    p.add_argument("--name", help="display name (default: the version)")
    p.add_argument("--hardware", required=True, help="comma-separated hardware identifiers")
    src = p.add_mutually_exclusive_group(required=True)
    src.add_argument("--payload", help="file with the code")
    src.add_argument("--payload-size", type=int, help="made-up code of this many bytes")
    p.add_argument("--seed", type=int, default=1, help="seed of the made-up code")
    p.add_argument("--corrupt", choices=["digest", "truncate", "magic"])
    p.add_argument("-o", "--output", required=True)
    a = p.parse_args(argv)
    try:
        major, minor = (int(x) for x in a.version.split("."))
        hardware = [int(x) for x in a.hardware.split(",") if x]
        if a.payload:
            with open(a.payload, "rb") as f:
                payload = f.read(MAX_PAYLOAD + 1)
        else:
            rnd = random.Random(a.seed)
            payload = bytes(rnd.getrandbits(8) for _ in range(a.payload_size))
        image = build(major, minor, a.name or a.version, hardware, payload)
        if a.corrupt:
            image = corrupt(image, a.corrupt)
    except (ValueError, OSError) as e:
        print("mkfwimage: %s" % e, file=sys.stderr)
        return 2
    tmp = a.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, a.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
