// Any bytes from the host before a connection: the first byte sets the size of the pieces the
// serial manager hands in, one handshake step per piece. The ring never gives more than asked
// or more than it holds, the confirm token goes out whole and only once per test token, and a
// completed handshake leaves the ring empty.

#include "AddonLink.h"
#include "FuzzCheck.h"

#include <cstring>
#include <string>
#include <string_view>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = data[0] % 40 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    AddonLink link;
    std::string sent;
    int confirms = 0;
    link.configure({ [&](const char* bytes, unsigned length) {
                        sent.assign(bytes, length);
                        ++confirms;
                        return int(length);
                    },
                     [](int) {}, 230400 });
    size_t testTokens = 0;
    for (size_t at = stream.find(AddonLink::testToken); at != std::string_view::npos;
         at = stream.find(AddonLink::testToken, at + 1))
        ++testTokens;
    fuzzsupport::inPieces(stream, step, [&](std::string_view piece) {
        link.receive(reinterpret_cast<const uint8_t*>(piece.data()), unsigned(piece.size()));
        if (link.handshake()) {
            char rest[8];
            check(link.read(rest, sizeof rest) == 0);
        }
    });
    check(size_t(confirms) <= testTokens);
    if (confirms)
        check(sent == std::string(AddonLink::confirmToken, strlen(AddonLink::confirmToken) + 1));

    // The ring on its own: the newest 8192 bytes, in order.
    AddonLink ring;
    ring.receive(data, unsigned(size));
    static char out[8192 + 16];
    const unsigned got = ring.read(out, sizeof out);
    check(got == (size < 8192 ? size : 8192));
    check(memcmp(out, data + size - got, got) == 0);
    return 0;
}
