"""Emits gen/Blocks.h (block layouts and block tables), gen/BlockSet.h (the block set a program is
handed) and gen/Variables.h (the variable table)."""
from cpp import header, kind_code, limits, struct, text, type_name
from emit_types import type_index
from model import EVENT_COUNT


def described_in_order(model):
    """Descriptors in memory-table order, sorted by name (byte order) within each block."""
    table, first = [], {}
    for name in model.memory_order:
        first[name] = len(table)
        table += sorted((v for v in model.blocks[name]["rows"] if v["described"]),
                        key=lambda v: v["name"].encode())
    return table, first


def blocks(model):
    _, first = described_in_order(model)
    out = ["namespace gen {\n\n"]
    for name in model.memory_order:
        b = model.blocks[name]
        gaps = [(g["from"], g["to"]) for g in model.block_srcs[name].data["unused"]]
        out.append(struct(name, b["rows"], b["size"], f"Data of the shared-memory block /{name}.", gaps))

    def info(name):
        b = model.blocks[name]
        return (f"    {{\"{name}\", {b['size']}, {b['descriptors']}, {b['memory']}, "
                f"{first[name]}}},\n")
    out.append("// The blocks in the order of the memory table; a memory index is a position here.\n")
    out.append("inline constexpr BlockInfo blocksInMemoryOrder[blockCount] = {\n")
    out += [info(n) for n in model.memory_order]
    out.append("};\n\n// The blocks in the order in which the GUI program opens them.\n")
    out.append("inline constexpr BlockInfo blocksInGuiOrder[blockCount] = {\n")
    out += [info(n) for n in model.gui_order]
    out.append("};\n\n")
    total = sum(b["size"] for b in model.blocks.values())
    out.append(f"inline constexpr uint32_t totalDataSize = {total};\n\n")
    out.append("// A block's row of the memory table, for a program's own list of the blocks it opens.\n"
               "template <typename Block>\nconstexpr const BlockInfo& blockInfo()\n{\n"
               "    return blocksInMemoryOrder[BlockTraits<Block>::memoryIndex];\n}\n\n")
    out.append("// The block set's view of each block agrees with its layout.\n")
    out += [f"static_assert(sizeof({n}) == BlockTraits<{n}>::dataSize);\n" for n in model.memory_order]
    out.append("\n}  // namespace gen\n")
    return header(['"gen/BlockSet.h"', '"gen/Records.h"', "<cstddef>", "<cstdint>"], "".join(out))


def block_set(model):
    out = ["namespace gen {\n\n"]
    out += [f"struct {name};\n" for name in model.memory_order]
    out.append(f"\ninline constexpr uint32_t blockCount = {len(model.memory_order)};\n\n")
    out.append("// A block's name, data size and place in the memory table, known without its layout.\n")
    out.append("template <typename Block> struct BlockTraits;\n")
    for name in model.memory_order:
        b = model.blocks[name]
        out.append(f"template <> struct BlockTraits<{name}> {{\n"
                   f"    static constexpr const char* name = \"{name}\";\n"
                   f"    static constexpr uint32_t dataSize = {b['size']};\n"
                   f"    static constexpr uint32_t memoryIndex = {b['memory']};\n}};\n")
    out.append(BLOCK_SET)
    out.append("\n}  // namespace gen\n")
    return header(["<cassert>", "<cstdint>"], "".join(out))


BLOCK_SET = """
// The data of the blocks one program holds, by memory index: filled once by the start-up
// context (or by a test world from the blocks it made) and handed to every component at
// construction. A block the program does not hold has no data.
class BlockSet {
public:
    // A block the program holds; asking for another one is a programming error.
    template <typename Block>
    Block& get() const
    {
        Block* block = find<Block>();
        assert(block && "the program holds no such block");
        return *block;
    }
    // Null where the program does not hold the block.
    template <typename Block>
    Block* find() const
    {
        return static_cast<Block*>(m_data[BlockTraits<Block>::memoryIndex]);
    }
    void* data(uint32_t memoryIndex) const
    {
        assert(memoryIndex < blockCount);
        return m_data[memoryIndex];
    }

    void set(uint32_t memoryIndex, void* data)
    {
        assert(memoryIndex < blockCount);
        m_data[memoryIndex] = data;
    }
    template <typename Block>
    void set(Block* block)
    {
        m_data[BlockTraits<Block>::memoryIndex] = block;
    }

private:
    void* m_data[blockCount] {};
};
"""


def row(model, v):
    lo, hi = limits(v)
    size_text = str(v["count"]) if "count" in v else str(v["size"]) if v["kind"] in ("string", "buffer") else None
    element = model.record_by_name[v["type"]]["size"] if v["kind"] == "record" else 0
    return (f"    {{{v['id']}, {v['memory']}, {v['offset']}, \"{v['name']}\", {kind_code(v['kind'])}, "
            f"\"{type_name(v)}\", {v['bytes']}, {v.get('count', 0)}, {element}, {text(lo)}, {text(hi)}, "
            f"{text(size_text)}, {type_index(model, v)}, {'true' if v['described'] else 'false'}}},\n")


def variables(model):
    table, _ = described_in_order(model)
    others = [v for v in model.variables if not v["described"]]
    out = ["namespace gen {\n\n"]
    out.append(f"inline constexpr uint32_t variableCount = {len(table)};\n\n")
    out.append("// Every variable with a schema descriptor: blocks in memory-table order, each block's\n"
               "// variables sorted by name; a variable index is a position within its block's run.\n")
    out.append("inline constexpr VariableInfo variableTable[variableCount] = {\n")
    out += [row(model, v) for v in table]
    out.append("};\n\n// Variables with a fixed place and change event but no schema descriptor.\n")
    out.append(f"inline constexpr uint32_t undescribedCount = {len(others)};\n")
    out.append("inline constexpr VariableInfo undescribedVariables[undescribedCount] = {\n")
    out += [row(model, v) for v in others]
    out.append("};\n\n")
    index = [-1] * EVENT_COUNT
    for pos, v in enumerate(table):
        index[v["id"]] = pos
    out.append("// Position in variableTable of the variable with an event id, -1 where none.\n")
    out.append(f"inline constexpr int16_t variableIndexById[{EVENT_COUNT}] = {{\n")
    for i in range(0, EVENT_COUNT, 16):
        out.append("    " + ", ".join(str(x) for x in index[i:i + 16]) + ",\n")
    out.append("};\n\n}  // namespace gen\n")
    return header(['"gen/ModelTypes.h"', "<cstdint>"], "".join(out))
