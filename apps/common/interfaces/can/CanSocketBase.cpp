#include "CanSocketBase.h"

#include "CanErrorFrame.h"
#include "Log.h"

#include <cstring>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

CanSocketBase::CanSocketBase(const char* name)
    : Can(name)
{
}

CanSocketBase::~CanSocketBase()
{
    close();
}

void CanSocketBase::open()
{
    if (m_socket >= 0)
        RAISE_ERROR("CAN is already open");
    m_socket = openSocket();
}

void CanSocketBase::close()
{
    if (m_socket < 0)
        return;
    ::close(m_socket);
    m_socket = -1;
}

bool CanSocketBase::openDevice()
{
    try {
        open();
        return true;
    } catch (const std::exception&) {
        return false; // logged where it was raised
    }
}

bool CanSocketBase::write(const CanWireFrame& frame)
{
    // The kernel refuses a classic frame longer than 8 bytes; the hub is spared it too.
    if (m_socket < 0 || frame.length > sizeof frame.data)
        return false;
    CanWireFrame out;
    out.id = frame.id;
    out.length = frame.length;
    std::memcpy(out.data, frame.data, sizeof out.data);
    return ::send(m_socket, &out, sizeof out, MSG_NOSIGNAL) == ssize_t(sizeof out);
}

bool CanSocketBase::read(CanWireFrame& frame)
{
    if (m_socket < 0)
        return false;
    // Room for more than one frame, so that a longer record shows as one instead of being
    // cut to a plausible frame.
    unsigned char record[2 * sizeof(CanWireFrame)];
    if (::recv(m_socket, record, sizeof record, 0) != ssize_t(sizeof(CanWireFrame)))
        return false;
    CanWireFrame in;
    std::memcpy(&in, record, sizeof in);
    if (!in.isError())
        m_errorLog.settled();
    else if (m_errorLogging)
        m_errorLog.log(in);
    frame.id = in.id;
    frame.length = in.length;
    std::memcpy(frame.data, in.data, sizeof frame.data);
    return true;
}
