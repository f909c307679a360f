#!/usr/bin/env python3
"""Marking-ring images and the signed 1-Wire EEPROMs of rings and the radio modem.

An independent peer, written from the format's description alone: it builds ring images
(head, data, signing date, CRC; for custom rings the extension), ring EEPROMs (signature,
image whose CRC runs on over the signature, extension) and modem EEPROMs (text lines,
signature, CRC), and decodes images into JSON. Signing uses the openssl command with a
private key in PEM form; `keypair` makes one.

Used as a module (the 1-Wire bus peer builds its chips' contents with it) and from the
command line:

  ringimage.py today                      the signing date of today, YYWW
  ringimage.py keypair DIR [BITS]         DIR/private.pem and DIR/public.pem (RSA, 512 bits)
  ringimage.py sign KEY HEX               the signature of the message HEX, as hex
  ringimage.py image RECIPE               the image as hex
  ringimage.py decode FILE                the image in FILE as JSON
  ringimage.py ring-eeprom KEY ID RECIPE [--crc-without-signature] [--upper-case-id]
  ringimage.py modem-eeprom KEY ID LINE... [--crc-high-first]

RECIPE is a JSON object: {"kind": "focus", "type": 1, "close": 450} (close in millimetres or
tenths of an inch), {"kind": "iris", "open": 1000, "end": 9000, "flags": 1, "name": "T1"},
{"kind": "custom", "axis": 1, "start": 0.0, "points": [[100, 0.5]], "end": 2.0,
"flags": 64, "name": "abc"}, {"kind": "empty-custom"} or {"kind": "raw", "type": 5,
"data": "0102"}. Any recipe may add "signDate", "leadIn" and "crcOrder": "low-first" (a CRC
stored the wrong way round; "customCrcOrder" for the extension's). The EEPROM commands write
the bytes as hex to standard output.
"""

import datetime
import json
import os
import struct
import subprocess
import sys
import tempfile

LEAD_IN = 0x4321
TYPE_CUSTOM = 3
TYPE_IRIS = 4


def crc16_arc(data, crc=0):
    """CRC-16/ARC, bit by bit: polynomial 0x8005 reflected (0xA001), no final XOR."""
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def today():
    """YYWW: the year's last two digits, then the week counted from the year's first day."""
    now = datetime.datetime.now()
    day_of_year = now.timetuple().tm_yday - 1
    return now.year % 100 * 100 + day_of_year // 7


def crc_field(value, order="high-first"):
    return struct.pack(">H" if order == "high-first" else "<H", value)


def head_and_data(ring_type, data, sign_date=None, lead_in=LEAD_IN):
    """Head, data and signing date: the part of an image its CRC covers (and a ring signs)."""
    if sign_date is None:
        sign_date = today()
    length = len(data) + 8
    return struct.pack("<HH", lead_in, length | ring_type << 10) + bytes(data) + struct.pack("<H", sign_date)


def image(ring_type, data, sign_date=None, lead_in=LEAD_IN, crc_order="high-first", crc_start=b""):
    body = head_and_data(ring_type, data, sign_date, lead_in)
    return body + crc_field(crc16_arc(crc_start + body), crc_order)


def focus_data(close):
    return struct.pack("<H", close)


def iris_data(open_value, end_value, flags, name):
    encoded = name.encode()[:6]
    return struct.pack("<HHHBB", 1, open_value, end_value, flags, 0) + encoded + bytes(6 - len(encoded))


def extension(axis, start, points, end, flags, name, flag=1, crc_order="high-first"):
    """Values are numbers or the texts "nan", "inf" and "-inf", which JSON cannot spell."""
    length = 6 * len(points) + 19
    body = struct.pack("<BHf", flag, length | axis << 10, float(start))
    for position, value in points:
        body += struct.pack("<Hf", position, float(value))
    encoded = name.encode()[:5]
    body += struct.pack("<fB", float(end), flags) + encoded + bytes(5 - len(encoded))
    return body + crc_field(crc16_arc(body), crc_order)


# An empty custom ring: the custom data bytes, and an extension that is all zero (no flag, no
# axis, no length).
EMPTY_EXTENSION = bytes(19)


def parts(recipe):
    """(type, data, extension) of a recipe."""
    kind = recipe["kind"]
    if kind == "focus":
        return recipe["type"], focus_data(recipe["close"]), b""
    if kind == "iris":
        return TYPE_IRIS, iris_data(recipe["open"], recipe["end"], recipe.get("flags", 0), recipe.get("name", "")), b""
    if kind == "custom":
        ext = extension(recipe["axis"], recipe["start"], recipe.get("points", []), recipe["end"], recipe.get("flags", 0),
                        recipe.get("name", ""), recipe.get("flag", 1), recipe.get("customCrcOrder", "high-first"))
        return TYPE_CUSTOM, b"\xff\xff", ext
    if kind == "empty-custom":
        return TYPE_CUSTOM, b"\xff\xff", EMPTY_EXTENSION
    if kind == "raw":
        return recipe["type"], bytes.fromhex(recipe.get("data", "")), bytes.fromhex(recipe.get("extension", ""))
    raise ValueError("unknown kind " + kind)


def build(recipe):
    ring_type, data, ext = parts(recipe)
    return image(ring_type, data, recipe.get("signDate"), recipe.get("leadIn", LEAD_IN),
                 recipe.get("crcOrder", "high-first")) + ext


