#pragma once

// The CAN interface of the CAN manager. The owner waits for it through its DelayedOpen side,
// starts it at a bit rate, registers fd() with its EventPoll and reads one frame per
// readable event. Errors of open and start are exceptions (logged first); read and write
// report failure by their result only.

#include "CanWireFrame.h"
#include "DelayedOpen.h"

#include <memory>

class Can : public DelayedOpen {
public:
    using DelayedOpen::DelayedOpen;
    ~Can() override = default;

    virtual void open() = 0;
    // Never throws; a closed interface stays closed.
    virtual void close() = 0;
    // True when the whole frame went out.
    virtual bool write(const CanWireFrame& frame) = 0;
    // True when a whole frame came in; error frames are returned like any other.
    virtual bool read(CanWireFrame& frame) = 0;
    // -1 while closed.
    virtual int fd() const = 0;
    // Stops the interface, sets the bit rate and sample point, starts it and reopens.
    virtual void start(unsigned bitRate) = 0;
    // The controller's transmit and receive error counters; raises "get berr" when unreadable.
    virtual void getBusErrorCounters(unsigned& tx, unsigned& rx) = 0;
    // Switches the logging of received error frames; off at construction.
    virtual void setErrorLogging(bool on) = 0;
};

// The interface `name` with the sample point in tenths of a percent (800 is 80.0 %). Under a
// root, a unix socket at <root>/var/volatile/can/<name> (a can-hub) selects the host stand-in;
// otherwise it is the kernel's SocketCAN interface. Nothing is opened yet.
std::unique_ptr<Can> makeCan(const char* name, unsigned samplePoint);
