/*
 * Prepares the hardware-information record for a sensor test and reads it back, each helper
 * through a BoardInfo of its own that is loaded first. Simulator requests must be answered with a
 * reply that begins with "ok"; number() relies on that check before it reads the value.
 */
#include "SensorTestRoot.h"

#include "boardinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sensortest {

void resetBoardInfo()
{
    boardtest::resetDevices();
    BoardInfo info;
    info.load();
}

void storeCalibration(std::initializer_list<std::string> assignments)
{
    BoardInfo info;
    info.load();
    // ASSERT_TRUE leaves only this function: a refused assignment skips the rest, but the calling
    // test goes on.
    for (const std::string& assignment : assignments)
        ASSERT_TRUE(info.assign(assignment)) << assignment;
}

std::string storedText(const std::string& field)
{
    BoardInfo info;
    info.load();
    std::string text;
    EXPECT_TRUE(info.getString(field, text)) << field;
    return text;
}

uint32_t storedNumber(const std::string& field)
{
    BoardInfo info;
    info.load();
    uint32_t value = 0;
    EXPECT_TRUE(info.getInt(field, value)) << field;
    return value;
}

SensorSim::SensorSim()
    : m_simulator(root())
{
}

std::string SensorSim::request(const std::string& text)
{
    const std::string answer = m_simulator.request(text);
    EXPECT_EQ(answer.rfind("ok", 0), 0u) << text << " -> " << answer;
    return answer;
}

long long SensorSim::number(const std::string& text)
{
    const std::string answer = request(text);
    // Skips the two letters "ok"; strtoll passes over the blank itself.
    return std::strtoll(answer.c_str() + 2, nullptr, 10);
}

} // namespace sensortest
