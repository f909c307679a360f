"""An independent writer and reader of lens table files (.tab), built from the format alone.

File: a file word (0x10305B0E, or 0x10305B0F which readers also take), a reserved word, then
chunks until a chunk size of 0 or the end of the file; all of these words little-endian. A
chunk is a 16-byte header {size, type, reserved, check} where check makes the four words add
up to 0 modulo 2**32, then `size` payload bytes:
  type 1     the word 0xCEAB0000, then records, each padded with zero bytes to a multiple of 4
             (a writer may add more zero bytes at the end)
  type 2, 3  scale classes of 4 bytes: name character 1, name character 2 (0 for a one-
             character name), factor as a signed 16-bit little-endian number of 1/16384
  type 4, 5  little-endian 16-bit offsets of the metric (4) and imperial (5) focus record
Record: a big-endian 16-bit length (the whole record, CRC included), type (1 focus metric,
2 focus imperial, 3 iris, 5 zoom, 9 description), version, body, and a big-endian CRC-16 over
everything before it: polynomial 0x8005, most significant bit first, from 0, complemented.

Scale record body: flags (bits 0-3 interpolation kind: 0 reciprocal, 1 linear, 2 logarithmic;
bit 4 calculated; bit 5 increasing), encoder limits A and B (big-endian), out-of-range rules
(high nibble above, low nibble below), motor side and factor units (bit 7 set: motor on the
right), full-table flag and factor hundredths (bit 7 set: not a full table), then entries: text
bytes (below 0xF0, two 4-bit codes each, high first), a tag byte (0xF0 and up) and the encoder
value, big-endian. Codes: 0-9 digits, 10 ".", 11 feet mark, 12 inch mark, 13 blank, 14 escape
(then 0, 1, 2 give ":", "+", "-"), 15 nothing. Tag: bit 0 L; bit 3 clear: bit 1 V, bit 2 C
(0xF0 alone marks a bound); bit 3 set: bits 1-2 0 infinity, 1 closed iris "CL", else empty.

Description body, version 7 and later: lens index (2 bytes), focal length (2), unit byte
(bit 0 feet), then the name, the serial number and the brand, each ended by a 0 byte. Version 6
and earlier: lens index (3 bytes), unit byte, the texts; the focal length follows from the
index (series code in its top five bits, position in the six below).

Command line (used by the tests, and to make the fuzz seeds):
  tabfile.py write SPEC.json OUT.tab        one file from a spec (see build_file)
  tabfile.py write-all SPECS.json DIR       {"name": spec, ...} to DIR/name.tab
  tabfile.py decode FILE.tab OUT.json       the file as decode_file sees it
  tabfile.py seeds DIR                      sample files for the fuzz target
"""

import json
import os
import struct
import sys

FILE_WORD = 0x10305B0E
OTHER_FILE_WORD = 0x10305B0F
RECORDS_MAGIC = 0xCEAB0000

TEXT_CODES = "0123456789.'\" "
ESCAPED = ":+-"
INFINITY = "\u221e"
CLOSED = "CL"

SCALE_TYPES = (1, 2, 3, 5)
DESCRIPTION = 9

SERIES = {
    1: [10, 14, 16, 20, 24, 28, 32, 40, 50, 85, 100, 135, 0, 0, 0, 0],
    2: [14, 18, 21, 25, 32, 40, 50, 75, 100, 135, 0, 0, 0, 0, 0, 0],
}


def crc16(data):
    register = 0
    for byte in data:
        register ^= byte << 8
        for _ in range(8):
            register = ((register << 1) ^ 0x8005 if register & 0x8000 else register << 1) & 0xFFFF
    return register ^ 0xFFFF


# ---- texts ----------------------------------------------------------------------------

def text_codes(text):
    codes = []
    for character in text:
        if character in ESCAPED:
            codes += [14, ESCAPED.index(character)]
        else:
            codes.append(TEXT_CODES.index(character))
    return codes


def pack_text(text):
    codes = text_codes(text)
    if len(codes) % 2:
        codes.append(13)
    return bytes(codes[i] << 4 | codes[i + 1] for i in range(0, len(codes), 2))


def unpack_text(data):
    text, escape = "", False
    for byte in data:
        for code in (byte >> 4, byte & 0x0F):
            if escape:
                escape = False
                if code < 3:
                    text += ESCAPED[code]
            elif code < 14:
                text += TEXT_CODES[code]
            elif code == 14:
                escape = True
    return text


