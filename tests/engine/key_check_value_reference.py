#!/usr/bin/env python3
"""The key check value of an authority, computed from its link_key alone.

It shares no code with the library or the engine: SHA-1 comes from Python,
the message and the base-32 writing follow the derivation's definition.
Usage: key_check_value_reference.py AUTHORITY_FOLDER/authority.json
"""
import hashlib
import json
import sys

ALPHABET = "0123456789ABCDEFGHJKMNPQRSTUWXYZ"
# The check identity: number, birth date as the library receives it
# (yyyymmdd), sex.
IDENTITY = b"0000000000000" + b"19000101" + b"1"

with open(sys.argv[1], encoding="utf-8") as f:
    key = bytes.fromhex(json.load(f)["link_key"])
digest = hashlib.sha1(IDENTITY + key).digest()
bits = int.from_bytes(digest[:10], "big")
print("".join(ALPHABET[(bits >> (5 * (15 - i))) & 31] for i in range(16)) + "C")
