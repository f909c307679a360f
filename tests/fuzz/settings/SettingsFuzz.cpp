// Any settings file text read into MemPersistent or MemSemiPersistent, then the block
// written and read again: a text the writer wrote always reads back, to the same text.
//   input: one byte, its lowest bit choosing the block; the rest is the file's text

#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "SettingsText.h"
#include "introspection.h"

#include "gen/Blocks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzzsupport::FuzzWorld& world = fuzzsupport::FuzzWorld::get();
    Introspection::setEscapePattern(settingstext::escapePattern);
    if (size == 0)
        return 0;
    const unsigned memory = (bytes[0] & 1) ? gen::BlockTraits<gen::MemSemiPersistent>::memoryIndex
                                           : gen::BlockTraits<gen::MemPersistent>::memoryIndex;
    const std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const std::vector<unsigned char>& block = world.cleared(memory);
    FlatJsonParser parser;
    if (settingstext::parse(text, parser))
        settingstext::apply(parser, memory);
    // A text that set nothing (most mutated ones) leaves the zeroed block, whose round trip
    // is the same for every such input: it is checked once per block, which keeps the rate of
    // inputs high enough to explore the reader.
    static bool zerosChecked[2] {};
    if (std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0; })) {
        if (zerosChecked[bytes[0] & 1])
            return 0;
        zerosChecked[bytes[0] & 1] = true;
    }

    const std::string written = settingstext::write(memory);
    world.cleared(memory);
    FlatJsonParser again;
    check(settingstext::parse(written, again));
    settingstext::apply(again, memory);
    check(settingstext::write(memory) == written);
    return 0;
}
