"""The shared-memory blocks as another program reads them, from the variable model's files
alone (model/blocks/*.json, records.json, enums.json), never from the generated code.

A block is the POSIX shared-memory object "/<HU_IPC_PREFIX><Block>" (a file in /dev/shm): a
32-bit size word (the data size, little-endian) and then the data, in which a variable lies
at its offset: bool one byte, int (signed) and float four bytes little-endian,
an enumeration a four-byte index, a string a zero-terminated text in its size, a record its
fields at their offsets, an array "count" elements of "size" bytes. A variable's change event
carries the variable's id.
"""

import json
import mmap
import os
import struct

MODEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "model")


class Model:
    def __init__(self, folder=MODEL):
        self.variables = {}  # name -> (block, variable entry)
        self.sizes = {}      # block -> data size
        for name in sorted(os.listdir(os.path.join(folder, "blocks"))):
            with open(os.path.join(folder, "blocks", name)) as f:
                block = json.load(f)
            self.sizes[block["block"]] = block["size"]
            for variable in block["variables"]:
                self.variables[variable["name"]] = (block["block"], variable)
        with open(os.path.join(folder, "records.json")) as f:
            self.records = {r["name"]: r for r in json.load(f)["records"]}
        with open(os.path.join(folder, "enums.json")) as f:
            loaded = json.load(f)
        self.enums = {e["name"]: e["texts"] for e in loaded["enumerations"]}

    def event_id(self, name):
        return self.variables[name][1]["id"]

    def enum_value(self, enum, text):
        return self.enums[enum].index(text)


class Blocks:
    """Read-only mappings of the blocks of one run."""

    def __init__(self, prefix, model=None):
        self.prefix = prefix
        self.model = model or Model()
        self.maps = {}

    def _map(self, block):
        """The block's data, after its size word, which must hold the model's size."""
        if block not in self.maps:
            with open("/dev/shm/" + self.prefix + block, "rb") as f:
                mapping = mmap.mmap(f.fileno(), 0, prot=mmap.PROT_READ)
            size = struct.unpack_from("<I", mapping, 0)[0]
            if size != self.model.sizes[block]:
                raise ValueError("%s holds %d bytes, the model %d" % (block, size, self.model.sizes[block]))
            self.maps[block] = (mapping, memoryview(mapping)[4:])
        return self.maps[block][1]

    def _value(self, data, offset, kind, size):
        if kind == "bool":
            return data[offset] != 0
        if kind == "int":
            return struct.unpack_from("<i", data, offset)[0]
        if kind == "float":
            return struct.unpack_from("<f", data, offset)[0]
        if kind == "string":
            return bytes(data[offset:offset + size]).split(b"\0", 1)[0].decode("latin-1")
        if kind in self.model.records:
            record = self.model.records[kind]
            return {f["name"]: self._field(data, offset + f["offset"], f) for f in record["fields"]}
        if kind in self.model.enums:
            return self.model.enums[kind][struct.unpack_from("<I", data, offset)[0]]
        raise ValueError("no reading for type %s" % kind)

    def _field(self, data, offset, field):
        """A record's field: a list of its elements when the field is an array of records."""
        if "count" not in field:
            return self._value(data, offset, field["type"], field.get("size", 4))
        size = self.model.records[field["type"]]["size"]
        return [self._value(data, offset + i * size, field["type"], size) for i in range(field["count"])]

    def read(self, name, index=None):
        """A variable's value: a number, text, enumeration text, or a record as a dict; an
        array element with index."""
        block, v = self.model.variables[name]
        offset = v["offset"]
        if index is not None:
            offset += index * v["size"]
        return self._value(self._map(block), offset, v["type"], v.get("size", 4))

    def close(self):
        for mapping, data in self.maps.values():
            data.release()
            mapping.close()
        self.maps = {}
