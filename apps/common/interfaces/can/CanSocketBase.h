#pragma once

// What the kernel's CAN socket and the host hub's socket have in common: one descriptor that
// carries one 16-byte struct can_frame per record. The derived class only creates and
// connects the descriptor and drives the interface itself.

#include "Can.h"
#include "CanErrorFrame.h"

class CanSocketBase : public Can {
public:
    explicit CanSocketBase(const char* name);
    ~CanSocketBase() override;

    // Raises "CAN is already open" when open (the socket stays open).
    void open() final;
    void close() final;
    bool write(const CanWireFrame& frame) final;
    bool read(CanWireFrame& frame) final;
    int fd() const final { return m_socket; }
    void setErrorLogging(bool on) final { m_errorLogging = on; }

    const char* name() const { return device().c_str(); }

protected:
    // A ready descriptor; throws (logged) on failure, leaving nothing open.
    virtual int openSocket() = 0;
    // Any exception of open() is a failed attempt.
    bool openDevice() final;

private:
    int m_socket { -1 };
    bool m_errorLogging { false };
    CanErrorLog m_errorLog;
};
