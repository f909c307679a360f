#include "firmwareupdate.h"

#include "Gpio.h"
#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"
#include "telx.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

bool bootloaderTrace = false;

namespace {

constexpr int bufferSize = 138;
constexpr int blockBytes = 128;
constexpr int blockAttempts = 3;
constexpr int unsettledSendings = 8;
constexpr int acknowledgeWindowMs = 120;
constexpr int identifyAttempts = 10;
constexpr int versionSteps = 5;
constexpr int versionAttempts = 3;
// Silence on the line for this long means no reply is on its way any more: a frame's bytes
// follow each other within a fraction of it at the bootloader's speed.
constexpr int quietMs = 5;
constexpr int walkQuietMs = 100;
// A block reply like one of this long ago may be that one again, come late.
constexpr int recentMs = 1000;
constexpr int bootloaderSpeed = 115200;
// A reply to a request cannot begin before the request has gone out on the line: ten bit
// times a byte.
constexpr int lineMicros(int bytes) { return bytes * 10 * 1000000 / bootloaderSpeed; }
constexpr uint16_t mainProgram = 0xA607;
constexpr uint16_t bootloader = 0xA606;

enum Command : uint8_t {
    GetVersion = 0x25,
    Erase = 0x70,
    WriteBlock = 0x71,
    JumpToBootloader = 0x73,
    JumpToMain = 0x74,
    WhoAreYou = 0x75,
};
constexpr uint8_t acknowledged = 0x23;

void trace(char direction, const uint8_t* bytes, int count)
{
    if (!bootloaderTrace)
        return;
    std::printf("%c", direction);
    for (int i = 0; i < count; ++i)
        std::printf("%02x ", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
}

using Clock = std::chrono::steady_clock;

uint16_t programIndex(const uint8_t* buffer) { return uint16_t(buffer[2] | buffer[3] << 8); }

// An output line of the procedure, active low, starting at 1.
std::unique_ptr<GpioLine> requestSwitch(GpioChip& chip, unsigned offset, const char* consumer, const char* failure)
{
    auto line = chip.requestOutput(offset, consumer, 1, true);
    if (!line)
        THROW_SYSTEM_ERROR(failure);
    return line;
}

// The module's replies as they come off the line: frames found by their start bytes and
// length, whatever came between them. A repeated, late or corrupted reply never shifts the
// frames after it.
class ReplyReader {
public:
    explicit ReplyReader(Telx& telx)
        : m_telx(telx)
    {
    }

    // The next valid reply before the deadline, its payload at the buffer's start; its length,
    // or -1 when none came in time.
    int next(uint8_t* buffer, Clock::time_point deadline)
    {
        for (;;) {
            const int m = frame(buffer);
            if (m >= 0)
                return m;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !fill(int(left)))
                return -1;
        }
    }

    // Drops what is on the line until it has been quiet for quietMs (for a line that never
    // falls quiet, no longer than drainLimitMs): what an earlier request brought belongs to
    // no later one. Each valid reply dropped is shown to `dropped` first.
    template <typename Dropped>
    void drain(int quietMs, Dropped dropped)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(drainLimitMs);
        uint8_t reply[bufferSize];
        for (int m; (m = frame(reply)) >= 0;)
            dropped(reply, m);
        while (Clock::now() < end && fill(quietMs)) {
            for (int m; (m = frame(reply)) >= 0;)
                dropped(reply, m);
        }
        m_pending.clear();
    }
    void drain(int quietMs)
    {
        drain(quietMs, [](const uint8_t*, int) {});
    }

private:
    static constexpr int drainLimitMs = 1000;

    bool fill(int timeoutMs)
    {
        uint8_t bytes[256];
        const int got = m_telx.readRaw(bytes, int(sizeof bytes), timeoutMs);
        if (got <= 0)
            return false;
        trace('<', bytes, got);
        m_pending.insert(m_pending.end(), bytes, bytes + got);
        return true;
    }

