#pragma once

// The camera's selection lists (speed, shutter, exposure index, white balance, ND filter,
// exposure time, user buttons, user setups, monitor out) loaded one at a time into shared
// memory, and the camera-setting requests that pick an entry of such a list. A list that
// goes unanswered or is refused is skipped and offered again later; the lists the camera
// reports as changed are loaded again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class SharedMemProtocolAccess;
class SharedRadioParts;
class TransferLink;

// The numbers are those the camera-list state shows.
enum class CameraListState : int {
    Init = 0,
    Select = 1,
    Request = 2,
    Wait = 3,
    Coming = 4,
    Parse = 5,
    Idle = 6,
    Setting = 7,
};

class CameraListTransfer {
public:
    // What the camera last reported that decides which lists are loaded and how a setting
    // goes out.
    struct Report {
        // The change counters by list slot; slots 0..16 answer a list bit.
        std::span<const int> changeCounters;
        // Bytes 2 and 3 of the camera information: the white-balance acknowledge and the tint.
        uint8_t information2 { 0 };
        uint8_t information3 { 0 };
        // The kind of message 0x454: exposure time (non-zero) or shutter.
        int exposureKind { 0 };
    };

    CameraListTransfer(TransferLink& link, SharedRadioParts& radio, SharedMemProtocolAccess& access)
        : m_link(link), m_radio(radio), m_access(access)
    {
    }

    // Fired when an ND filter setting chose the list entry's value, sent as a command.
    std::function<void(uint8_t value)> onNdFilterChosen;
    // Fired when an automatic white balance is to go out as a command.
    std::function<void()> onWhiteBalanceTriggered;

    CameraListState state() const { return m_state; }
    void step(const Report& report);
    // The lists load afresh.
    void reset() { m_state = CameraListState::Init; }
    // Messages 0x430..0x43E and 0x480, by number: list 0 is the available mask, the others
    // list data.
    void receiveChunk(unsigned number, std::span<const uint8_t> data);
    // Message 0x402 kind 3: the camera is ready for an automatic white balance.
    void whiteBalanceAcknowledged(uint8_t value) { m_whiteBalanceAcknowledge = value; }

    // Kind 1 speed, 2 shutter, 3 exposure index, 4 white balance, 5 ND filter, 6 exposure
    // time, 9 user setup; false while a setting the camera reported is still settling.
    bool requestSetting(int kind);
    void setCustomSpeed(float fps);
    void setCustomShutter(float angle);
    void setCustomExposureTime(int value);
    void setCustomWhiteBalance(int kelvin, float tint);

    // The camera-setting busy counter: a camera value stored from a report ORs its result in,
    // and every periodic step counts it down.
    int settingBusy() const { return m_settingBusy; }
    void addSettingBusy(int result) { m_settingBusy |= result; }
    void countDownSettingBusy()
    {
        if (m_settingBusy > 0)
            --m_settingBusy;
    }

private:
    static constexpr size_t counterSlots = 17;

    // One function per state.
    void init(const Report& report);
    void select();
    void request();
    void awaitList();
    void takeList();
    void parse();
    void idle(const Report& report);
    void setting(const Report& report);

    void parseList();
    void dumpWhiteBalanceList(bool second);
    // False while the request waits for the camera.
    bool queueWhiteBalance(const Report& report);
    // The next piece of a text line: 8 bytes on CAN, else 31; true once the last went out.
    bool queueTextLine(unsigned message, const std::vector<uint8_t>& line);

    TransferLink& m_link;
    SharedRadioParts& m_radio;
    SharedMemProtocolAccess& m_access;
    CameraListState m_state { CameraListState::Init };
    int m_timer { 0 };
    int m_retries { 6 };
    uint32_t m_wanted { 0 };
    uint32_t m_available { 0 };
    uint32_t m_current { 0 };
    uint32_t m_received { 0 };
    uint32_t m_failed { 0 };
    int m_listNumber { 0 };
    std::array<int, counterSlots> m_savedCounters {};
    int m_savedExposureKind { 0 };
    bool m_savedTint { false };

    int m_settingBusy { 0 };
    int m_settingKind { 0 };
    // By kind: the custom speed, shutter or exposure time to send instead of a list entry.
    std::array<uint32_t, 10> m_customValues {};
    size_t m_lineRead { 0 };
    int m_whiteBalanceWait { 0 };
    uint8_t m_whiteBalanceAcknowledge { 0 };
};
