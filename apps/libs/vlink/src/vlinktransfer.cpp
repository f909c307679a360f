#include "vlinktransfer.h"

#include "vlinkcmd.h"
#include "vlinkinternal.h"

#include <algorithm>
#include <cstring>

namespace {

enum TransferFrame : uint8_t {
    Start = 0,   // sender -> receiver, answered with the accept status
    Bitmap = 31, // receiver -> sender: the data frames still missing
};

// Steps of 20 ms.
constexpr uint8_t TimerLimit = 250;
constexpr uint8_t NextBlockTimeout = 102;        // receiver between big-file blocks
constexpr uint8_t BitmapFrom = 4;                // receiver: ask for missing frames from here
constexpr uint8_t ReceiverGivesUp = 18;
constexpr uint8_t StartResends = 14;             // sender waiting for the accept
constexpr uint8_t BitmapWait = 28;               // sender waiting for the bitmap
constexpr uint8_t BitmapWaitWithoutId = 10;
constexpr uint8_t BlockRestarts = 5;

struct Engine {
    uint8_t state { VLinkTransferIdle };
    uint8_t timer { 0 };
    uint8_t retries { 0 };
    uint8_t partner { VLinkNoAddress };
    uint32_t id { 0 };
    uint8_t length { 0 };
    uint32_t missing { 0 };
    uint8_t block[VLinkBlockSize] {};
};

struct BigFile {
    bool sending { false };
    const uint8_t* data { nullptr };  // sender: the host's file
    uint8_t* buffer { nullptr };      // receiver: the host's buffer
    uint32_t blocks { 0 };
    uint32_t remainder { 0 };
    uint32_t done { 0 };
    uint32_t size { 0 };
    uint32_t baseId { 0 };
    uint8_t destination { VLinkNoAddress };