    // A whole valid frame from what is pending, or -1 until one is there. Bytes that start no
    // valid frame are dropped one at a time, so a frame behind a broken one is still found.
    int frame(uint8_t* buffer)
    {
        for (;;) {
            size_t skip = 0;
            while (skip < m_pending.size() && m_pending[skip] != 0x3A)
                ++skip;
            m_pending.erase(m_pending.begin(), m_pending.begin() + long(skip));
            if (m_pending.size() < 4)
                return -1;
            const int m = m_pending[2];
            if (m_pending[1] != 0xC2 || m + 5 > bufferSize) {
                m_pending.erase(m_pending.begin());
                continue;
            }
            if (m_pending.size() < size_t(m + 5))
                return -1;
            uint8_t sum = 0;
            for (int i = 0; i < m + 5; ++i)
                sum = uint8_t(sum + m_pending[size_t(i)]);
            if (sum != 0) {
                m_pending.erase(m_pending.begin());
                continue;
            }
            std::memcpy(buffer, m_pending.data() + 4, size_t(m));
            m_pending.erase(m_pending.begin(), m_pending.begin() + m + 5);
            return m;
        }
    }

    Telx& m_telx;
    std::vector<uint8_t> m_pending;
};

// The bootloader dialogue once the port is open and the module restarted. Every exchange
// takes only the reply that answers its own request: the line is drained before each
// request, and a reply of another kind, or one that an earlier request brought, is passed
// over while the exchange waits.
class Dialogue {
public:
    Dialogue(Telx& telx, const gen::BlockSet& blocks, const RadioFirmwareFile& file, bool force)
        : m_telx(telx)
        , m_replies(telx)
        , m_device(blocks.get<gen::MemDeviceState>())
        , m_file(file)
        , m_force(force)
    {
    }

    void run()
    {
        m_telx.setBaudRate(bootloaderSpeed);
        uint16_t program = identify();
        if (program == mainProgram) {
            if (!leaveMainProgram(program))
                return;
        } else {
            LOG(LogAll, "Not in main, maybe we are recovering?");
        }
        if (program != bootloader)
            RAISE_ERROR("Wrong program index %04x for bootloader (should be %04x)", program, bootloader);
        // A module found moving its sequence on only after blocks were taken as answered
        // under a kept one may not hold them: it is erased and written again, knowing it moves.
        // The second erase's reply is not one of the block replies of the first transfer
        // that may still come late, unless it reads as the first erase's reply.
        std::optional<uint16_t> firstErase;
        for (bool moving = false;; moving = true) {
            // Whatever its first byte: its second is the first block's sequence.
            const bool erased = exchange({ Erase, 0x00, 0x07, 0xA6 }, 1000, [&](const uint8_t* reply, int m) {
                return m == 2 && (!firstErase || replyKey(reply) == *firstErase || !seenLately(reply));
            });
            if (!erased)
                RAISE_ERROR("Erase failed");
            firstErase = firstErase.value_or(replyKey(m_buffer));
            if (transfer(m_buffer[0], m_buffer[1], moving))
                break;
            if (moving)
                RAISE_ERROR("Transfer failed");
            LOG(LogLight, "The module moves its sequence on after all, writing the image again");
            m_replies.drain(acknowledgeWindowMs);
        }
        LOG(LogLight, "Every block acknowledged, jumping back to main");
        request({ JumpToMain });
        const FirmwareVersion running = checkNewImageRuns();
        LOG(LogLight, "Update successful, the module runs version %i.%i", running.major, running.minor);
    }

private:
    // Sends the request after draining the line.
    void request(std::initializer_list<uint8_t> bytes)
    {
        std::memcpy(m_buffer, bytes.begin(), bytes.size());
        send(int(bytes.size()));
    }

    void send(int n)
    {
        m_replies.drain(quietMs, [this](const uint8_t* reply, int m) { noteBlockReply(reply, m); });
        sendBootloaderFrame(m_telx, m_buffer, n);
    }

    static uint16_t replyKey(const uint8_t* reply) { return uint16_t(reply[0] << 8 | reply[1]); }

