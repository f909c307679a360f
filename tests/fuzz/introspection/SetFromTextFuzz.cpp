// Sets any variable, any element, from any text. The blocks are exact-size heap buffers, so
// a write or read outside a variable's block is caught by the address sanitizer. Without a
// broker connection every post raises; the runtime errors that the interface raises on
// purpose are the only exceptions allowed out.
//   input: two bytes choose the variable, one byte the element (255: far outside), the
//   rest is the text

#include "StartupContext.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Blocks {
    std::vector<std::vector<unsigned char>> data;
    std::vector<std::pair<unsigned, unsigned>> variables;

    Blocks()
    {
        gen::BlockSet set;
        for (unsigned m = 0; m < memoryCount; ++m) {
            data.emplace_back(gen::blocksInMemoryOrder[m].dataSize, 0);
            set.set(m, data.back().data());
            for (unsigned v = 0; v < memoryTable[m].count; ++v)
                variables.emplace_back(m, v);
        }
        setStartupBlocks(set);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Blocks blocks;
    if (size < 3)
        return 0;
    const auto [memory, variable] = blocks.variables[(data[0] | data[1] << 8) % blocks.variables.size()];
    const unsigned element = data[2] == 255 ? 0x40000000u : data[2];
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    try {
        if (Introspection::getVariableType(memory, variable) == CompositeType) {
            FlatJsonParser parser;
            parser.parse(text);
            Introspection::setValueFromText(memory, variable, parser, element);
        } else {
            Introspection::setValueRaw(memory, variable, text.c_str());
            std::string error;
            Introspection::isInRange(memory, variable, text.c_str(), &error);
        }
    } catch (const std::runtime_error&) {
    }
    try {
        Introspection::getValueAsText(memory, variable, element);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
