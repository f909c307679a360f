#pragma once

// Camera settings the GUI writes into shared memory, turned into requests on the unified
// camera protocol and the lens-control protocol. Consulted only while a lens-control master
// is on the bus. A request variable (toggle, "pressed" flag) is set back once it is taken, so
// the requester sees it taken; custom values and list selections exclude each other.

#include "LensState.h"

#include "gen/BlockSet.h"

#include <cstdint>

class QmtProtocol;
class UnifiedProtocol;

class Camera {
public:
    // The settings are read from, and the requests set back in, the program's blocks.
    Camera(const gen::BlockSet& blocks, UnifiedProtocol& unified, QmtProtocol& qmt);

    // True when the event has a row here (also when nothing was sent).
    bool handleEvent(int eventId);
    // Every lens-data variable back to empty.
    void clearLensData();

private:
    struct Row;
    static const Row rows[];

    void premarkedRing(uint32_t id);
    void focusTracking(uint32_t id);
    void recordButton(uint32_t id);
    void lensFileRequest(uint32_t id);
    void playbackMode(uint32_t id);
    void displayUnit(uint32_t id);
    void speedSelected(uint32_t id);
    void customSpeed(uint32_t id);
    void shutterSelected(uint32_t id);
    void customShutter(uint32_t id);
    void ndFilterSelected(uint32_t id);
    void userSetupSelected(uint32_t id);
    void whiteBalanceSelected(uint32_t id);
    void customWhiteBalance(uint32_t id);
    void exposureIndexSelected(uint32_t id);
    void exposureTimeSelected(uint32_t id);
    void customExposureTime(uint32_t id);
    void sdiToggle(uint32_t id);
    void sdiStatusInfo(uint32_t id);
    void userButton(uint32_t id);
    void highSpeedMode(uint32_t id);
    void sendClip(uint32_t id);
    void clipPlaybackSpeed(uint32_t id);
    void clipPlay(uint32_t id);
    void clipSelect(uint32_t id);
    void clipListPlaybackStop(uint32_t id);
    void clearLens(uint32_t id);

    const gen::BlockSet& m_blocks;
    Calculations::LensState m_calculations;
    UnifiedProtocol* m_unified;
    QmtProtocol* m_qmt;
};
