#pragma once

// Camera settings the GUI writes into shared memory, turned into requests on the unified
// camera protocol and the lens-control protocol. Consulted only while a lens-control master
// is on the bus.

class QmtProtocol;
class UnifiedProtocol;

class Camera {
public:
    Camera(UnifiedProtocol& unified, QmtProtocol& qmt);

    // True when the event has a row here (also when nothing was sent).
    bool handleEvent(int eventId);
    // Every lens-data variable back to empty.
    void clearLensData();

private:
    UnifiedProtocol* m_unified;
    QmtProtocol* m_qmt;
};
