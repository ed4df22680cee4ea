#!/usr/bin/env python3
"""Writes src/codec/catalogue_generated.cpp from the MAVLink XML definitions.

Usage: tools/gen_catalogue.py [XML_DIR] [OUTPUT]
  XML_DIR defaults to ../shared/mavlink (beside the project), OUTPUT to
  src/codec/catalogue_generated.cpp; OUTPUT "-" writes to standard output.

Only facts are kept: ids, names, field types, array and text lengths, field
units, enum names and entries, bitmask and extension flags, wire offsets and
CRC extras, and which definition file declares what (a dialect loaded at run
time that includes one of these files takes it from the compiled tables).
Descriptions are never copied.
"""

import os
import sys
import xml.etree.ElementTree as ET

ROOT_DIALECT = "ardupilotmega.xml"

# C type in the XML -> (BaseType enumerator, size in bytes), in BaseType
# order: a copy of codec::typeTable (src/codec/catalogue.hpp). The generated
# file asserts at compile time that each entry agrees with that table.
TYPES = {
    "int8_t": ("Int8", 1),
    "uint8_t": ("UInt8", 1),
    "int16_t": ("Int16", 2),
    "uint16_t": ("UInt16", 2),
    "int32_t": ("Int32", 4),
    "uint32_t": ("UInt32", 4),
    "int64_t": ("Int64", 8),
    "uint64_t": ("UInt64", 8),
    "float": ("Float", 4),
    "double": ("Double", 8),
    "char": ("Char", 1),
}


def x25_accumulate(crc, data):
    for b in data:
        tmp = b ^ (crc & 0xFF)
        tmp = (tmp ^ (tmp << 4)) & 0xFF
        crc = ((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4)) & 0xFFFF
    return crc


def include_order(xml_dir, name, seen, order):
    """Files in the order the dialect resolves them: includes first, depth first."""
    if name in seen:
        return
    seen.add(name)
    tree = ET.parse(os.path.join(xml_dir, name))
    for inc in tree.getroot().findall("include"):
        include_order(xml_dir, inc.text.strip(), seen, order)
    order.append((name, tree))


def parse_type(text):
    """'uint8_t[4]' -> ('uint8_t', 4); 'uint8_t_mavlink_version' -> ('uint8_t', 0)."""
    text = text.strip()
    if text == "uint8_t_mavlink_version":
        return "uint8_t", 0
    if "[" in text:
        base, rest = text.split("[", 1)
        return base, int(rest.rstrip("]"))
    return text, 0


def parse_int(text):
    text = text.strip()
    if "**" in text:
        base, exp = text.split("**")
        return int(base, 0) ** int(exp, 0)
    return int(text, 0)


def units_of(field, message):
    """The field's units attribute, "" when it has none; printable ASCII only,
    as it goes into a C++ string literal and onto the terminal."""
    units = field.get("units", "").strip()
    if any(c in '"\\' or not " " <= c <= "~" for c in units):
        raise SystemExit(f"unexpected units {units!r} in {message}.{field.get('name')}")
    return units


def load(xml_dir):
    order = []
    include_order(xml_dir, ROOT_DIALECT, set(), order)
    enums = {}  # name -> dict(bitmask, entries[list of (name, value)], file)
    enum_order = []
    messages = []
    files = []  # per file: name, includes, message indexes, enum parts
    for fname, tree in order:
        root = tree.getroot()
        source = {"name": fname, "includes": [inc.text.strip() for inc in root.findall("include")],
                  "messages": [], "enum_parts": []}
        files.append(source)
        for e in root.iter("enum"):
            name = e.get("name")
            if name not in enums:
                enums[name] = {"bitmask": False, "entries": [], "file": fname}
                enum_order.append(name)
            info = enums[name]
            bitmask = e.get("bitmask", "").lower() == "true"
            if bitmask:
                info["bitmask"] = True
            first = len(info["entries"])
            nxt = info["entries"][-1][1] + 1 if info["entries"] else 0
            for entry in e.findall("entry"):
                value = parse_int(entry.get("value")) if entry.get("value") is not None else nxt
                info["entries"].append((entry.get("name"), value))
                nxt = value + 1
            # What this file declares of the enum: its own entries, its own flag.
            source["enum_parts"].append((name, first, len(info["entries"]) - first, bitmask))
        for m in root.iter("message"):
            fields = []
            extension = False
            for child in m:
                if child.tag == "extensions":
                    extension = True
                elif child.tag == "field":
                    ctype, length = parse_type(child.get("type"))
                    if ctype not in TYPES:
                        raise SystemExit(f"unknown type {ctype} in {m.get('name')}")
                    fields.append({
                        "xml_name": child.get("name"),
                        "name": child.get("name").lower(),
                        "ctype": ctype,
                        "len": length,
                        "text": ctype == "char" and length > 0,
                        "enum": child.get("enum"),
                        "units": units_of(child, m.get("name")),
                        "ext": extension,
                    })
            source["messages"].append(len(messages))
            messages.append({"id": int(m.get("id")), "name": m.get("name"), "fields": fields,
                             "file": fname})
    return enums, enum_order, messages, files