    bool running() const { return data || buffer; }
};

struct TransferState {
    bool hasHooks { false };
    VLinkTransferHooks hooks;
    Engine engine;
    BigFile big;
};

TransferState transfer;



bool hooksReady() { return transfer.hasHooks && transfer.hooks.progress && transfer.hooks.blockReceived; }

uint16_t contentOf(uint32_t id) { return uint16_t(id >> 16); }
uint16_t blockOf(uint32_t id) { return uint16_t(id); }
int framesOf(uint8_t length) { return (length + 7) / 8; }

void setState(uint8_t state)
{
    transfer.engine.state = state;
    vlinkState.transferBusy = state != VLinkTransferIdle;
}

uint16_t serialOf(uint8_t address)
{
    const Knot* knot = vlink_find_knot(address);
    return knot ? knot->serial : 0;
}

void sendStart()
{
    const Engine& e = transfer.engine;
    uint8_t data[5] { e.length };
    vlink_put32(data + 1, e.id);
    vlink_send(VLinkTransfer, Start, e.partner, data, sizeof data, true);
}

void sendDataFrame(int n)
{
    const Engine& e = transfer.engine;
    vlink_send(VLinkTransfer, uint8_t(n), e.partner, e.block + (n - 1) * 8, 8, false);
}

void sendBitmap(uint8_t destination, uint32_t missing)
{
    uint8_t data[4];
    vlink_put32(data, missing);
    vlink_send(VLinkTransfer, Bitmap, destination, data, sizeof data, false);
}

void report(uint8_t code)
{
    if (transfer.hooks.progress)
        transfer.hooks.progress(contentOf(transfer.engine.id), code, transfer.engine.id);
}

void forgetBigFile() { transfer.big = BigFile {}; }

void transferResult(uint8_t code);

// The next numbered block of the big file being sent, or the end of the file.
void sendNextBlock()
{
    BigFile& big = transfer.big;
    report(VLinkTransferProgress);
    if (big.done >= big.blocks) {
        forgetBigFile();
        setState(VLinkTransferIdle);
        report(VLinkTransferSent);
        return;
    }
    const uint32_t k = big.done;
    const bool last = k + 1 == big.blocks;
    const uint8_t length = uint8_t(last && big.remainder ? big.remainder : VLinkBlockSize);
    const uint8_t status = vlink_transfer_start(big.baseId + k, big.data + size_t(k) * VLinkBlockSize, big.destination, length);
    if (status != VLinkStarted) {
        forgetBigFile();
        setState(VLinkTransferIdle);
        report(status);
        return;
    }
    ++big.done;
}

// Results while the transfer id names a big-file block.
void bigFileResult(uint8_t code)
{
    switch (code) {
    case VLinkTransferSent:
        if (transfer.big.sending) {
            sendNextBlock();
            return;
        }
        break;
    case VLinkTransferRefusedBusy:
    case VLinkBadSubkind:
    case VLinkBusy:
    case VLinkTransferPartnerRemoved:
        forgetBigFile();
        setState(VLinkTransferIdle);
        break;
    default:
        break;
    }
    report(code);
}

void transferResult(uint8_t code)
{
    if (code == VLinkTransferRefusedBusy) {
        vlink_log("Transfer aborted, destination busy\r\n");
        vlink_cmd_complete_started(VLinkBusy);  // retried by the busy retry
    } else if (code == VLinkBusy) {
        vlink_log("Transfer aborted, communication timeout\r\n");
    }
    if (blockOf(transfer.engine.id) != 0)
        bigFileResult(code);
    else
        report(code);
}

// A whole block of a big file has come in (the engine stands between blocks).
void receiveBigFileBlock()
{
    Engine& e = transfer.engine;
    BigFile& big = transfer.big;
    const uint16_t number = blockOf(e.id);
    if (number == VLinkBigFileHeader) {
        const uint32_t blocks = uint32_t(e.block[0] | e.block[1] << 8);
        const uint32_t size = vlink_get32(e.block + 2);
        forgetBigFile();
        // The host sizes its buffer by the file size: a header whose block count does not fit
        // it would make later blocks write past the buffer.
        if (e.length != 6 || size > VLinkBigFileMaxSize || blocks != (size + VLinkBlockSize - 1) / VLinkBlockSize) {
            setState(VLinkTransferIdle);
            return;
        }
        uint8_t* buffer = transfer.hooks.bigFileBuffer ? transfer.hooks.bigFileBuffer(contentOf(e.id), size) : nullptr;
        if (!buffer || blocks == 0) {
            setState(VLinkTransferIdle);
            return;
        }
        big.buffer = buffer;
        big.blocks = blocks;
        big.size = size;
        big.baseId = e.id & 0xFFFF0000u;
        big.destination = e.partner;
        return;
    }
    if (!big.buffer) {
        setState(VLinkTransferIdle);
        return;
    }
    if (number != big.done + 1)
        return;  // out of order: wait for the right one
    ++big.done;
    vlink_log("vlink big transfer %x done\r\n", e.id);
    report(VLinkTransferProgress);
    const uint32_t offset = uint32_t(number - 1) * VLinkBlockSize;
    std::memcpy(big.buffer + offset, e.block, std::min<uint32_t>(e.length, big.size - offset));
    if (big.done < big.blocks)
        return;
    const BigFile file = big;
    forgetBigFile();
    setState(VLinkTransferIdle);
    report(VLinkTransferReceived);
    if (transfer.hooks.bigFileReceived)
        transfer.hooks.bigFileReceived(contentOf(e.id), file.size, file.buffer, file.destination);
}

void blockComplete()
{
    Engine& e = transfer.engine;
    sendBitmap(e.partner, 0);
    if (blockOf(e.id) == 0) {
        setState(VLinkTransferIdle);
        report(VLinkTransferReceived);
        transfer.hooks.blockReceived(contentOf(e.id), e.length, e.block, e.partner);
        return;
    }
    setState(VLinkTransferBetweenBlocks);
    e.timer = 0;
    receiveBigFileBlock();
}

uint8_t receiveStart(const VLinkFrame& frame)
{
    Engine& e = transfer.engine;
    if (frame.length < 5)
        return VLinkBadLength;
    const uint8_t length = frame.data[0];
    const uint32_t id = vlink_get32(frame.data + 1);
    if (e.state == VLinkTransferIdle || e.state == VLinkTransferBetweenBlocks) {
        if (length == 0 || length > VLinkBlockSize)
            return VLinkBadLength;
        const uint16_t number = blockOf(id);
        if (number != 0 && number != VLinkBigFileHeader && !transfer.big.buffer) {
            vlink_log("missing bigfile init\r\n");
            return VLinkTransferBigFileNotPrepared;
        }
        setState(VLinkTransferReceiving);
        e.timer = 0;
        e.id = id;
        e.length = length;
        e.partner = frame.source;
        e.missing = (1u << framesOf(length)) - 1;
        std::fill(std::begin(e.block), std::end(e.block), 0);
        report(VLinkTransferReceptionStarted);
        return VLinkTransferAccept;
    }
    if (e.state == VLinkTransferReceiving) {
        if (frame.source == e.partner)
            return id == e.id ? uint8_t(VLinkTransferAccept) : uint8_t(VLinkSenderUnknown);
        vlink_log("vlink transfer busy, wrong bSrcAddr: transfer: %x dest %d\r\n", id, serialOf(frame.source));
        return VLinkBusy;
    }
    vlink_log("vlink transfer busy, wrong bVLFileState: transfer: %x dest %d\r\n", id, serialOf(frame.source));
    return VLinkBusy;
}

uint8_t receiveAccept(const VLinkFrame& frame)
{
    Engine& e = transfer.engine;
    if (e.state != VLinkTransferAwaitAccept || frame.source != e.partner || frame.length < 1)
        return VLinkHandledNoAnswer;
    switch (frame.data[0]) {
    case VLinkTransferAccept:
        vlink_cmd_complete_started(VLinkDone);
        for (int n = 1; n <= framesOf(e.length); ++n)
            sendDataFrame(n);
        setState(VLinkTransferAwaitBitmap);
        e.timer = 0;
        break;
    case VLinkTransferBigFileNotPrepared:
        setState(VLinkTransferIdle);
        transferResult(VLinkTransferPartnerRemoved);
        break;
    case VLinkBusy:
        setState(VLinkTransferIdle);
        transferResult(VLinkTransferRefusedBusy);
        break;
    default:
        setState(VLinkTransferIdle);
        transferResult(VLinkBadSubkind);
        break;
    }
    return VLinkHandledNoAnswer;
}

uint8_t receiveBitmap(const VLinkFrame& frame)
{
    Engine& e = transfer.engine;
    const bool sending = e.state == VLinkTransferAwaitAccept || e.state == VLinkTransferAwaitBitmap;
    if (!sending || frame.source != e.partner || frame.length < 4)
        return VLinkHandledNoAnswer;
    const uint32_t missing = vlink_get32(frame.data);
    if (missing) {
        for (int n = 1; n <= framesOf(e.length); ++n) {
            if (missing & (1u << (n - 1)))
                sendDataFrame(n);
        }
        e.timer = 0;
        setState(VLinkTransferAwaitBitmap);
    } else if (e.state == VLinkTransferAwaitBitmap) {
        setState(blockOf(e.id) != 0 ? VLinkTransferBetweenBlocks : VLinkTransferIdle);
        vlink_log("Send done\r\n");
        transferResult(VLinkTransferSent);
    }
    return VLinkHandledNoAnswer;
}

uint8_t receiveData(const VLinkFrame& frame)
{
    Engine& e = transfer.engine;
    if (e.state != VLinkTransferReceiving)
        return VLinkTransferRefusedBusy;
    if (frame.source != e.partner)
        return VLinkNotForMe;
    const int n = frame.subkind;
    if (n < 1 || n > VLinkBlockFrames)
        return VLinkBadSubkind;
    std::copy(frame.data, frame.data + 8, e.block + (n - 1) * 8);
    e.missing &= ~(1u << (n - 1));
    e.timer = 0;
    if (e.missing == 0)
        blockComplete();
    return VLinkDone;
}

} // namespace