def single(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def text_value(text, feet_table):
    """The engraved text as thousandths of its unit (millimetres for focus tables), with a
    flag saying whether the text is imperial while the table is not."""
    number, feet, decimals, in_decimals, imperial = 0, 0, 0, False, False

    def thousandths(value, places):
        return value * 10 ** (3 - places) if places <= 3 else value

    for character in text:
        if character == " ":
            continue
        if character == ".":
            in_decimals, decimals = True, 0
        elif character == "'":
            feet, number, in_decimals, decimals, imperial = thousandths(number, decimals), 0, False, 0, True
        elif character == '"':
            imperial = True
        else:
            number = (number * 10 + ord(character) - 48) & 0xFFFFFFFF
            if in_decimals:
                decimals += 1
    number = thousandths(number, decimals) & 0xFFFFFFFF
    if not imperial and not feet_table:
        return number, False
    if not imperial:
        feet, number = number, 0
    # In single precision, as the unit computes it.
    inches = single(single(number) + single(single(feet) * 12.0))
    return int(single(inches * single(0.0254))), imperial and not feet_table


# ---- writing --------------------------------------------------------------------------

def frame_record(body, crc=None, length=None):
    """body starts with the type byte; crc and length replace the right ones when given."""
    size = len(body) + 4
    head = struct.pack(">H", size if length is None else length) + bytes(body)
    check = crc16(head) if crc is None else crc
    return head + struct.pack(">H", check)


def scale_body(spec):
    flags = spec.get("kind", 1) & 0x0F
    flags |= 0x10 if spec.get("calculated", False) else 0
    flags |= 0x20 if spec.get("increasing", True) else 0
    units, hundredths = divmod(spec.get("factor", 1000) // 10, 100)
    limit_a, limit_b = spec.get("limits", [0, 0])
    above, below = spec.get("rules", [0, 0])
    body = bytes([spec["type"], spec.get("version", 15), flags]) + struct.pack(">HH", limit_a, limit_b)
    body += bytes([above << 4 | below,
                   (0 if spec.get("motor_left", True) else 0x80) | units,
                   (0 if spec.get("full_table", True) else 0x80) | hundredths])
    for entry in spec.get("entries", []):
        body += pack_text(entry.get("text", "")) + bytes([entry["tag"]]) + struct.pack(">H", entry["abs"])
    return body + bytes.fromhex(spec.get("tail", ""))


def description_body(spec):
    version = spec.get("version", 15)
    index = spec.get("index", 0)
    if version >= 7:
        body = bytes([DESCRIPTION, version]) + struct.pack(">HH", index, spec.get("focal", 0))
    else:
        body = bytes([DESCRIPTION, version]) + index.to_bytes(3, "big")
    body += bytes([1 if spec.get("feet", False) else 0])
    for text in (spec.get("name", ""), spec.get("serial", ""), spec.get("brand", "")):
        body += text.encode("latin-1") + b"\0"
    return body


def build_record(spec):
    """{"scale": {...}} or {"description": {...}} or {"hex": "..."} (a whole record as it
    stands); "crc" and "length" replace the right values."""
    if "hex" in spec:
        return bytes.fromhex(spec["hex"])
    body = scale_body(spec["scale"]) if "scale" in spec else description_body(spec["description"])
    return frame_record(body, spec.get("crc"), spec.get("length"))


def chunk(chunk_type, payload, size=None):
    size = len(payload) if size is None else size
    check = -(size + chunk_type) & 0xFFFFFFFF
    return struct.pack("<IIII", size, chunk_type, 0, check) + payload


def build_chunk(spec):
    """{"type": 1, "records": [...], "magic": word, "zeros": n} or {"type": 2|3, "classes":
    [[name, factor], ...]} or {"type": 4|5, "offsets": [...]} or {"type": n, "hex": payload};
    "size" replaces the payload's size in the header."""
    chunk_type = spec["type"]
    if "records" in spec:
        payload = struct.pack("<I", spec.get("magic", RECORDS_MAGIC))
        for record_spec in spec["records"]:
            record = build_record(record_spec)
            payload += record + bytes(-len(record) % 4)
        payload += bytes(spec.get("zeros", 0))
    elif "classes" in spec:
        payload = b"".join(name.encode("latin-1").ljust(2, b"\0")[:2] + struct.pack("<h", round(factor * 16384))
                           for name, factor in spec["classes"])
        payload += bytes.fromhex(spec.get("tail", ""))
    elif "offsets" in spec:
        payload = b"".join(struct.pack("<H", offset) for offset in spec["offsets"])
    else:
        payload = bytes.fromhex(spec.get("hex", ""))
    return chunk(chunk_type, payload, spec.get("size"))


def build_file(spec):
    """{"word": n, "chunks": [...], "end": true (a closing chunk size of 0), "cut": n (only the
    first n bytes), "cut_end": n (all but the last n bytes)}."""
    data = struct.pack("<II", spec.get("word", FILE_WORD), 0)
    for chunk_spec in spec.get("chunks", []):
        data += build_chunk(chunk_spec)
    if spec.get("end", False):
        data += struct.pack("<I", 0)
    if "cut" in spec:
        data = data[:spec["cut"]]
    if "cut_end" in spec:
        data = data[:len(data) - spec["cut_end"]]
    return data


# ---- reading --------------------------------------------------------------------------

def decode_scale(record, feet_table):
    flags = record[4]
    limit_a, limit_b = struct.unpack(">HH", record[5:9])
    result = {
        "kind": flags & 0x0F, "calculated": bool(flags & 0x10), "increasing": bool(flags & 0x20),
        "limits": [limit_a, limit_b], "rules": [record[9] >> 4, record[9] & 0x0F],
        "motor_left": not record[10] & 0x80,
        "factor": (record[10] & 0x7F) * 1000 + (record[11] & 0x7F) * 10,
        "full_table": not record[11] & 0x80 if record[3] > 10 else record[2] not in (1, 2),
        "entries": [],
    }
    position, end = 12, len(record) - 2
    while position < end:
        start = position
        while position < end and record[position] < 0xF0:
            position += 1
        if end - position < 3:
            result["rest"] = record[start:end].hex()
            break
        tag = record[position]
        text = unpack_text(record[start:position])
        entry = {"text": text, "tag": tag, "abs": struct.unpack(">H", record[position + 1:position + 3])[0],
                 "L": bool(tag & 1)}
        if tag & 0x08:
            kind = (tag >> 1) & 3
            entry["special"] = ["infinity", "closed", "empty", "empty"][kind]
            entry["text"] = {0: INFINITY, 1: CLOSED}.get(kind, "")
            entry["V"], entry["C"] = kind in (0, 1), kind == 0
            entry["value"] = 0xFFFFFFFF if kind in (0, 1) else 0
        else:
            entry["V"], entry["C"] = bool(tag & 2), bool(tag & 4)
            entry["value"] = text_value(text, feet_table)[0] if text else 0
        result["entries"].append(entry)
        position += 3
    return result


def decode_description(record):
    version = record[3]
    if version >= 7:
        index, focal = struct.unpack(">HH", record[4:8])
        unit, texts = record[8], 9
    else:
        index = int.from_bytes(record[4:7], "big")
        position = (index >> 13) & 0x3F
        focal = SERIES.get(index >> 19, [0] * 16)[position] if position < 16 else 0
        unit, texts = record[7], 8
    parts = record[texts:-2].split(b"\0")
    name = parts[0].decode("latin-1")
    serial = parts[1].decode("latin-1") if len(parts) > 1 else ""
    brand = parts[2].decode("latin-1") if len(parts) > 2 else ""
    return {"version": version, "index": index, "focal": min(focal, 9999), "feet": bool(unit & 1),
            "name": name, "serial": serial, "brand": brand}


def decode_record(record):
    """One record, from its length field to its CRC."""
    result = {"length": struct.unpack(">H", record[:2])[0], "type": record[2], "version": record[3],
              "crc": struct.unpack(">H", record[-2:])[0], "crc_ok": crc16(record[:-2]) == struct.unpack(">H", record[-2:])[0]}
    if record[2] in SCALE_TYPES and len(record) >= 14:
        result.update(decode_scale(record, record[2] == 2))
    elif record[2] == DESCRIPTION:
        result.update(decode_description(record))
    return result


def decode_records(payload):
    records, position = [], 4
    while position < len(payload):
        if not any(payload[position:]):
            return records, len(payload) - position
        length = struct.unpack(">H", payload[position:position + 2])[0]
        record = payload[position:position + length]
        if length < 3 or len(record) < length:
            raise ValueError("record at %d of length %d runs past its chunk" % (position, length))
        entry = decode_record(record)
        entry["hex"] = record.hex()
        position += length
        padding = -length % 4
        entry["padding"] = payload[position:position + padding].hex()
        position += padding
        records.append(entry)
    return records, 0


def decode_file(data):
    word, = struct.unpack("<I", data[:4])
    result = {"word": word, "chunks": [], "size": len(data)}
    position = 8
    while position + 4 <= len(data):
        size, = struct.unpack("<I", data[position:position + 4])
        if size == 0:
            result["end"] = True
            break
        size, chunk_type, reserved, check = struct.unpack("<IIII", data[position:position + 16])
        payload = data[position + 16:position + 16 + size]
        item = {"size": size, "type": chunk_type, "reserved": reserved, "check": check,
                "check_ok": (size + chunk_type + reserved + check) & 0xFFFFFFFF == 0}
        if chunk_type == 1:
            item["magic"], = struct.unpack("<I", payload[:4])
            item["records"], item["zeros"] = decode_records(payload)
        elif chunk_type in (2, 3):
            item["classes"] = [[payload[i:i + 2].rstrip(b"\0").decode("latin-1"),
                                struct.unpack("<h", payload[i + 2:i + 4])[0] / 16384]
                               for i in range(0, len(payload) - 3, 4)]
        elif chunk_type in (4, 5):
            item["offsets"] = [struct.unpack("<H", payload[i:i + 2])[0] for i in range(0, len(payload) - 1, 2)]
        result["chunks"].append(item)
        position += 16 + size
    return result


# ---- samples --------------------------------------------------------------------------

def bound(abs_value):
    return {"tag": 0xF0, "abs": abs_value}


def sample_lens():
    """A whole lens: description, both focus tables, iris and zoom."""
    metric = {"type": 1, "kind": 0, "limits": [4000, 60000], "entries": [
        bound(4000), {"text": "0.45", "tag": 0xF7, "abs": 5000}, {"text": "1", "tag": 0xF6, "abs": 20000},
        {"text": "3", "tag": 0xF2, "abs": 40000}, {"tag": 0xF8, "abs": 58000}, bound(60000)]}
    imperial = {"type": 2, "kind": 0, "limits": [4000, 60000], "entries": [
        bound(4000), {"text": "1'6\"", "tag": 0xF7, "abs": 5000}, {"text": "3'", "tag": 0xF6, "abs": 20000},
        {"text": "10", "tag": 0xF6, "abs": 40000}, {"tag": 0xF9, "abs": 58000}, bound(60000)]}
    iris = {"type": 3, "kind": 2, "increasing": False, "limits": [1000, 30000], "entries": [
        bound(1000), {"text": "2.8", "tag": 0xF7, "abs": 2000}, {"text": "4", "tag": 0xF6, "abs": 9000},
        {"text": "22", "tag": 0xF6, "abs": 27000}, {"tag": 0xFA, "abs": 29000}, bound(30000)]}
    zoom = {"type": 5, "kind": 1, "limits": [200, 64000], "entries": [
        bound(200), {"text": "24", "tag": 0xF6, "abs": 300}, {"text": "70", "tag": 0xF6, "abs": 30000},
        {"text": "290", "tag": 0xF6, "abs": 63000}, bound(64000)]}
    description = {"version": 15, "index": 4711, "focal": 0, "name": "Optimo ZOOM 24-290", "serial": "4711",
                   "brand": "Angenieux"}
    return {"end": True, "chunks": [{"type": 1, "records": [
        {"description": description}, {"scale": metric}, {"scale": imperial}, {"scale": iris},
        {"scale": zoom}]}]}


def seeds():
    lens = sample_lens()
    with_classes = json.loads(json.dumps(lens))
    with_classes["chunks"] += [{"type": 2, "classes": [["A", 0.0], ["B", 0.5], ["CC", -0.25]]},
                               {"type": 4, "offsets": [10, 20, 30, 40]},
                               {"type": 5, "offsets": [5, 15, 25]}]
    old = {"chunks": [{"type": 1, "records": [
        {"description": {"version": 6, "index": (1 << 19) | (8 << 13) | 7, "name": "Prime 50", "serial": "",
                         "brand": "KOVA"}},
        {"scale": {"type": 1, "version": 10, "entries": [bound(0), {"text": "2", "tag": 0xF6, "abs": 10},
                                                          bound(20)]}}]}]}
    escaped = {"word": OTHER_FILE_WORD, "chunks": [{"type": 1, "records": [
        {"scale": {"type": 5, "entries": [bound(0), {"text": "-1:+2", "tag": 0xF6, "abs": 7}]}, "crc": 0x1234},
        {"hex": "0002ff"}]}, {"type": 9, "hex": "00112233"}]}
    cut = json.loads(json.dumps(lens))
    cut["cut_end"] = 37
    return {"lens": lens, "classes": with_classes, "old": old, "escaped": escaped, "cut": cut}


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "write" and len(arguments) == 3:
        with open(arguments[1]) as spec, open(arguments[2], "wb") as out:
            out.write(build_file(json.load(spec)))
    elif command == "write-all" and len(arguments) == 3:
        with open(arguments[1]) as specs:
            for name, spec in json.load(specs).items():
                with open(os.path.join(arguments[2], name + ".tab"), "wb") as out:
                    out.write(build_file(spec))
    elif command == "decode" and len(arguments) == 3:
        with open(arguments[1], "rb") as data, open(arguments[2], "w") as out:
            json.dump(decode_file(data.read()), out, indent=1)
    elif command == "seeds" and len(arguments) == 2:
        os.makedirs(arguments[1], exist_ok=True)
        for name, spec in seeds().items():
            with open(os.path.join(arguments[1], name + ".tab"), "wb") as out:
                out.write(build_file(spec))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
