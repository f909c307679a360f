// Lens tables: the id of the camera's lens tables, then the tables themselves, stepped once per
// periodic step and fed by the received messages. Only one transfer runs at a time (the
// transfer kind); the machine counts its own request time-outs in steps.

#include "UnifiedProtocol.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

using namespace protocolaccess;
using namespace unifiedbytes;

namespace {

// Lens tables.
constexpr unsigned lensTableIdRequest = 0x300;
constexpr unsigned lensTablesRequest = 0x310;
constexpr int lensTableSteps = 8;
constexpr int lensTablePause = 10;
constexpr int missingScalePause = 10;
// Failed loads started over before the tables are left as they are until the lens changes.
constexpr int lensTableRounds = 3;
constexpr int wantedTables = 0x008F;

enum LensTableState : int {
    TablesIdle = 0,
    TablesIdRequested = 1,
    TablesRequest = 2,
    TablesComing = 3,
    TablesParse = 4,
    TablesCurrent = 5,
    TablesUnchanged = 6,
    TablesFailed = 7,
};

} // namespace

// ---- Lens tables ---------------------------------------------------------------------------

void UnifiedProtocol::receiveLensTableId(std::span<const uint8_t> data)
{
    if (m_lensTableState != TablesIdRequested)
        return;
    const uint32_t id = be32(data, 0);
    if (id != m_lensTableId || m_reloadForced) {
        m_lensTableId = id;
        m_availableTables = be16(data, 4);
        m_reloadForced = false;
        m_access.clearLensData();
        m_lensTableState = TablesRequest;
    } else {
        m_lensTableState = TablesUnchanged;
    }
    m_lensTableTimer = 0;
}

void UnifiedProtocol::receiveLensTableChunk(std::span<const uint8_t> data)
{
    if (m_link.kind() != TransferKind::LensTables)
        return;
    std::vector<uint8_t>& buffer = m_radio.lensTableBuffer();
    buffer.insert(buffer.end(), data.begin(), data.end());
    m_link.setPeerBusy(1);
    m_lensTableState = TablesComing;
    // The request is answered: its time-out no longer runs.
    m_lensTableTimer = 0;
}

void UnifiedProtocol::resetLensEditing()
{
    m_reloadForced = true;
    m_lensTableState = TablesIdle;
    m_lensTableTimer = 0;
    if (m_link.kind() == TransferKind::LensTables)
        m_link.setKind(TransferKind::None);
}

void UnifiedProtocol::lensTableStep()
{
    if (m_lensTableState == TablesFailed) {
        if (m_lensTablePause > 0) {
            --m_lensTablePause;
            return;
        }
        if (m_link.peerBusy() || m_link.kind() != TransferKind::None)
            return;
        if (++m_lensTableRounds >= lensTableRounds) {
            LOG(LogAll, "Lens tables not loaded after %d tries", m_lensTableRounds);
            giveUpLensTables();
            return;
        }
        m_link.setKind(TransferKind::LensTables);
        m_reloadForced = true;
        m_lensTableRetries = TransferLink::requestRetries;
        // Without an id there are no tables to ask for: the id is asked for again.
        m_lensTableState = m_availableTables != 0 ? TablesRequest : TablesIdRequested;
        return;
    }
    if (!m_link.freeFor(TransferKind::LensTables) || m_link.itemPending())
        return;
    // Only a request waits for its answer.
    const bool requesting = m_lensTableState == TablesIdRequested || m_lensTableState == TablesRequest;
    if (requesting && m_lensTableTimer > 0) {
        if (--m_lensTableTimer > 0)
            return;
        if (--m_lensTableRetries <= 0) {
            LOG(LogAll, "Lens table: request not answered");
            m_link.setKind(TransferKind::None);
            m_lensTableState = TablesFailed;
            m_lensTablePause = lensTablePause;
            return;
        }
        // Not answered yet: the state asks again.
    }
    runLensTableState();
}

void UnifiedProtocol::giveUpLensTables()
{
    m_link.setKind(TransferKind::None);
    // Current as they are: a new lens (its change flag) starts over from the id.
    m_notedLensChange = m_lensChangeFlag;
    m_lensTableState = TablesCurrent;
    m_lensTableTimer = 0;
}

