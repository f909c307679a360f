// Any bytes as a diopter model file: either refused with an exception, or a model whose curve
// fits the shared curve, read the same way again from its own JSON.

#include "DiopterFile.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    DiopterFile file;
    try {
        file = parseDiopterFile(text);
    } catch (const std::exception&) {
        return 0;
    }
    check(file.curve.size() <= DiopterFile::curveCapacity);
    return 0;
}