void vlink_set_transfer_hooks(const VLinkTransferHooks& hooks)
{
    transfer = TransferState {};
    transfer.hooks = hooks;
    transfer.hasHooks = true;
    setState(VLinkTransferIdle);
    vlinkState.startTransfer = vlink_transfer_start;
}

uint8_t vlink_transfer_start(uint32_t id, const uint8_t* data, uint8_t destination, uint8_t length)
{
    Engine& e = transfer.engine;
    if (!hooksReady())
        return VLinkTransferHooksMissing;
    if (length == 0 || length > VLinkBlockSize || !data)
        return VLinkBadLength;
    if (e.state > VLinkTransferBetweenBlocks)
        return VLinkBusy;
    std::fill(std::begin(e.block), std::end(e.block), 0);
    std::copy(data, data + length, e.block);
    e.length = length;
    e.id = id;
    e.partner = destination;
    e.timer = 0;
    e.retries = 0;
    setState(VLinkTransferAwaitAccept);
    sendStart();
    vlink_log("start transfer: %x\r\n", id);
    return VLinkStarted;
}

uint8_t vlink_transfer_start_cmd(uint16_t content, const uint8_t* data, uint8_t destination, uint8_t length)
{
    return vlink_transfer_start(uint32_t(content) << 16, data, destination, length);
}

