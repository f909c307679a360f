// Any body, cut into pieces of any sizes, gives the same fields and the same stored file as
// when it is fed whole; field values never outgrow the limit.
// The first input byte chooses the piece sizes; the rest is the body.

#include "MultipartParser.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& filePath()
{
    static const std::string path = "/tmp/zrmapp-multipart-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
    return path;
}

struct Outcome {
    FormFields fields;
    std::string file;
    bool operator==(const Outcome&) const = default;
};

Outcome parse(std::string_view body, size_t seed)
{
    Outcome outcome;
    {
        MultipartParser parser("b", outcome.fields, filePath());
        size_t at = 0;
        size_t state = seed;
        while (at < body.size()) {
            state = state * 1103515245 + 12345;
            const size_t piece = seed == 0 ? body.size() : 1 + (state >> 8) % (seed * 4);
            parser.feed(body.substr(at, piece));
            at += piece;
        }
        parser.finish();
        if (parser.fileCreated()) {
            std::ifstream in(parser.filePath(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            outcome.file = text.str();
            ::unlink(parser.filePath().c_str());
            // Each parse makes a file of its own name: only where the field names it counts.
            const auto named = outcome.fields.find("file");
            if (named != outcome.fields.end() && named->second == parser.filePath())
                named->second = "(the file made)";
        }
    }
    for (const auto& [name, value] : outcome.fields)
        check(value.size() <= MultipartParser::maxFieldBytes);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    check(parse(body, 0) == parse(body, data[0] % 16 + 1));
    return 0;
}
