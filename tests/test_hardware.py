"""The hardware command: report selection, the SMBIOS reports on crafted tables (checked against
dmidecode reading the same tables), the fatal paths, the CPU report and the benchmarks.

The reports read the kernel's /sys/firmware; the tests that need tables run zoze in a private
mount namespace with a fixture directory bound over /sys/firmware, which takes root."""
import os
import re
import shutil
import subprocess

import pytest

import smbios_fixture
from conftest import ZOZE, run

VALID = b"Valid Options: bench, ram, bat, slots, firmware, system, cpu, cpuid, bios\n"
LOG_PREFIX = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def _namespaces_work():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount --bind /tmp /mnt"],
                           capture_output=True)
    return probe.returncode == 0


NAMESPACES = _namespaces_work()
needs_namespace = pytest.mark.skipif(not NAMESPACES, reason="needs root and unshare -m")
needs_dmidecode = pytest.mark.skipif(shutil.which("dmidecode") is None, reason="needs dmidecode")


def run_with_firmware(firmware_dir, *args):
    """Runs zoze with FIRMWARE_DIR bound over /sys/firmware and /dev/null over /dev/mem, in a
    mount namespace of its own, so that only the fixture can be found."""
    script = ('mount --bind "$0" /sys/firmware || exit 99; '
              'if [ -e /dev/mem ]; then mount --bind /dev/null /dev/mem || exit 99; fi; '
              'exec "$@"')
    result = subprocess.run(["unshare", "-m", "sh", "-c", script, str(firmware_dir), ZOZE, *args],
                            capture_output=True, timeout=60)
    assert result.returncode != 99, result.stderr
    return result


@pytest.fixture(params=["64", "32"], ids=["sm3", "sm"])
def firmware(request, tmp_path):
    """A sysfs fixture with the sample table behind a 64-bit or a 32-bit entry point."""
    table, count = smbios_fixture.sample_structures()
    root = tmp_path / "firmware"
    dump = smbios_fixture.write_fixture(str(root), table, count, request.param)
    return root, dump


def dmidecode(dump, *args):
    out = subprocess.run(["dmidecode", "--from-dump", dump, *args], capture_output=True,
                         check=True)
    return out.stdout.decode()


def dmidecode_structures(dump):
    """Every structure as dmidecode -u shows it: (type, strings, formatted-area bytes)."""
    structures = []
    for block in dmidecode(dump, "-u").split("\n\n"):
        if "Header and Data:" not in block:
            continue
        lines = [line.strip() for line in block.splitlines()]
        data, strings, section, pending, skip = [], [], None, [], False
        for line in lines:
            if line == "Header and Data:":
                section = "data"
            elif line == "Strings:":
                section = "strings"
            elif section == "data":
                data += [int(b, 16) for b in line.split()]
            elif section == "strings":
                # Each string is shown as hex lines up to its zero byte, then as text.
                if skip:
                    skip = False
                    continue
                pending += [int(b, 16) for b in line.split()]
                if pending and pending[-1] == 0:
                    strings.append(bytes(pending[:-1]).decode())
                    pending, skip = [], True
        structures.append((data[0], strings, data[4:]))
    return structures


def test_unknown_type_prints_the_valid_options():
    for word in ("foo", "RAM", "Bench", "cpuinfo"):
        result = run("hardware", word)
        assert (result.returncode, result.stdout, result.stderr) == (0, VALID, b"")


@needs_namespace
def test_unknown_type_reads_no_tables(tmp_path):
    # Tables that would be fatal to read: an entry point without its table.
    table, count = smbios_fixture.sample_structures()
    root = tmp_path / "firmware"
    smbios_fixture.write_fixture(str(root), table, count, table_override=table[:40])
    result = run_with_firmware(root, "hardware", "nope")
    assert (result.returncode, result.stdout, result.stderr) == (0, VALID, b"")


