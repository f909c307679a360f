// The radio link's channel scan, its signal level and the motor controller's address.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace protocolaccess;

namespace {

// The scan covers slots 11 to 26, but slotChannels only serves 12 to 25. The first and last slot
// therefore have no channel and are passed over.
constexpr int firstScanSlot = 11;
constexpr int scanSlots = 16;
constexpr size_t scanBytes = 2 + 2 * scanSlots;

constexpr float gen::MemDynamic::*scanChannels[] = {
    &gen::MemDynamic::RadioRssiScanResultsCh0,  &gen::MemDynamic::RadioRssiScanResultsCh1,
    &gen::MemDynamic::RadioRssiScanResultsCh2,  &gen::MemDynamic::RadioRssiScanResultsCh3,
    &gen::MemDynamic::RadioRssiScanResultsCh4,  &gen::MemDynamic::RadioRssiScanResultsCh5,
    &gen::MemDynamic::RadioRssiScanResultsCh6,  &gen::MemDynamic::RadioRssiScanResultsCh7,
    &gen::MemDynamic::RadioRssiScanResultsCh8,  &gen::MemDynamic::RadioRssiScanResultsCh9,
    &gen::MemDynamic::RadioRssiScanResultsCh10, &gen::MemDynamic::RadioRssiScanResultsCh11,
    &gen::MemDynamic::RadioRssiScanResultsCh12, &gen::MemDynamic::RadioRssiScanResultsCh13,
};

// Slots 12..25 of the scan, in the radio's channel order.
constexpr int slotChannels[] = { 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7 };
constexpr int firstChannelSlot = 12;

// Gives -1 for a slot without a channel, which callers must test before indexing scanChannels.
// Slot 14 is position 2 in slotChannels, so it gives channel 8.
int channelOf(int slot)
{
    const int at = slot - firstChannelSlot;
    return at >= 0 && at < int(std::size(slotChannels)) ? slotChannels[at] : -1;
}

} // namespace

// Stores the level as given; the scaling and smoothing are done in processRssiScan.
void SharedMemProtocolAccess::setRssiScanResult(int slot, float level)
{
    const int channel = channelOf(slot);
    if (channel < 0)
        return;
    // The event is found by adding the channel to the Ch0 event, so the fourteen event ids must
    // stay consecutive and in channel order.
    setAndPost(dynamic().*scanChannels[channel], event(gen::VarRadioRssiScanResultsCh0Changed + uint32_t(channel)),
               level);
}

void SharedMemProtocolAccess::processRssiScan(std::span<const uint8_t> buffer)
{
    if (buffer.size() < scanBytes) {
        LOG(Warn, "Radio channel scan: %zu bytes, %zu needed", buffer.size(), scanBytes);
        return;
    }
    for (int i = 0; i < scanSlots; ++i) {
        const int slot = firstScanSlot + i;
        const int channel = channelOf(slot);
        if (channel < 0)
            continue;
        const size_t at = 2 + 2 * size_t(i);
        // Going through int16_t restores the sign: bytes 0x38 0xFF make 0xFF38, which is -200.
        const int level = int16_t(uint16_t(buffer[at] | (buffer[at + 1] << 8)));
        // A level below -511 leaves the stored result as it was, instead of letting it decay
        // towards 0.
        if (level < -511)
            continue;
        // The raw level counts in quarters: -200 gives (70 - 50) / 50 = 0.4. Anything from -80 up
        // is 1, anything from -280 down is 0.
        float s = std::clamp((70.0f + float(level) * 0.25f) / 50.0f, 0.0f, 1.0f);
        // A falling level decays slowly; a rising one is taken at once.
        const float current = dynamic().*scanChannels[channel];
        // With 1.0 stored and 0.4 received, the new value is (0.4 + 63) / 64, about 0.99.
        if (current >= s)
            s = (s + 63.0f * current) / 64.0f;
        setRssiScanResult(slot, s);
    }
}

int SharedMemProtocolAccess::rssiLevel(int sample, std::deque<int>& window, size_t length)
{
    // One sample leaves for each one that enters, so the window stays at length once it is full.
    if (!window.empty() && window.size() >= length)
        window.pop_front();
    window.push_back(sample);
    const long long sum = std::accumulate(window.begin(), window.end(), 0LL);
    // The sample just pushed keeps the divisor above zero. The size is cast to a signed type
    // because a negative sum must not be divided as unsigned. Division truncates towards zero: -79
    // and -80 give -79, which is level 3.
    const long long mean = sum / (long long)window.size();
    if (mean > -70)
        return 4;
    if (mean > -80)
        return 3;
    if (mean > -90)
        return 2;
    if (mean > -100)
        return 1;
    return 0;
}

// Only the lower three bytes are shown: 0x0012AB34 becomes "12:ab:34".
void SharedMemProtocolAccess::setRadioMotConMacAddress(uint32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x", unsigned((number >> 16) & 0xFF), unsigned((number >> 8) & 0xFF),
                  unsigned(number & 0xFF));
    setAndPost(statics().RadioMotConMacAddress, event(gen::VarRadioMotConMacAddressChanged), text);
}