void UnifiedProtocol::runLensTableState()
{
    switch (m_lensTableState) {
    case TablesIdle: {
        m_lensTableRounds = 0;
        m_tablesDone = false;
        m_lensTableId = 0;
        m_availableTables = 0;
        m_wantedTables = 0;
        m_lensTableTimer = 0;
        const gen::LensType type = m_access.camera().CamLensType;
        if (type == gen::LensType::Invalid || type == gen::LensType::Unknown) {
            if (m_cameraLensDataFlag != 1)
                return;
        }
        if (type == gen::LensType::ENG || type == gen::LensType::Canon)
            m_access.clearLensData();
        if (type == gen::LensType::NoLens || type == gen::LensType::ENG || type == gen::LensType::Canon) {
            setRequestFlag(3, true);
            setRequestFlag(4, true);
        }
        m_lensTableState = TablesIdRequested;
        m_lensTableRetries = TransferLink::requestRetries;
        if (m_link.peerBusy())
            return;
        [[fallthrough]];
    }
    case TablesIdRequested:
        if (m_link.peerBusy())
            return;
        m_link.setKind(TransferKind::LensTables);
        queueItem(lensTableIdRequest, {});
        m_lensTableTimer = lensTableSteps;
        m_wantedTables = wantedTables;
        if (m_positionMask == 0x7FFF) {
            setRequestFlag(3, true);
            setRequestFlag(4, true);
        }
        setRequestFlag(5, true);
        m_link.setPeerBusy(1);
        LOG(LogAll, "Lens table ID requested");
        return;
    case TablesRequest: {
        m_notedLensChange = m_lensChangeFlag;
        m_lensTablePause = lensTablePause;
        if (m_availableTables == 0 || m_wantedTables == 0) {
            m_lensTableState = TablesCurrent;
            m_lensTableTimer = 0;
            return;
        }
        const int reduced = m_availableTables & m_wantedTables;
        m_wantedTables = reduced;
        m_radio.lensTableBuffer().clear();
        const uint8_t mask[] = { uint8_t(reduced >> 8), uint8_t(reduced) };
        queueItem(lensTablesRequest, mask);
        m_lensTableTimer = lensTableSteps;
        LOG(LogAll, "Lens tables requested: %04X & %04X -> %04X", unsigned(m_availableTables), unsigned(reduced),
            unsigned(m_availableTables & reduced));
        return;
    }
    case TablesComing:
        if (!m_link.peerBusy())
            m_lensTableState = TablesParse;
        return;
    case TablesParse: {
        const int wanted = m_wantedTables;
        if (m_radio.analyseLensTables(m_wantedTables)) {
            // A table the camera names but does not send is asked for again only while the
            // tries last (an answer that brought none of the wanted ones is one), then the
            // tables that came are taken: the other transfers wait while these run.
            const bool progress = m_wantedTables != wanted;
            if ((m_availableTables & m_wantedTables) && (progress || --m_lensTableRetries > 0)) {
                m_lensTableState = TablesRequest;
                return;
            }
            if (m_availableTables & m_wantedTables)
                LOG(LogAll, "Lens tables not received: %04X", unsigned(m_availableTables & m_wantedTables));
            else
                LOG(LogAll, "All requested lens tables successfully loaded");
            m_lensTableState = TablesCurrent;
            setRequestFlag(1, true);
            setRequestFlag(12, true);
        } else {
            m_link.setKind(TransferKind::None);
            m_lensTableState = TablesFailed;
            LOG(LogAll, "Lens table: no valid table received!");
        }
        return;
    }
    case TablesCurrent:
        // Set once: setting a set bit would only re-arm the resend of the request flags.
        if (!(m_requestFlags & (1u << 9)))
            setRequestFlag(9, true);
        if (m_missingScaleCountdown > 0)
            --m_missingScaleCountdown;
        else if (m_radio.checkMissingScale() != 0)
            m_missingScaleCountdown = missingScalePause;
        m_link.setKind(TransferKind::None);
        if (m_lensChangeFlag != m_notedLensChange) {
            LOG(LogAll, "New lens table available!");
            m_lensTableState = TablesIdle;
            post(int(gen::VarPreMarkedRingMeterChanged), 0, 0);
            m_lensTableId = 0;
            clearRequestBit(9);
            m_reloadForced = true;
        }
        return;
    case TablesUnchanged:
        m_access.setLensTablesActive(m_tableFlags);
        m_notedLensChange = m_lensChangeFlag;
        m_lensTableState = TablesCurrent;
        m_lensTableTimer = 0;
        return;
    default:
        m_lensTableState = TablesIdle;
        return;
    }
}