@needs_namespace
def test_missing_tables_are_fatal(tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    for report in ("ram", "cpuid", "dbg"):
        result = run_with_firmware(empty, "hardware", report)
        assert result.returncode == 1
        assert result.stdout == b""
        assert re.fullmatch(LOG_PREFIX + r"failed to open stream: .+\n", result.stderr.decode())


@needs_namespace
def test_table_without_end_is_fatal(tmp_path):
    table, count = smbios_fixture.sample_structures()
    root = tmp_path / "firmware"
    # Cut inside the memory devices: the table ends before its end-of-table structure.
    smbios_fixture.write_fixture(str(root), table, count, table_override=table[:600])
    for report in ("ram", "cpuid"):
        result = run_with_firmware(root, "hardware", report)
        assert result.returncode == 1
        assert result.stdout == b""
        assert re.fullmatch(LOG_PREFIX + r"failed to decode structures: .+\n",
                            result.stderr.decode())


EXPECTED = {
    "ram": "[BANK 0] [ A0] SIZE: 16384 MB\n"
           "[BANK 1] [DIMM_A1] SIZE: 256 KB MODEL: HMA81GU6\n"
           "[BANK 2] [DIMM_B1] SIZE: 32768 MB MODEL: MTA36\n"
           "[BANK 3] [DIMM_B2] empty\n",
    "slots": "Type: PCI Express | Data Bus Width: x16 | Status: In Use\n"
             "Type: PCI \u2013 66MHz Capable | Data Bus Width: Unknown (12) | Status: Available\n"
             "Type: Unknown (183) | Data Bus Width: 32 bit | Status: Unavailable\n",
    "bat": "[Rear LGC 01/02/2020 SN9 L20M4PC1 1.1]\nRear\nLGC\n01/02/2020\n",
    "firmware": "Acme Firmware Inc.\nF.20\n03/14/2023\n",
    "system": "Acme Box 9 SN-1234 SKU7 Family \nAcme Board X 1.0 Top \nAcme 2.0 \n",
    "cpu": "CPU0 Intel(R) Corporation Xeon Gold 6132 SN Asset Part \nL1 Cache \n",
    "bios": "[]\n\n",
}
ALIASES = {"battery": "bat", "fw": "firmware", "fwd": "firmware", "sys": "system"}


@needs_namespace
def test_reports_on_crafted_tables(firmware):
    root, _ = firmware
    for report, expected in list(EXPECTED.items()) + [(a, EXPECTED[t]) for a, t in ALIASES.items()]:
        result = run_with_firmware(root, "hardware", report)
        assert (result.returncode, result.stderr) == (0, b""), report
        assert result.stdout.decode() == expected, report


@needs_namespace
@needs_dmidecode
def test_dump_agrees_with_dmidecode(firmware):
    root, dump = firmware
    result = run_with_firmware(root, "hardware", "dbg")
    assert result.returncode == 0
    assert result.stdout == run_with_firmware(root, "hardware", "debug").stdout
    expected = "".join(f"{kind}\n[{' '.join(strings)}]\n[{' '.join(map(str, data))}]\n\n"
                       for kind, strings, data in dmidecode_structures(dump))
    assert result.stdout.decode() == expected
    assert expected.endswith("127\n[]\n[]\n\n")


def _dmidecode_records(dump, kind):
    """The "Key: value" lines of each structure of the type, as dictionaries."""
    records = []
    for block in dmidecode(dump, "-t", str(kind)).split("\n\n"):
        if "DMI type" not in block:
            continue
        fields = {}
        for line in block.splitlines():
            if line.startswith("\t") and ": " in line:
                key, value = line.strip().split(": ", 1)
                fields[key] = value
        records.append(fields)
    return records


@needs_namespace
@needs_dmidecode
def test_memory_and_identity_reports_agree_with_dmidecode(firmware):
    root, dump = firmware
    lines = run_with_firmware(root, "hardware", "ram").stdout.decode().splitlines()
    memory = _dmidecode_records(dump, 17)
    assert len(lines) == len(memory)
    units = {"kB": 1, "MB": 1024, "GB": 1024 * 1024}
    for line, device in zip(lines, memory):
        m = re.fullmatch(r"\[(.*)\] \[ *(.*)\] (?:empty|SIZE: (\d+) (KB|MB)(?: MODEL: (.*))?)", line)
        assert m, line
        assert m.group(1) == device["Bank Locator"]
        assert m.group(2) == device["Locator"]
        if device["Size"] == "No Module Installed":
            assert m.group(3) is None
        else:
            amount, unit = device["Size"].split()
            ours = int(m.group(3)) * (1 if m.group(4) == "KB" else 1024)
            assert ours == int(amount) * units[unit]
        if m.group(5) is not None:
            assert m.group(5) == device["Part Number"]

    firmware_lines = run_with_firmware(root, "hardware", "fw").stdout.decode().splitlines()
    bios = _dmidecode_records(dump, 0)[0]
    assert firmware_lines == [bios["Vendor"], bios["Version"], bios["Release Date"]]

    slots = run_with_firmware(root, "hardware", "slots").stdout.decode().splitlines()
    usages = [slot["Current Usage"] for slot in _dmidecode_records(dump, 9)]
    assert [line.rsplit("Status: ", 1)[1] for line in slots] == usages


@needs_namespace
def test_cpuid_report(firmware):
    root, _ = firmware
    result = run_with_firmware(root, "hardware", "cpuid")
    assert (result.returncode, result.stderr) == (0, b"")
    lines = result.stdout.decode().split("\n")
    assert len(lines) == 8 and lines[-1] == ""
    patterns = [
        r"Name: .*",
        r"Vendor ID: \w+ \| Family: \d+ \| Model: \d+",
        r"\[Cores\] Physical: \d+ \| Threads/Core: \d+ \| Logical: \d+",
        r"Frequency: \d+ MHz",
        r"Features: ([A-Z0-9_]+(, [A-Z0-9_]+)*)?",
        r"Cacheline \d+bytes",
        r"L1 Data Cache: \d+KB \| L1 Instruction Cache: \d+ KB \| L2 Cache: \d+KB \| "
        r"L3 Cache: \d+KB",
    ]
    for line, pattern in zip(lines, patterns):
        assert re.fullmatch(pattern, line), line
    # Under a hypervisor the brand, the topology leaves and the flags the kernel shows may differ
    # from what the processor answers; vendor, family and model are what both must agree on.
    with open("/proc/cpuinfo") as f:
        cpuinfo = f.read()

    def kernel(key):
        found = re.search(r"^" + key + r"\s*: (.*)$", cpuinfo, re.M)
        return found.group(1).strip() if found else None

    vendors = {"GenuineIntel": "Intel", "AuthenticAMD": "AMD", "HygonGenuine": "Hygon"}
    vendor, family, model = re.fullmatch(r"Vendor ID: (\w+) \| Family: (\d+) \| Model: (\d+)",
                                         lines[1]).groups()
    if kernel("vendor_id") in vendors:
        assert vendor == vendors[kernel("vendor_id")]
        assert (family, model) == (kernel("cpu family"), kernel("model"))
    # Every processor the kernel has online is counted, whatever the topology leaves say.
    physical, threads, logical = map(int, re.findall(r"\d+", lines[2]))
    assert logical >= os.cpu_count() and physical * threads <= logical


def test_bench_prints_three_lines_and_logs_the_pi_timing():
    result = run("hardware", "bench", timeout=300)
    assert result.returncode == 0
    lines = result.stdout.decode().split("\n")
    assert len(lines) == 4 and lines[-1] == ""
    number = r"\d+(\.\d+)?(e[-+]\d+)?"
    assert re.fullmatch(r"\tSeconds\t" + number, lines[0])
    assert re.fullmatch(r"\tMessage per Second\t\d+\.\d{6}", lines[1])
    assert re.fullmatch(r"\tWork per Second\t\d+\.\d{6}", lines[2])
    assert lines[1].split("\t")[2] == lines[2].split("\t")[2]
    log = result.stderr.decode("utf-8").split("\n")
    assert re.fullmatch(LOG_PREFIX + "Start:\t 50k \u03c0", log[0])
    assert re.fullmatch(LOG_PREFIX + r"End:\t 50k \u03c0 took \d+(\.\d+)?(ms|s)", log[1])
    assert log[2:] == [""]
