// Any byte stream, however it is cut into reads, yields the same records as when it arrives
// whole; the reader never holds more than one record and one read; the PARAMS decoder keeps
// within its limit and stores only pairs it has whole.
// The first input byte chooses the size of the reads.

#include "RecordStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t paramLimit = 256;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Seen {
    uint8_t type;
    std::string content;
    bool operator==(const Seen&) const = default;
};

struct Outcome {
    std::vector<Seen> records;
    std::map<std::string, std::string> params;
    bool refused { false };
    bool operator==(const Outcome&) const = default;
};

void take(fastcgi::RecordReader& reader, fastcgi::ParamDecoder& decoder, Outcome& outcome, size_t readSize)
{
    fastcgi::RecordReader::Record record;
    while (reader.next(record)) {
        check(record.content.size() == record.header.contentLength());
        outcome.records.push_back({ record.header.type, std::string(record.content) });
        if (record.header.type == fastcgi::Params && !outcome.refused) {
            if (record.content.empty())
                decoder.finish();
            else if (decoder.take(record.content, outcome.params) == fastcgi::ParamDecoder::Result::TooLarge)
                outcome.refused = true;
        }
    }
    check(reader.buffered() < fastcgi::maxRecordSize + readSize);
}

Outcome run(const uint8_t* data, size_t size, size_t readSize)
{
    fastcgi::RecordReader reader;
    fastcgi::ParamDecoder decoder(paramLimit);
    Outcome outcome;
    for (size_t at = 0; at < size; at += readSize) {
        const size_t piece = size - at < readSize ? size - at : readSize;
        reader.append(reinterpret_cast<const char*>(data + at), piece);
        take(reader, decoder, outcome, readSize);
    }
    size_t stored = 0;
    for (const auto& [name, value] : outcome.params)
        stored += name.size() + value.size();
    check(stored <= decoder.received() && decoder.received() <= paramLimit + 65535);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t readSize = size_t(data[0] % 64) + 1;
    const Outcome whole = run(data + 1, size - 1, size);
    check(run(data + 1, size - 1, readSize) == whole);
    return 0;
}
