/*
 * Drives a kernel CAN interface: openSocket() builds and binds a raw socket for the frames, while
 * start() and the counters go through libsocketcan by interface name and need no open socket. A
 * start runs in a fixed order: close the socket, stop the interface, set the timing, start it,
 * open the socket again.
 */
#include "SocketCan.h"

#include "Log.h"

#include <cstdio>
#include <fcntl.h>
#include <libsocketcan.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every error class, so that the controller's reports reach read().
constexpr can_err_mask_t allErrorClasses = CAN_ERR_MASK;

// Sets one raw CAN option. The exception lands in openSocket()'s catch, which closes the
// descriptor.
void setOption(int socket, int option, const void* value, socklen_t size, const char* what)
{
    if (setsockopt(socket, SOL_CAN_RAW, option, value, size) < 0)
        THROW_SYSTEM_ERROR(what);
}

} // namespace

SocketCan::SocketCan(const char* name, unsigned samplePoint)
    : CanSocketBase(name)
    , m_samplePoint(samplePoint)
{
}

int SocketCan::openSocket()
{
    const int s = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (s < 0)
        THROW_SYSTEM_ERROR("Error opening can");
    try {
        ifreq request {};
        std::snprintf(request.ifr_name, IFNAMSIZ, "%s", name());
        // A missing interface is expected while the delayed open retries: quiet.
        if (ioctl(s, SIOCGIFINDEX, &request) < 0)
            THROW_SYSTEM_ERROR_QUIET("Error in retrieving index number");
        // Raw CAN sockets receive no error frames by default; without this filter the error log in
        // read() would stay empty. The options come before bind(), so they already hold for the
        // first frame received.
        setOption(s, CAN_RAW_ERR_FILTER, &allErrorClasses, sizeof allErrorClasses, "Error in setting CAN Error-Filter");
        const int off = 0;
        // With loopback off, frames sent here do not reach other CAN sockets on this machine.
        setOption(s, CAN_RAW_LOOPBACK, &off, sizeof off, "Error in setting CAN Loopback-Filter");
        setOption(s, CAN_RAW_RECV_OWN_MSGS, &off, sizeof off, "Error in setting CAN Recv-Own-Filter");
        sockaddr_can address {};
        address.can_family = AF_CAN;
        address.can_ifindex = request.ifr_ifindex;
        if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            THROW_SYSTEM_ERROR("Error binding to CAN");
        // Blocking mode is kept: the owner reads only after the loop reported the socket readable.
        const int flags = fcntl(s, F_GETFL, 0);
        if (flags < 0)
            THROW_SYSTEM_ERROR("Error in getting the socket's status flag");
        if (fcntl(s, F_SETFL, flags) < 0)
            THROW_SYSTEM_ERROR("Error in setting the socket's status flag");
    } catch (...) {
        ::close(s);
        throw;
    }
    return s;
}

void SocketCan::start(unsigned bitRate)
{
    close();
    // The kernel refuses a new bit rate while the interface is up, so the stop must come first. A
    // failure after it leaves the interface down and the socket closed.
    if (can_do_stop(name()) != 0)
        RAISE_ERROR("can stop");
    if (can_set_bitrate_samplepoint(name(), bitRate, m_samplePoint) != 0)
        RAISE_ERROR("can set bitrate / sample point");
    if (can_do_start(name()) != 0)
        RAISE_ERROR("can start");
    open();
}

void SocketCan::getBusErrorCounters(unsigned& tx, unsigned& rx)
{
    can_berr_counter counters {};
    if (can_get_berr_counter(name(), &counters) != 0)
        RAISE_ERROR("get berr");
    tx = counters.txerr;
    rx = counters.rxerr;
}
