#pragma once

// What the transfers of one camera link share: only one runs at a time (its kind), a request
// waits while the camera side reports itself busy, and every request is the one item of the
// next send sequence.

#include "RepeatedFailure.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The numbers are those the link's state shows.
enum class TransferKind : int { None = 0, LensTables = 1, CameraLists = 2, ClipLists = 3, Container = 4 };

class TransferLink {
public:
    explicit TransferLink(bool can, RepeatedFailure::Clock clock = {})
        : m_busyFailures(std::move(clock))
        , m_can(can)
    {
    }

    // Tries of a request that goes unanswered.
    static constexpr int requestRetries = 6;

    // The word of a message number as item headers and received frames carry it.
    static constexpr unsigned messageWord(unsigned message) { return (message & 0x7FF) << 5; }

    TransferKind kind() const { return m_kind; }
    void setKind(TransferKind kind) { m_kind = kind; }
    // No transfer runs, or one of this kind: a transfer of this kind may go on.
    bool freeFor(TransferKind kind) const { return m_kind == TransferKind::None || m_kind == kind; }

    // Set by the camera side's status and by every request that waits for its answer.
    uint8_t peerBusy() const { return m_peerBusy; }
    void setPeerBusy(uint8_t busy)
    {
        m_peerBusy = busy;
        m_busySteps = 0;
    }
    // The camera side's status: busy or not. A busy that outlasts busyLimit steps of the
    // transfers is not believed again until the camera side reports it is not busy: a camera
    // that stays busy after a transfer was cut holds the other transfers no longer.
    void reportPeerBusy(bool busy);
    static constexpr int busyLimit = 150;
    // One step of the transfers.
    void step();

    // One item: two-byte header (n << 5) | length, then the data; more than 31 data bytes do
    // not fit the header and are refused.
    void queueItem(unsigned message, std::span<const uint8_t> data);
    // An item built whole, header included; an empty one is no item.
    void setItem(std::vector<uint8_t> item);
    bool itemPending() const { return m_itemPending; }
    // The pending item, for the send sequence, which then empties it with itemSent.
    std::vector<uint8_t>& item() { return m_item; }
    void itemSent();

    // On CAN an item goes out as one frame.
    bool onCan() const { return m_can; }

private:
    std::vector<uint8_t> m_item;
    TransferKind m_kind { TransferKind::None };
    uint8_t m_peerBusy { 0 };
    int m_busySteps { 0 };
    bool m_busyIgnored { false };
    // A camera side that goes busy again each time it was taken as not busy.
    RepeatedFailure m_busyFailures;
    bool m_itemPending { false };
    bool m_can;
};