uint8_t vlink_bigfile_start(uint16_t file, const uint8_t* data, uint8_t destination, uint32_t size)
{
    if (size > VLinkBigFileMaxSize)
        return VLinkBadLength;
    if (transfer.big.running())
        return VLinkBusy;
    const uint32_t blocks = (size + VLinkBlockSize - 1) / VLinkBlockSize;
    const uint8_t header[6] = { uint8_t(blocks), uint8_t(blocks >> 8), uint8_t(size), uint8_t(size >> 8),
        uint8_t(size >> 16), uint8_t(size >> 24) };
    const uint32_t fileId = uint32_t(file) << 16;
    const uint8_t status = vlink_transfer_start(fileId | VLinkBigFileHeader, header, destination, sizeof header);
    if (status != VLinkStarted)
        return status;
    BigFile& big = transfer.big;
    big.sending = true;
    big.data = data;
    big.blocks = blocks;
    big.remainder = size % VLinkBlockSize;
    big.done = 0;
    big.size = size;
    big.baseId = fileId | 1;
    big.destination = destination;
    return status;
}

int vlink_bigfile_progress()
{
    const BigFile& big = transfer.big;
    return big.blocks ? int(big.done * 100 / big.blocks) : 0;
}

int vlink_transfer_busy() { return transfer.engine.state != VLinkTransferIdle; }

uint8_t vlink_transfer_state() { return transfer.engine.state; }

void vlink_transfer_refuse(uint8_t address)
{
    vlink_respond(VLinkTransfer, Start, address, VLinkTransferBigFileNotPrepared);
    sendBitmap(address, 0);
}

int vlink_transfer_step()
{
    Engine& e = transfer.engine;
    switch (e.state) {
    case VLinkTransferIdle:
        e.retries = 0;
        break;
    case VLinkTransferBetweenBlocks:
        if (e.timer >= NextBlockTimeout) {
            setState(VLinkTransferIdle);
            transferResult(VLinkBusy);
        }
        break;
    case VLinkTransferReceiving:
        if (e.timer >= ReceiverGivesUp)
            setState(VLinkTransferIdle);  // the sender is gone; it reports its own result
        else if (e.timer >= BitmapFrom)
            sendBitmap(e.partner, e.missing);
        break;
    case VLinkTransferAwaitAccept:
        if (e.timer >= 1)
            sendStart();
        if (e.timer >= StartResends) {
            setState(VLinkTransferIdle);
            transferResult(VLinkBusy);
        }
        break;
    case VLinkTransferAwaitBitmap:
        if (e.timer > (e.id == 0 ? BitmapWaitWithoutId : BitmapWait)) {
            if (++e.retries > BlockRestarts) {
                setState(VLinkTransferIdle);
                transferResult(VLinkBusy);
            } else {
                e.timer = 0;
                sendStart();
                setState(VLinkTransferAwaitAccept);
            }
        }
        break;
    default:
        break;
    }
    if (e.timer < TimerLimit)
        ++e.timer;
    return e.state != VLinkTransferIdle;
}

uint8_t vlink_transfer_receive(VLinkFrame& frame)
{
    if (!hooksReady())
        return VLinkNotSupported;
    if (frame.subkind == Start)
        return frame.response ? receiveAccept(frame) : receiveStart(frame);
    if (frame.subkind == Bitmap)
        return receiveBitmap(frame);
    return receiveData(frame);
}

void vlink_transfer_partner_removed(uint8_t address)
{
    Engine& e = transfer.engine;
    if (e.state == VLinkTransferIdle || e.partner != address)
        return;
    setState(VLinkTransferIdle);
    transferResult(VLinkTransferPartnerRemoved);
}