    // Whether a reply like this one of the block reply's shape came a moment ago.
    bool seenLately(const uint8_t* reply) const
    {
        const auto at = m_lastSeen.find(replyKey(reply));
        return at != m_lastSeen.end() && Clock::now() - at->second < std::chrono::milliseconds(recentMs);
    }

    // Records a reply of the block reply's shape; whether one like it came a moment ago.
    bool noteBlockReply(const uint8_t* reply, int m)
    {
        if (m != 2)
            return false;
        const Clock::time_point now = Clock::now();
        const auto [at, first] = m_lastSeen.try_emplace(replyKey(reply), now);
        const bool repeated = !first && now - at->second < std::chrono::milliseconds(recentMs);
        at->second = now;
        return repeated;
    }

    // The request and, within the window, the first reply that answers it, its payload at the
    // buffer's start.
    template <typename Answers>
    bool exchange(std::initializer_list<uint8_t> bytes, int windowMs, Answers answers)
    {
        request(bytes);
        return await(windowMs, answers);
    }

    template <typename Answers>
    bool await(int windowMs, Answers answers)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(windowMs);
        uint8_t reply[bufferSize];
        for (int m; (m = m_replies.next(reply, deadline)) >= 0;) {
            if (answers(reply, m)) {
                std::memcpy(m_buffer, reply, size_t(m));
                return true;
            }
        }
        return false;
    }

    // The program index the module reports, asked until it names `wanted` (any program when
    // 0); the last one reported when it never does.
    uint16_t identify(uint16_t wanted = 0)
    {
        std::optional<uint16_t> reported;
        for (int attempt = 0; attempt < identifyAttempts; ++attempt) {
            if (exchange({ WhoAreYou }, 50, [](const uint8_t*, int m) { return m == 4; })) {
                reported = programIndex(m_buffer);
                if (wanted == 0 || *reported == wanted)
                    return *reported;
            }
            pauseMs(50);
        }
        if (!reported)
            RAISE_ERROR("No response to WHO_ARE_YOU");
        return *reported;
    }

    // The version the main program reports. The module walks its version record on from
    // the one its first reply names: each repeat is the last reply's first two bytes, the
    // record increased by one, and counts only when its reply names that record (a reply
    // naming an earlier one is a repeat that came late).
    FirmwareVersion moduleVersion()
    {
        // A reply of the walk before the update that is still coming is let go by first.
        m_replies.drain(walkQuietMs);
        const auto isVersion = [](const uint8_t*, int m) { return m == 8; };
        bool answered = false;
        for (int attempt = 0; attempt < versionAttempts && !answered; ++attempt)
            answered = exchange({ GetVersion, 0x00, 0x07, 0xA6 }, 1000, isVersion);
        if (!answered)
            RAISE_ERROR("No valid answer to GET_VERSION");
        for (int step = 1; step < versionSteps; ++step) {
            const uint8_t code = m_buffer[0];
            const uint8_t record = uint8_t(m_buffer[1] + 1);
            const auto isRecord = [record](const uint8_t* reply, int m) { return m == 8 && reply[1] == record; };
            answered = false;
            for (int attempt = 0; attempt < versionAttempts && !answered; ++attempt)
                answered = exchange({ code, record }, attempt == 0 ? 10 : 1000, isRecord);
            if (!answered)
                RAISE_ERROR("No valid answer to GET_VERSION for record %u", unsigned(record));
        }
        return { m_buffer[2] | m_buffer[3] << 8, m_buffer[4] | m_buffer[5] << 8 };
    }

    // An image that did not land whole leaves the module in its bootloader or in its old
    // program: only the main program reporting the file's version is a success.
    FirmwareVersion checkNewImageRuns()
    {
        const uint16_t program = identify(mainProgram);
        if (program != mainProgram)
            RAISE_ERROR("The module did not start the new image (program index %04x)", program);
        const FirmwareVersion running = moduleVersion();
        const FirmwareVersion file = m_file.version();
        if (running.major != file.major || running.minor != file.minor)
            RAISE_ERROR("The module runs version %i.%i after the update, not %i.%i", running.major, running.minor,
                        file.major, file.minor);
        return running;
    }

    // False when the module runs the file's version already and nothing is to be done.
    bool leaveMainProgram(uint16_t& program)
    {
        const FirmwareVersion module = moduleVersion();
        const int moduleMajor = module.major;
        const int moduleMinor = module.minor;
        const FirmwareVersion file = m_file.version();
        LOG(LogLight, "File version is '%s' (parsed as %i.%i), TELX version is %i.%i", m_file.versionText().c_str(),
            file.major, file.minor, moduleMajor, moduleMinor);
        if (file.major == moduleMajor && file.minor == moduleMinor && !m_force) {
            LOG(LogAll, "Version is identical and update isn't forced, nothing to do.");
            return false;
        }
        LOG(LogLight, "Jumping to bootloader");
        exchange({ JumpToBootloader }, 200, [](const uint8_t*, int m) { return m == 5; });
        // The module restarts into its bootloader: it is asked again until it answers from
        // there, so neither a slow start nor a reply of the main program still on its way is
        // taken for a wrong program.
        program = identify(bootloader);
        return true;
    }

    // An acknowledgement: the sequence it moved to, and whether one like it came a moment
    // before it.
    struct Acknowledgement {
        uint8_t sequence;
        bool repeated;
    };
    // What one sending of a block brought.
    struct BlockReplies {
        std::vector<Acknowledgement> named; // each sequence once
        bool refused = false;               // a refusal not seen before in this transfer
    };

    // The replies to the block just sent under `sequence`: from its sending until the line has
    // been quiet for a while, both after the request can have reached the module and after the
    // last reply, within the window. Once the module has moved its sequence to another byte
    // for a block it took, it does so for every block, and 23 `sequence` is the previous
    // block's acknowledgement again: it is passed over, as is a refusal that came before in
    // this transfer. Before that, 23 `sequence` may be either, so it settles nothing: the
    // whole window is awaited for another. The last block's end is 23 00, whatever it was
    // sent under.
    BlockReplies awaitBlockReplies(uint8_t sequence, bool last, int requestBytes)
    {
        const Clock::time_point sent = Clock::now();
        const Clock::time_point windowEnd = sent + std::chrono::milliseconds(acknowledgeWindowMs);
        Clock::time_point settled =
            sent + std::chrono::microseconds(lineMicros(requestBytes + 5)) + std::chrono::milliseconds(quietMs);
        BlockReplies replies;
        uint8_t reply[bufferSize];
        for (;;) {
            const bool waiting = !replies.refused && std::none_of(replies.named.begin(), replies.named.end(),
                                                                  [&](const Acknowledgement& a) {
                                                                      return last || a.sequence != sequence;
                                                                  });
            const int m = m_replies.next(reply, waiting ? windowEnd : std::min(windowEnd, settled));
            if (m < 0)
                return replies;
            if (m != 2)
                continue;
            settled = std::max(settled, Clock::now() + std::chrono::milliseconds(quietMs));
            const bool repeated = noteBlockReply(reply, m);
            if (reply[0] != acknowledged) {
                replies.refused = replies.refused || !repeated;
                continue;
            }
            // Only the end answers the last block.
            if (last ? reply[1] != 0x00 : reply[1] == sequence && m_moving)
                continue;
            if (std::none_of(replies.named.begin(), replies.named.end(),
                             [&](const Acknowledgement& a) { return a.sequence == reply[1]; }))
                replies.named.push_back({ reply[1], repeated });
        }
    }

    // The sequence that answers the block sent under `sequence`, from the acknowledgements of
    // this sending (`named`) and those that every earlier sending of the block brought while
    // settling nothing (`earlier`). One that all these sendings brought answers it. Else one
    // alone does, unless it repeats a reply of a moment ago: it may be that one come late
    // while this block's answer was lost, so the block is sent again to confirm it. Of
    // several, the only one that is no such repeat answers it. A module that has not moved
    // its sequence on yet may keep it, but 23 `sequence` is also the reply before this block
    // come again: it answers the block only when the whole window brought nothing else, as
    // sending the block again would have a module that keeps its sequence write it twice.
    std::optional<uint8_t> answerOf(uint8_t sequence, bool last, BlockReplies replies,
                                    std::vector<Acknowledgement>& earlier) const
    {
        std::vector<Acknowledgement>& named = replies.named;
        const auto kept =
            std::find_if(named.begin(), named.end(), [&](const Acknowledgement& a) { return a.sequence == sequence; });
        if (!last && kept != named.end()) {
            if (named.size() == 1)
                return replies.refused ? std::nullopt : std::optional<uint8_t>(sequence);
            named.erase(kept);
        }
        const auto among = [](const std::vector<Acknowledgement>& list, uint8_t s) {
            return std::any_of(list.begin(), list.end(), [s](const Acknowledgement& a) { return a.sequence == s; });
        };
        if (!earlier.empty()) {
            std::vector<Acknowledgement> both;
            std::copy_if(named.begin(), named.end(), std::back_inserter(both),
                         [&](const Acknowledgement& a) { return among(earlier, a.sequence); });
            if (both.size() == 1)
                return both.front().sequence;
            if (!both.empty())
                named = std::move(both);
        }
        std::vector<Acknowledgement> fresh;
        std::copy_if(named.begin(), named.end(), std::back_inserter(fresh), [&](const Acknowledgement& a) {
            return !a.repeated || (last && a.sequence == sequence && !m_moving);
        });
        if (fresh.size() == 1)
            return fresh.front().sequence;
        if (!named.empty())
            earlier = std::move(named);
        return std::nullopt;
    }

    // Every block, the last one (fewer than 128 bytes, possibly none) included, must be
    // acknowledged by its own reply. When a sending brings several acknowledgements (late
    // ones among them) and none stands out, the block is sent again under its own sequence,
    // which the module answers with the byte it moved to. A block refused or not
    // acknowledged in time is sent again; one never acknowledged ends the transfer, so the
    // module never holds an image with a block missing and is not sent to an unfinished
    // main program: it stays in its bootloader for the next update. False when a block was
    // taken as answered under a kept sequence and the module then moved it on: it may have
    // taken the blocks after it for that one sent again.
    bool transfer(uint8_t eraseReply, uint8_t sequence, bool moving)
    {
        const std::vector<uint8_t>& image = m_file.image();
        const int fileSize = int(image.size());
        int sent = 0;
        int remaining = fileSize;
        int loggedTenth = -1;
        m_lastSeen.clear();
        m_moving = moving;
        bool kept = false;
        const uint8_t erased[] = { eraseReply, sequence };
        noteBlockReply(erased, 2);
        for (;;) {
            const int n = remaining < blockBytes ? remaining : blockBytes;
            const bool last = remaining < blockBytes;
            // The end's reply may read as an earlier acknowledgement: those must all be in
            // before it is asked for. So must the late answer to a block taken under a kept
            // sequence, which the end would not show.
            if (last && (m_lastSeen.contains(uint16_t(acknowledged << 8)) || (kept && !m_moving))) {
                bool movedOn = false;
                m_replies.drain(acknowledgeWindowMs, [&](const uint8_t* reply, int m) {
                    noteBlockReply(reply, m);
                    movedOn = movedOn || (m == 2 && reply[0] == acknowledged && reply[1] != sequence);
                });
                if (kept && !m_moving && movedOn)
                    return false;
            }
            std::optional<uint8_t> next;
            std::vector<Acknowledgement> earlier;
            // A sending whose acknowledgements settled nothing shows the module there: it
            // counts as an attempt only once the block has had unsettledSendings of them.
            int unsettled = 0;
            for (int attempt = 0; attempt < blockAttempts && !next; ++attempt) {
                m_buffer[0] = WriteBlock;
                m_buffer[1] = sequence;
                if (n > 0)
                    std::memcpy(m_buffer + 2, image.data() + sent, size_t(n));
                send(n + 2);
                BlockReplies replies = awaitBlockReplies(sequence, last, n + 2);
                const bool answered = !replies.named.empty();
                next = answerOf(sequence, last, std::move(replies), earlier);
                if (!next && answered && ++unsettled < unsettledSendings)
                    --attempt;
            }
            // The end is not known to have been taken, whatever came instead.
            if (!next && last)
                RAISE_ERROR("Transfer failed");
            if (!next)
                RAISE_ERROR("Too many retries, giving up.");
            if (!last && !m_moving) {
                if (*next == sequence)
                    kept = true;
                else if (kept)
                    return false;
            }
            m_moving = m_moving || *next != sequence;
            sequence = *next;
            const int percent = fileSize > 0 ? int(100LL * (sent + n) / fileSize) : 0;
            setAndPost(m_device.FirmwareLoaderProgress, Notify { gen::VarFirmwareLoaderProgressChanged, 0, 0 },
                       int32_t(percent));
            if (percent / 10 != loggedTenth) {
                LOG(LogLight, "%i%%", percent);
                loggedTenth = percent / 10;
            }
            if (last)
                return true;
            sent += n;
            remaining -= n;
        }
    }

    Telx& m_telx;
    ReplyReader m_replies;
    gen::MemDeviceState& m_device;
    const RadioFirmwareFile& m_file;
    const bool m_force;
    uint8_t m_buffer[bufferSize] {};
    // When each block reply of this transfer came last, by its first and second byte.
    std::unordered_map<uint16_t, Clock::time_point> m_lastSeen;
    // Whether the module has moved its sequence on for a block in this transfer.
    bool m_moving { false };
};

} // namespace

