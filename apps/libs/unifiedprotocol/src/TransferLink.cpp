/*
 * Keeps the one pending item of a camera link and its busy flag. A new item replaces a pending
 * one, so a caller that must not lose it checks itemPending() first. step() counts the busy steps
 * and finally overrules the flag.
 */
#include "TransferLink.h"

#include "Log.h"

#include <utility>

void TransferLink::queueItem(unsigned message, std::span<const uint8_t> data)
{
    if (data.size() > 31) {
        LOG(Warn, "Item %03X of %zu bytes does not fit its header", message, data.size());
        return;
    }
    // Message 0x305 with 4 data bytes gives 0x60A0 | 4 = 0x60A4, sent high byte first.
    const unsigned header = messageWord(message) | unsigned(data.size());
    m_item.assign({ uint8_t(header >> 8), uint8_t(header) });
    m_item.insert(m_item.end(), data.begin(), data.end());
    m_itemPending = true;
}

void TransferLink::setItem(std::vector<uint8_t> item)
{
    m_item = std::move(item);
    m_itemPending = !m_item.empty();
}

void TransferLink::itemSent()
{
    m_item.clear();
    m_itemPending = false;
}

void TransferLink::reportPeerBusy(bool busy)
{
    if (!busy) {
        m_busyIgnored = false;
        LOG_REPEATED_SETTLED(m_busyFailures);
    }
    // While m_busyIgnored is set, further busy reports leave the flag at 0; setPeerBusy() is not
    // held back by it.
    m_peerBusy = busy && !m_busyIgnored ? 1 : 0;
}

void TransferLink::step()
{
    if (!m_peerBusy) {
        m_busySteps = 0;
        return;
    }
    if (++m_busySteps < busyLimit)
        return;
    LOG_REPEATED(m_busyFailures, Warn, "Camera side busy for %d steps: taken as not busy until it says so", m_busySteps);
    m_peerBusy = 0;
    m_busySteps = 0;
    m_busyIgnored = true;
}
