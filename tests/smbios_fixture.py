"""Builds SMBIOS tables for the hardware tests: structures, both entry-point forms, the kernel's
sysfs layout and the dump file that dmidecode reads with --from-dump."""
import os
import struct

PLACEHOLDER = "To Be Filled By O.E.M."


def structure(kind, handle, formatted, strings=()):
    """One structure: header, formatted area and string set (double zero when empty)."""
    body = bytes([kind, 4 + len(formatted)]) + struct.pack("<H", handle) + bytes(formatted)
    if strings:
        body += b"".join(s.encode() + b"\0" for s in strings) + b"\0"
    else:
        body += b"\0\0"
    return body


def memory_device(handle, size, strings, extended=0):
    """A memory device of the 2.8 layout; strings are locator, bank, maker, serial, asset, part."""
    numbers = [i + 1 if i < len(strings) else 0 for i in range(6)]
    f = struct.pack("<HHHHHBB", 0x1000, 0xFFFE, 64, 64, size, 0x09, 0)
    f += bytes([numbers[0], numbers[1], 0x1A]) + struct.pack("<HH", 0x80, 2666)
    f += bytes(numbers[2:6]) + bytes([1]) + struct.pack("<IHHHH", extended, 2666, 1200, 1200, 1200)
    assert len(f) == 0x24
    return structure(17, handle, f, strings)


def system_slot(handle, designation, kind, width, usage):
    f = bytes([1, kind, width, usage, 4]) + struct.pack("<H", handle & 0xFF) + bytes([0x0C, 0x01])
    f += struct.pack("<H", 0) + bytes([0, 0])
    return structure(9, handle, f, [designation])


def sample_structures():
    """A table with every report's structures; the memory devices cover the size forms."""
    bios = bytes([1, 2]) + struct.pack("<H", 0xF000) + bytes([3, 0x3F]) + struct.pack("<Q", 0x08)
    bios += bytes([0x03, 0x0D, 5, 17, 0xFF, 0xFF])
    system = bytes([1, 2, 3, 4]) + bytes(range(16)) + bytes([0x06, 5, 6])
    board = bytes([1, 2, 3, 4, 5, 0x09, 0]) + struct.pack("<H", 0x0003) + bytes([0x0A, 0])
    chassis = bytes([1, 3, 2, 3, 0, 3, 3, 3, 3]) + struct.pack("<I", 0) + bytes([2, 1, 0, 0])
    cpu = bytes([1, 3, 0xC6, 2]) + bytes(8) + bytes([3, 0x8A]) + struct.pack("<HHH", 100, 4000, 2600)
    cpu += bytes([0x41, 0x01]) + struct.pack("<HHH", 0x0700, 0x0701, 0x0702) + bytes([4, 5, 6])
    cache = bytes([1]) + struct.pack("<HHH", 0x0180, 0x8020, 0x8020) + struct.pack("<HH", 0x20, 0x20)
    cache += bytes([0, 4, 1, 7])
    battery = bytes([1, 2, 3, 4, 5, 2]) + struct.pack("<HH", 4500, 11100) + bytes([6, 0xFF])
    battery += struct.pack("<HH", 0, 0) + bytes([0]) + struct.pack("<H", 0) + bytes([0]) + struct.pack("<I", 0)
    boot = bytes(6) + bytes([0])
    parts = [
        structure(0, 0x0000, bios, ["Acme Firmware Inc.", "F.20", "03/14/2023"]),
        structure(1, 0x0001, system, ["Acme", "Box 9", PLACEHOLDER, "SN-1234", "SKU7", "Family"]),
        structure(2, 0x0002, board, ["Acme", "Board X", "1.0", "Fill By OEM", "Top"]),
        structure(3, 0x0003, chassis, ["Acme", "2.0", "To be filled by O.E.M."]),
        structure(4, 0x0004, cpu, ["CPU0", "Intel(R) Corporation", "Xeon Gold 6132",
                                   "SN", "Asset", "Part"]),
        structure(7, 0x0700, cache, ["L1 Cache"]),
        memory_device(0x1100, 0x4000, ["A0", "BANK 0", "Samsung", "S1", "T1"]),
        memory_device(0x1101, 0x8100, ["DIMM_A1", "BANK 1", "Hynix", "S2", "T2", "HMA81GU6"]),
        memory_device(0x1102, 0x7FFF, ["DIMM_B1", "BANK 2", "Micron", "S3", "T3", "MTA36"],
                      extended=32768),
        memory_device(0x1103, 0, ["DIMM_B2", "BANK 3"]),
        system_slot(0x0900, "PCIE1", 165, 13, 4),
        system_slot(0x0901, "PCI1", 14, 12, 3),
        system_slot(0x0902, "J9", 183, 5, 5),
        structure(22, 0x1600, battery, ["Rear", "LGC", "01/02/2020", "SN9", "L20M4PC1", "1.1"]),
        structure(32, 0x2000, boot),
        structure(127, 0xFEFF, b""),
    ]
    return b"".join(parts), len(parts)


def _checksum(data, at):
    """Sets byte `at` so that the bytes add up to zero."""
    data[at] = (-sum(data) + data[at]) & 0xFF


def entry_point_64(table_length, address):
    ep = bytearray(b"_SM3_" + bytes(0x13))
    ep[6], ep[7], ep[8], ep[0x0A] = 0x18, 3, 2, 1
    ep[0x0C:0x10] = struct.pack("<I", table_length)
    ep[0x10:0x18] = struct.pack("<Q", address)
    _checksum(ep, 5)
    return bytes(ep)


def entry_point_32(table_length, address, count):
    ep = bytearray(0x1F)
    ep[0:4] = b"_SM_"
    ep[5], ep[6], ep[7] = 0x1F, 2, 8
    ep[0x10:0x15] = b"_DMI_"
    ep[0x16:0x18] = struct.pack("<H", table_length)
    ep[0x18:0x1C] = struct.pack("<I", address)
    ep[0x1C:0x1E] = struct.pack("<H", count)
    ep[0x1E] = 0x28
    inter = bytearray(ep[0x10:0x1F])
    _checksum(inter, 5)
    ep[0x10:0x1F] = inter
    _checksum(ep, 4)
    return bytes(ep)


def write_fixture(root, table, count, form="64", table_override=None):
    """Writes ROOT/dmi/tables/{smbios_entry_point,DMI} as the kernel exports them, and
    ROOT.dump for dmidecode --from-dump (entry point at 0, table at offset 32)."""
    tables = os.path.join(root, "dmi", "tables")
    os.makedirs(tables, exist_ok=True)
    if form == "64":
        exported = entry_point_64(len(table), 0x7FFE0000)
        dumped = entry_point_64(len(table), 0x20)
    else:
        exported = entry_point_32(len(table), 0x000F0800, count)
        dumped = entry_point_32(len(table), 0x20, count)
    with open(os.path.join(tables, "smbios_entry_point"), "wb") as f:
        f.write(exported)
    with open(os.path.join(tables, "DMI"), "wb") as f:
        f.write(table if table_override is None else table_override)
    dump = root + ".dump"
    with open(dump, "wb") as f:
        f.write(dumped.ljust(0x20, b"\0") + table)
    return dump
