#pragma once

// The radio module interface every radio driver implements: the state that all of them share,
// the table between the system's regions and the module's region codes, and the radio state
// reported in MemDynamic for as long as a driver object exists.

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ModemDevice {
public:
    // Region code (the position) to RadioRegion value (the entry).
    static constexpr std::array<int32_t, 20> REGION_TABLE { 8, 4, 18, 14, 19, 0, 1, 2, 3, 5,
                                                             6, 7, 9, 10, 11, 12, 13, 15, 16, 17 };

    virtual ~ModemDevice();
    ModemDevice(const ModemDevice&) = delete;
    ModemDevice& operator=(const ModemDevice&) = delete;

    // In the order every driver keeps them.
    virtual bool init() = 0;
    virtual bool close() = 0;
    virtual bool waitForHop(int edge, int timeoutMs) = 0;
    virtual bool setMode(int mode) = 0;
    virtual bool setChannel(uint8_t channel) = 0;
    virtual void storeChannel(int channel) = 0;
    virtual bool constTrueA() = 0;
    virtual bool constTrueB() = 0;
    virtual bool setRegionCode(uint8_t code) = 0;
    virtual void noOpA() = 0;
    virtual uint32_t regionFromCode(int code) = 0;
    virtual int32_t getVersionCode() = 0;
    virtual bool getMacAddress(uint32_t& address) = 0;
    virtual std::string constEmptyString() = 0;
    virtual bool performRssiScan(bool scan, std::vector<uint8_t>& result) = 0;
    virtual bool switchMode() = 0;
    virtual std::vector<int8_t> receiveFrame() = 0;
    virtual bool sendData(int address, const void* payload, int length) = 0;
    virtual void noOpB() = 0;
    virtual bool constFalse() = 0;

    // regionIndex := the code of a RadioRegion value; throws for a value without one.
    void selectRegion(int32_t region);
    // Logs and publishes a new radio state.
    static void setRadioState(gen::MemDynamic& dynamic, int32_t state);

    int32_t channel { 0 };
    int32_t regionIndex { 0 };
    uint8_t reservedFlag { 0 };
    int32_t peerAddress { 0 };
    uint32_t macAddress { 0 };
    std::array<int32_t, 6> reservedWords {};

protected:
    // Publishes Listening.
    ModemDevice(const gen::BlockSet& blocks, const char* devicePath);

    const gen::BlockSet& blocks;
    std::string devicePath;
};
