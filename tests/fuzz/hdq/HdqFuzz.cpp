// Any characters from the battery gauge's HDQ line, in reads of 1 to 32 characters, into a
// register read or the authentication's response: each transfer ends at most once, with its
// callback after exactly the answers it asked for, or a read without it when an echo is wrong.
//   input: one byte (bit 0: the transfer, 0 a register read; bits 1-5: the read size less one),
//   then the characters

#include "FuzzCheck.h"
#include "hdq.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The transfers write their commands; the gauge is not there to hear them.
    static const int line = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(line >= 0);
    if (size == 0)
        return 0;
    const bool authentication = data[0] & 1;
    const size_t piece = 1 + ((data[0] >> 1) & 31);
    int ends = 0;
    Hdq::AuthState state = Hdq::AuthState::ChallengeWritten;
    Hdq::RegisterRead read(0x04, [&](unsigned short) { ++ends; });
    Hdq::Authentication authenticate([&](Hdq::AuthState s) { state = s; }, Hdq::Key {});
    Hdq::Transfer& transfer = authentication ? static_cast<Hdq::Transfer&>(authenticate) : read;
    transfer.start(line);
    if (authentication) {
        check(state == Hdq::AuthState::ChallengeWritten);
        authenticate.beginResponseRead();
    }
    for (size_t at = 1; at < size && !transfer.done; at += piece) {
        const size_t count = std::min(piece, size - at);
        transfer.receive(data + at, int(count));
    }
    if (authentication) {
        check(transfer.done == (state != Hdq::AuthState::ChallengeWritten));
        check(transfer.values.size() <= 24);
        check(!transfer.done || transfer.values.size() == 24);
    } else {
        // A read whose echo is not its command ends without a value and without its callback.
        check(transfer.values.size() <= 2);
        check(ends == (transfer.done && transfer.values.size() == 2 ? 1 : 0));
    }
    return 0;
}
