#pragma once

// Block transfer (message kind 7): one block of up to 240 bytes between two knots, started with
// a handshake, carried in up to 30 data frames of 8 bytes and completed through a bitmap of the
// frames still missing; a big file goes out as a header block and numbered blocks. One transfer
// runs at a time, in either direction. The host calls vlink_transfer_step every 20 ms.

#include "vlinkframe.h"

#include <cstdint>
#include <functional>

constexpr int VLinkBlockSize = 240;
constexpr int VLinkBlockFrames = 30;
constexpr uint32_t VLinkBigFileMaxBlocks = 65533;
constexpr uint32_t VLinkBigFileMaxSize = VLinkBigFileMaxBlocks * VLinkBlockSize;
// Low half of the transfer id: 0 a single block, this the big file's header, else its block number.
constexpr uint16_t VLinkBigFileHeader = 0xFFFF;

// Engine states.
enum VLinkTransferState : uint8_t {
    VLinkTransferIdle = 0,
    VLinkTransferBetweenBlocks = 1,
    VLinkTransferReceiving = 16,
    VLinkTransferAwaitAccept = 32,
    VLinkTransferAwaitBitmap = 33,
};

struct VLinkTransferHooks {
    // Progress and final results: content id (upper half of the transfer id), code, transfer id.
    std::function<void(uint16_t content, uint8_t code, uint32_t id)> progress;
    std::function<void(uint16_t content, uint8_t length, const uint8_t* data, uint8_t partner)> blockReceived;
    // A big file is announced: the host hands back a buffer of size bytes, or null to refuse it.
    std::function<uint8_t*(uint16_t file, uint32_t size)> bigFileBuffer;
    std::function<void(uint16_t file, uint32_t size, uint8_t* buffer, uint8_t partner)> bigFileReceived;
};

// Registers the hooks (progress and blockReceived are needed) and sets the engine idle.
void vlink_set_transfer_hooks(const VLinkTransferHooks& hooks);

// 10 started; 3 hooks missing; 4 length not 1..240; 226 the engine is busy. The data is copied.
uint8_t vlink_transfer_start(uint32_t id, const uint8_t* data, uint8_t destination, uint8_t length);
uint8_t vlink_transfer_start_cmd(uint16_t content, const uint8_t* data, uint8_t destination, uint8_t length);
// 4 above VLinkBigFileMaxSize; 226 while a big file runs; else the result of starting its header.
// The data must stay valid until the final result.
uint8_t vlink_bigfile_start(uint16_t file, const uint8_t* data, uint8_t destination, uint32_t size);
int vlink_bigfile_progress();  // percent of the blocks done

int vlink_transfer_busy();
uint8_t vlink_transfer_state();
// Refuses a transfer that the unit is not prepared for.
void vlink_transfer_refuse(uint8_t address);

// The 20 ms step; 1 while a transfer is in progress.
int vlink_transfer_step();

// The kind-7 handler of the dispatcher (frames addressed to the unit only).
uint8_t vlink_transfer_receive(VLinkFrame& frame);

// The partner of a running transfer left the bus: it ends with 228.
void vlink_transfer_partner_removed(uint8_t address);
