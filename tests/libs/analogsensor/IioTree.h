#pragma once

// The host form of the IIO devices (see hostiioport.h) written under the test root: the
// board's ADC "2198000.adc" with eight voltage channels, a channel of no known type, a
// software trigger "sysfstrig0", and the FIFO that carries the ADC's buffered capture.

#include <cstdint>
#include <string>
#include <vector>

namespace iiotree {

constexpr const char* adcName = "2198000.adc";
constexpr int adcChannels = 8;

std::string devices();
std::string adcFolder();

// A fresh tree with the ADC and the trigger.
void build();
// Nothing under /sys/bus/iio at all, or an empty devices folder.
void removeAll();
void buildEmpty();
// No trigger folder on the ADC.
void removeTriggerFolder();

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
void setRaw(int channel, const std::string& text);

// Scans of 16-bit little-endian samples written to the capture FIFO in one write.
void capture(const std::vector<std::vector<uint16_t>>& scans);

} // namespace iiotree
