#pragma once

// Clip lists: quantity, list information and clip lines, and sending the selected clip.
//
// One request is out at a time. It waits a few steps for its answer and is repeated until its
// retries are used up; then the transfer pauses and picks up where it stopped or starts over.
// An answer arrives as numbered packets; an incomplete one is asked for again from its first
// missing packet.

#include "ClipPackets.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class SharedMemProtocolAccess;
class SharedRadioParts;
class TransferLink;

// The numbers are those the clip-list state shows, also in the log.
enum class ClipListState : int {
    Restart = 0,
    Idle = 1,
    AskQuantity = 2,
    QuantityReceived = 3,
    AskList = 4,
    ClaimLink = 5,
    RequestAgain = 6,
    RequestClip = 7,
    RequestInit = 8,
    Packets = 9,
    Process = 10,
    SendClip = 11,
    Pause = 12,
};

class ClipListTransfer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The change counters the camera reports for clip lists 0 and 1.
    using Counters = std::array<int, 2>;

    ClipListTransfer(TransferLink& link, SharedRadioParts& radio, SharedMemProtocolAccess& access, Clock clock);

    ClipListState state() const { return m_state; }
    void step(const Counters& counters);
    // The connection is gone: the lists load afresh and no clip waits to be sent.
    void reset();

    // Message 0x470: the number of clip lists.
    void receiveCount(std::span<const uint8_t> data);
    // Messages 0x471 and 0x472 (word): one packet each.
    void receivePacket(unsigned word, std::span<const uint8_t> data);
    // The camera reported its active clip: a clip being sent that is now current is done.
    void activeClipReported();

    // The clip selected in shared memory is sent 200 ms later.
    void requestSend();
    bool sendPending() const { return m_sendPending; }
    void stepSendTimer();
    // Clip requests go on (playback ended).
    void requestNextClip() { m_state = ClipListState::RequestClip; }
    // Between clip requests, the selected clip goes out first.
    void sendSelectedClip();

private:
    // What one clip list still owes: its clip count and the next clip (from 1) to ask for.
    struct Record {
        bool present { false };
        int count { 0 };
        int retries { 0 };
        int next { 1 };
    };

    // One function per state.
    void restart();
    void watchCounters();
    void askQuantity();
    void takeQuantity();
    void askList();
    void claimLink();
    void requestAgain();
    void requestClip();
    void initRecords();
    void awaitPackets();
    void processPackets();
    void sendClip();
    void waitOutPause();

    void request(unsigned message, std::vector<uint8_t> data);
    void pause(ClipListState resumeState);
    void resume();
    void takeListInfo(const std::vector<uint8_t>& bytes);
    void takeClipLine(const std::vector<uint8_t>& bytes);
    // The record of the current list, moved on to the next one with clips left; false for none.
    bool selectRecord();
    bool countersMoved() const { return m_counters != m_savedCounters; }
    void saveCounters() { m_savedCounters = m_counters; }

    TransferLink& m_link;
    SharedRadioParts& m_radio;
    SharedMemProtocolAccess& m_access;
    Clock m_clock;
    ClipListState m_state { ClipListState::Restart };
    Counters m_counters {};
    Counters m_savedCounters {};
    int m_timer { 0 };
    int m_retries;
    int m_pause { 0 };
    ClipListState m_interrupted { ClipListState::Restart };
    // The clip being asked for has already been given its second chance after a pause.
    bool m_retriedAfterPause { false };
    // Repeated requests of the list being loaded.
    int m_againRuns { 0 };
    int m_listIndex { 0 };
    int m_missing { 0 };
    unsigned m_packetWord { 0 };
    bool m_recordsReady { false };
    int m_record { 0 };
    std::array<Record, 2> m_records {};
    bool m_sendPending { false };
    // The clip the timer took when it ran out; -1 for none.
    int m_clipToSend { -1 };
    std::chrono::steady_clock::time_point m_sendTime {};
    ClipPackets m_packets;
    unsigned m_lastMessage { 0 };
    std::vector<uint8_t> m_lastData;
};