void sendBootloaderFrame(Telx& telx, const uint8_t* buffer, int n)
{
    uint8_t frame[bufferSize + 5];
    frame[0] = 0x23;
    frame[1] = 0xC1;
    frame[2] = uint8_t(n);
    frame[3] = 0x00;
    std::memcpy(frame + 4, buffer, size_t(n));
    uint8_t sum = 0;
    for (int i = 0; i < n + 4; ++i)
        sum = uint8_t(sum + frame[i]);
    frame[n + 4] = uint8_t(-sum);
    trace('>', frame, n + 5);
    telx.writeRaw(reinterpret_cast<const char*>(frame), n + 5);
}

void runFirmwareUpdate(const gen::BlockSet& blocks, const RadioFirmwareFile& file, const std::string& device,
                       bool force)
{
    // Declared so that leaving releases in the order the module needs: the driver (port
    // closed, module held off, its two lines), then ModSw2, ModSw1, IoSw2, IoSw1 and Module
    // Enable, then lines the driver never took, then the chips.
    const std::unique_ptr<GpioChip> chip0 = openGpioChip("/dev/gpiochip0");
    if (!chip0)
        THROW_SYSTEM_ERROR("Gpio1 open");
    const std::unique_ptr<GpioChip> chip7 = openGpioChip("/dev/gpiochip7");
    if (!chip7)
        THROW_SYSTEM_ERROR("Gpio8 open");
    LineHandle hop(chip0.get(), 19);
    LineHandle commandData(chip7.get(), 8);
    std::unique_ptr<GpioLine> moduleEnable;
    std::unique_ptr<GpioLine> ioSw1;
    std::unique_ptr<GpioLine> ioSw2;
    std::unique_ptr<GpioLine> modSw1;
    std::unique_ptr<GpioLine> modSw2;
    modSw1 = requestSwitch(*chip7, 14, "ModSw1", "request modSw1");
    modSw2 = requestSwitch(*chip7, 15, "ModSw2", "request modSw2");
    ioSw1 = requestSwitch(*chip7, 6, "IoSw1", "request ioSw1");
    ioSw2 = requestSwitch(*chip7, 7, "IoSw2", "request ioSw2");
    moduleEnable = requestSwitch(*chip7, 1, "ModuleEnable", "request moduleEn");
    ioSw1->setValue(0);
    ioSw2->setValue(0);
    modSw1->setValue(1);
    modSw2->setValue(1);

    Telx telx(getEventPoll(), blocks, device.c_str(), std::move(hop), std::move(commandData), moduleEnable.get());
    if (!telx.open())
        RAISE_ERROR("Could not open TELX connection");
    telx.resetModule();
    Dialogue(telx, blocks, file, force).run();
}
