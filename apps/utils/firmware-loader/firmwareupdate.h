#pragma once

// The update of the radio module through its bootloader on the serial line: requests
// 23 C1 n 00 <n bytes> checksum, replies 3A C2 m ? <m bytes> checksum (every frame sums to 0).
// The module is identified, taken from its main program into the bootloader when the versions
// differ (or always, forced), erased and written in blocks of 128 bytes, each acknowledged,
// and started again.

#include "firmwarefile.h"

#include "gen/BlockSet.h"

#include <cstdint>
#include <string>

class Telx;

// Prints every frame on standard output (option -v).
extern bool bootloaderTrace;

// One request frame of the buffer's first n bytes.
void sendBootloaderFrame(Telx& telx, const uint8_t* buffer, int n);

// Takes the module's lines, restarts the module and writes the file's image into it unless
// it runs that version already and force is not set. Throws on any failure, after giving
// every line and the port back.
void runFirmwareUpdate(const gen::BlockSet& blocks, const RadioFirmwareFile& file, const std::string& device,
                       bool force);
