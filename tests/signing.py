"""Release signing for the end-to-end tests: a copy of the program that trusts a test key, and
the signed manifests the maker publishes beside each asset (ASSET.manifest, ASSET.manifest.sig).

The key pair is made here; no key that the real build trusts is ever involved. The program under
test is a copy of the built one whose trusted key (behind its marker, in the section
.zoze_update_key) is replaced by the test key's public half.
"""
import hashlib
import os
import struct

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

BUILD_KEY = os.environ.get("ZOZE_UPDATE_PUBLIC_KEY", "0" * 64).encode()
MARKER = b"zoze-update-key:"


def section_offset(program, wanted):
    """The file offset of the ELF section named `wanted` (bytes) in the executable `program`."""
    wide = program[4] == 2  # ELFCLASS64
    order = "<" if program[5] == 1 else ">"
    word = order + ("Q" if wide else "I")
    (table,) = struct.unpack_from(word, program, 0x28 if wide else 0x20)
    entry, count, names = struct.unpack_from(order + "HHH", program, 0x3A if wide else 0x2E)

    def header(index):  # (name offset, file offset)
        start = table + index * entry
        return (struct.unpack_from(order + "I", program, start)[0],
                struct.unpack_from(word, program, start + (0x18 if wide else 0x10))[0])

    strings = header(names)[1]
    for index in range(count):
        name, offset = header(index)
        if program[strings + name:].startswith(wanted + b"\0"):
            return offset
    raise AssertionError(f"no section {wanted!r}")


def public(key):
    return key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)


def trusting(source, target, key):
    """Copies the program to `target`, trusting the private `key`'s public half. The record in
    its own section is the one rewritten: a build with debug information holds another, inert
    copy of it in .debug_info. Returns the copy's bytes."""
    with open(source, "rb") as f:
        program = f.read()
    record = section_offset(program, b".zoze_update_key")
    old = MARKER + BUILD_KEY
    assert program[record:record + len(old)] == old
    program = (program[:record] + MARKER + public(key).hex().encode()
               + program[record + len(old):])
    with open(target, "wb") as f:
        f.write(program)
    os.chmod(target, 0o755)
    return program


def manifest(asset_name, version, data):
    """The manifest text (bytes) for an asset."""
    return (f"zoze-manifest 1\nasset {asset_name}\nversion {version}\n"
            f"sha256 {hashlib.sha256(data).hexdigest()}\n").encode()


def new_key():
    return Ed25519PrivateKey.generate()
