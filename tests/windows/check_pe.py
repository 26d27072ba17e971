#!/usr/bin/env python3
"""Static checks of the cross-built mirevale_app.exe with pefile:
GUI subsystem, x64, the manifest, the version resource, the icon group and the imports; and that
the stand-in engine library exports the whole C interface of engine/include/tavolt/engine.h.
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree

import pefile

MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_WINDOWS_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
# What the program may import: system libraries only (the engine and the plug-ins are loaded at
# run time from the program's folder).
SYSTEM_LIBRARIES = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
                    "ole32.dll", "dwmapi.dll", "msvcrt.dll"}
MINGW_RUNTIME = re.compile(r"^(libstdc\+\+|libgcc|libwinpthread|libssp|libgomp|libatomic)", re.I)

NS = {
    "asm1": "urn:schemas-microsoft-com:asm.v1",
    "asm3": "urn:schemas-microsoft-com:asm.v3",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def equal(self, actual, expected, what):
        ok = actual == expected
        if ok:
            self.passed += 1
            print(f"ok - {what}")
        else:
            self.failed += 1
            print(f"not ok - {what}\n    expected {expected!r}, got {actual!r}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 else 1


def resources(pe, kind):
    """{id: [data of each language]} of one resource type."""
    found = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for entry in root.entries if root else []:
        if entry.id != kind:
            continue
        for item in entry.directory.entries:
            blobs = []
            for language in item.directory.entries:
                data = language.data.struct
                blobs.append(pe.get_data(data.OffsetToData, data.Size))
            found[item.id if item.id is not None else str(item.name)] = blobs
    return found


def string_file_info(pe):
    values = {}
    for group in getattr(pe, "FileInfo", []) or []:
        for info in group:
            if getattr(info, "Key", b"") == b"StringFileInfo":
                for table in info.StringTable:
                    for key, value in table.entries.items():
                        values[key.decode()] = value.decode()
    return values


def check_program(c, path, version, company, product):
    pe = pefile.PE(path)
    c.equal(pe.FILE_HEADER.Machine, MACHINE_AMD64, "x64 machine")
    c.equal(pe.OPTIONAL_HEADER.Magic, PE32_PLUS, "PE32+ image")
    c.equal(pe.OPTIONAL_HEADER.Subsystem, SUBSYSTEM_WINDOWS_GUI, "Windows GUI subsystem")

    imports = sorted(entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    c.equal([d for d in imports if MINGW_RUNTIME.match(d)], [], "no mingw runtime DLL is imported")
    c.equal([d for d in imports if d not in SYSTEM_LIBRARIES], [],
            "only system libraries are bound at load time")

    manifests = resources(pe, RT_MANIFEST)
    c.equal(sorted(manifests), [1], "one manifest, resource 1")
    manifest = ElementTree.fromstring(manifests.get(1, [b"<x/>"])[0].decode("utf-8"))
    level = manifest.find(".//asm3:trustInfo/asm3:security/asm3:requestedPrivileges/"
                          "asm3:requestedExecutionLevel", NS)
    c.equal(None if level is None else (level.get("level"), level.get("uiAccess")),
            ("asInvoker", "false"), "manifest: execution level asInvoker without UI access")
    awareness = manifest.find(".//asm3:application/asm3:windowsSettings/ws2016:dpiAwareness", NS)
    c.equal(None if awareness is None else awareness.text, "PerMonitorV2",
            "manifest: DPI awareness PerMonitorV2")
    supported = [e.get("Id") for e in manifest.findall(".//compat:application/compat:supportedOS", NS)]
    c.equal(supported, [WINDOWS_10_AND_11], "manifest: supported OS Windows 10 and 11")

    numbers = [int(n) for n in re.match(r"(\d+)\.(\d+)\.(\d+)(?:\+(\d+))?", version).groups("0")]
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    as_numbers = lambda ms, ls: [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
    c.equal(fixed and as_numbers(fixed.FileVersionMS, fixed.FileVersionLS), numbers,
            f"numeric file version {numbers}")
    c.equal(fixed and as_numbers(fixed.ProductVersionMS, fixed.ProductVersionLS), numbers,
            f"numeric product version {numbers}")
    strings = string_file_info(pe)
    for key, expected in (("FileVersion", version), ("ProductVersion", version),
                          ("ProductName", product), ("InternalName", "mirevale_app"),
                          ("FileDescription", "mirevale_app"),
                          ("OriginalFilename", "mirevale_app.exe"), ("CompanyName", company)):
        c.equal(strings.get(key), expected, f"version resource {key}")

    groups = resources(pe, RT_GROUP_ICON)
    c.equal(sorted(groups), [101], "one icon group, resource 101")
    sizes = []
    data = groups.get(101, [b""])[0]
    if len(data) >= 6:
        count = int.from_bytes(data[4:6], "little")
        for i in range(count):
            width = data[6 + 14 * i]
            sizes.append(width or 256)
    c.equal(sorted(sizes, reverse=True), [256, 48, 32, 16], "icon images of 256, 48, 32 and 16 pixels")
    icons = resources(pe, RT_ICON)
    c.equal(len(icons), len(sizes), "each icon image is in the program")


def check_engine(c, path, header):
    with open(header, encoding="utf-8") as f:
        declared = sorted(set(re.findall(r"TAVOLT_EXPORT\s+[^;(]*?\b(tavolt_\w+)\s*\(", f.read())))
    pe = pefile.PE(path)
    exported = sorted(e.name.decode() for e in pe.DIRECTORY_ENTRY_EXPORT.symbols if e.name)
    c.equal([name for name in declared if name not in exported], [],
            f"the stand-in engine exports all {len(declared)} functions of engine.h")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--company", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--engine-dll")
    parser.add_argument("--engine-header")
    args = parser.parse_args()
    c = Checks()
    check_program(c, args.exe, args.version, args.company, args.product)
    if args.engine_dll:
        check_engine(c, args.engine_dll, args.engine_header)
    return c.finish()


if __name__ == "__main__":
    sys.exit(main())