def wire_layout(msg):
    """Wire order: non-extension fields by element size (largest first, stable),
    then extension fields in declaration order. Sets offsets, returns the order."""
    base = [f for f in msg["fields"] if not f["ext"]]
    ext = [f for f in msg["fields"] if f["ext"]]
    ordered = sorted(base, key=lambda f: -TYPES[f["ctype"]][1]) + ext
    off = 0
    for f in ordered:
        f["offset"] = off
        off += TYPES[f["ctype"]][1] * max(f["len"], 1)
    msg["max_len"] = off
    msg["min_len"] = sum(TYPES[f["ctype"]][1] * max(f["len"], 1) for f in base)
    crc = x25_accumulate(0xFFFF, (msg["name"] + " ").encode())
    for f in ordered:
        if f["ext"]:
            continue
        crc = x25_accumulate(crc, (f["ctype"] + " ").encode())
        crc = x25_accumulate(crc, (f["xml_name"] + " ").encode())
        if f["len"]:
            crc = x25_accumulate(crc, bytes([f["len"]]))
    msg["crc_extra"] = (crc & 0xFF) ^ (crc >> 8)


def cident(name):
    return "".join(c if c.isalnum() else "_" for c in name)


def generate(xml_dir):
    enums, enum_order, messages, files = load(xml_dir)
    ids = [m["id"] for m in messages]
    if len(set(ids)) != len(ids):
        raise SystemExit("duplicate message id")
    enum_index = {name: i for i, name in enumerate(enum_order)}
    out = []
    w = out.append
    w("// Generated by tools/gen_catalogue.py from the ardupilotmega MAVLink definitions.")
    w("// Do not edit: regenerate with `python3 tools/gen_catalogue.py`.")
    w("// clang-format off")
    w('#include "codec/catalogue_tables.hpp"')
    w("")
    w("namespace kelvo::codec::tables {")
    w("")
    w("// The generator's type sizes are codec::typeTable's.")
    for ctype, (enumerator, size) in TYPES.items():
        w(f'static_assert(typeFacts(BaseType::{enumerator}).xmlName == "{ctype}" && '
          f"typeFacts(BaseType::{enumerator}).size == {size});")
    w("")
    w("namespace {")
    w("")
    for name in enum_order:
        entries = enums[name]["entries"]
        if not entries:
            continue
        w(f"constexpr EnumEntry kEntries_{cident(name)}[] = {{")
        for ename, value in entries:
            w(f'    {{"{ename}", {value}u}},')
        w("};")
    w("")
    w("constexpr EnumDef kEnums[] = {")
    for name in enum_order:
        info = enums[name]
        entries = f"kEntries_{cident(name)}" if info["entries"] else "{}"
        w(f'    {{"{name}", {"true" if info["bitmask"] else "false"}, {entries}, '
          f'"{info["file"]}"}},')
    w("};")
    w("")
    for m in messages:
        wire_layout(m)
        cid = cident(m["name"])
        if m["fields"]:
            w(f"constexpr FieldDef kFields_{cid}[] = {{")
            for f in m["fields"]:
                enum_ref = "nullptr"
                if f["enum"]:
                    if f["enum"] not in enum_index:
                        raise SystemExit(f"unknown enum {f['enum']}")
                    enum_ref = f"&kEnums[{enum_index[f['enum']]}]"
                w(f'    {{"{f["name"]}", BaseType::{TYPES[f["ctype"]][0]}, {f["len"]}, '
                  f'{"true" if f["text"] else "false"}, {"true" if f["ext"] else "false"}, '
                  f'{f["offset"]}, {enum_ref}, "{f["units"]}"}},')
            w("};")
            names = [f["name"] for f in m["fields"]]
            if len(set(names)) != len(names):
                raise SystemExit(f"duplicate field key in {m['name']}")
            order = sorted(range(len(names)), key=lambda i: names[i].encode())
            w(f"constexpr std::uint8_t kSorted_{cid}[] = {{{', '.join(map(str, order))}}};")
    w("")
    w("constexpr MessageDef kMessages[] = {")
    for m in messages:
        cid = cident(m["name"])
        has_text = any(f["text"] for f in m["fields"])
        fields = f"kFields_{cid}" if m["fields"] else "{}"
        sorted_ = f"kSorted_{cid}" if m["fields"] else "{}"
        w(f'    {{{m["id"]}, "{m["name"]}", {m["crc_extra"]}, {m["min_len"]}, {m["max_len"]}, '
          f'{fields}, {sorted_}, {"true" if has_text else "false"}, "{m["file"]}"}},')
    w("};")
    w("")
    for i, f in enumerate(files):
        if f["includes"]:
            w(f"constexpr std::string_view kIncludes_{i}[] = {{"
              + ", ".join(f'"{inc}"' for inc in f["includes"]) + "};")
        if f["messages"]:
            w(f"constexpr std::uint16_t kFileMessages_{i}[] = {{")
            for j in range(0, len(f["messages"]), 16):
                w("    " + ", ".join(map(str, f["messages"][j:j + 16])) + ",")
            w("};")
        if f["enum_parts"]:
            w(f"constexpr EnumPart kEnumParts_{i}[] = {{")
            for name, first, count, bitmask in f["enum_parts"]:
                w(f"    {{{enum_index[name]}, {first}, {count}, "
                  f'{"true" if bitmask else "false"}}},')
            w("};")
    w("constexpr SourceFile kFiles[] = {")
    for i, f in enumerate(files):
        includes = f"kIncludes_{i}" if f["includes"] else "{}"
        msgs = f"kFileMessages_{i}" if f["messages"] else "{}"
        parts = f"kEnumParts_{i}" if f["enum_parts"] else "{}"
        w(f'    {{"{f["name"]}", {includes}, {msgs}, {parts}}},')
    w("};")
    w("")
    by_id = sorted(range(len(messages)), key=lambda i: messages[i]["id"])
    w("constexpr std::uint32_t kSortedIds[] = {")
    for i in range(0, len(by_id), 12):
        w("    " + ", ".join(str(messages[j]["id"]) for j in by_id[i:i + 12]) + ",")
    w("};")
    w("constexpr std::uint16_t kIndexById[] = {")
    for i in range(0, len(by_id), 16):
        w("    " + ", ".join(map(str, by_id[i:i + 16])) + ",")
    w("};")
    by_name = sorted(range(len(enum_order)), key=lambda i: enum_order[i].encode())
    w("constexpr std::uint16_t kEnumsByName[] = {")
    for i in range(0, len(by_name), 16):
        w("    " + ", ".join(map(str, by_name[i:i + 16])) + ",")
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("// Constant-initialised: the program starts with these tables active and")
    w("// does no work for them at start-up.")
    w("constinit const Catalogue builtin{kMessages, kEnums, kSortedIds, kIndexById, kEnumsByName,")
    w("                                  kFiles};")
    w("")
    w("}  // namespace kelvo::codec::tables")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    project = os.path.dirname(here)
    xml_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(project, "..", "shared", "mavlink")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        project, "src", "codec", "catalogue_generated.cpp")
    text = generate(xml_dir)
    if output == "-":
        sys.stdout.write(text)
    else:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