def decode(raw):
    """The fields of an image, with whether each CRC matches."""
    if len(raw) < 4:
        return {"error": "short head"}
    lead_in, length_and_type = struct.unpack_from("<HH", raw, 0)
    length = length_and_type & 0x3FF
    ring_type = length_and_type >> 10
    n = max(length - 8, 0)
    if len(raw) < 8 + n:
        return {"error": "short image"}
    data = raw[4:4 + n]
    sign_date, = struct.unpack_from("<H", raw, 4 + n)
    stored = struct.unpack_from(">H", raw, 6 + n)[0]
    result = {
        "leadIn": lead_in, "type": ring_type, "length": length, "data": data.hex(),
        "signDate": sign_date, "crc": stored, "crcOk": crc16_arc(raw[:6 + n]) == stored,
        "size": len(raw),
    }
    if ring_type == TYPE_IRIS and n >= 14:
        _, open_value, end_value, flags, _ = struct.unpack_from("<HHHBB", data, 0)
        result.update({"open": open_value, "end": end_value, "irisFlags": flags,
                       "name": data[8:14].split(b"\0")[0].decode(errors="replace")})
    if ring_type == TYPE_CUSTOM:
        ext = raw[8 + n:]
        if len(ext) < 7:
            result["error"] = "short extension"
            return result
        flag, length_and_axis, start = struct.unpack_from("<BHf", ext, 0)
        count = max((length_and_axis & 0x3FF) - 19, 0) // 6
        points = [list(struct.unpack_from("<Hf", ext, 7 + 6 * i)) for i in range(count)
                  if 7 + 6 * i + 6 <= len(ext)]
        result.update({"customFlag": flag, "axis": length_and_axis >> 10, "customLength": length_and_axis & 0x3FF,
                       "start": start, "points": points})
        tail = 7 + 6 * count
        if len(ext) >= tail + 12:
            end, flags = struct.unpack_from("<fB", ext, tail)
            name = ext[tail + 5:tail + 10]
            custom_crc = struct.unpack_from(">H", ext, tail + 10)[0]
            result.update({"end": end, "flags": flags, "name": name.split(b"\0")[0].decode(errors="replace"),
                           "customCrc": custom_crc, "customCrcOk": crc16_arc(ext[:tail + 10]) == custom_crc})
    return result


def sign(private_key, message):
    """An RSA signature (PKCS #1 v1.5, SHA-1) made by the openssl command."""
    with tempfile.NamedTemporaryFile() as message_file:
        message_file.write(message)
        message_file.flush()
        return subprocess.run(["openssl", "dgst", "-sha1", "-sign", private_key, message_file.name],
                              check=True, capture_output=True).stdout


def id_text(chip_id, upper_case=False):
    return ("%016X" if upper_case else "%016x") % chip_id


def ring_eeprom(private_key, chip_id, recipe, crc_over_signature=True, upper_case_id=False):
    """Signature (over the id in hex and head, data and date), the image whose CRC runs on over
    the signature, then the extension of a custom ring."""
    ring_type, data, ext = parts(recipe)
    body = head_and_data(ring_type, data, recipe.get("signDate"), recipe.get("leadIn", LEAD_IN))
    signature = sign(private_key, id_text(chip_id, upper_case_id).encode() + body)
    crc = crc16_arc((signature if crc_over_signature else b"") + body)
    return signature + body + crc_field(crc) + ext


def modem_eeprom(private_key, chip_id, lines, crc_low_first=True, text_bytes=62):
    """Text area (the lines, each ended by a line feed, zero-filled to 62 bytes), the signature
    over the id, a line feed and the start of the content cut to 62 bytes, and the CRC-16/ARC
    of all before it, low byte first."""
    text = "".join(line + "\n" for line in lines).encode()
    if len(text) > text_bytes:
        raise ValueError("the lines do not fit the text area")
    text += bytes(text_bytes - len(text))
    message = (id_text(chip_id) + "\n").encode() + text
    signature = sign(private_key, message[:62])
    content = text + signature
    if not crc_low_first and len(text.rstrip(b"\0")) < text_bytes - 1:
        # The key is new every run, and so is the CRC: one whose two bytes are equal reads the
        # same in both orders. The last byte of the text area lies past the signed bytes and
        # past the zero that ends the lines, so varying it changes the CRC and nothing else.
        def equal_bytes(crc):
            return crc >> 8 == crc & 0xFF
        pad = 0
        while equal_bytes(crc16_arc(text[:-1] + bytes([pad]) + signature)):
            pad += 1
        text = text[:-1] + bytes([pad])
        content = text + signature
    return content + struct.pack("<H" if crc_low_first else ">H", crc16_arc(content))


def keypair(folder, bits=512):
    private_key = os.path.join(folder, "private.pem")
    public_key = os.path.join(folder, "public.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits,
                    "-out", private_key], check=True, capture_output=True)
    subprocess.run(["openssl", "pkey", "-in", private_key, "-pubout", "-out", public_key],
                   check=True, capture_output=True)
    return private_key, public_key


def main(argv):
    command, args = argv[1], argv[2:]
    flags = {a for a in args if a.startswith("--")}
    args = [a for a in args if not a.startswith("--")]
    if command == "today":
        print(today())
    elif command == "keypair":
        keypair(args[0], int(args[1]) if len(args) > 1 else 512)
    elif command == "sign":
        print(sign(args[0], bytes.fromhex(args[1] if len(args) > 1 else "")).hex())
    elif command == "image":
        print(build(json.loads(args[0])).hex())
    elif command == "decode":
        with open(args[0], "rb") as f:
            print(json.dumps(decode(f.read())))
    elif command == "ring-eeprom":
        print(ring_eeprom(args[0], int(args[1], 0), json.loads(args[2]),
                          crc_over_signature="--crc-without-signature" not in flags,
                          upper_case_id="--upper-case-id" in flags).hex())
    elif command == "modem-eeprom":
        print(modem_eeprom(args[0], int(args[1], 0), args[2:], crc_low_first="--crc-high-first" not in flags).hex())
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
