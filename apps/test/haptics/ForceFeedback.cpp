#include "ForceFeedback.h"

#include "HostForceFeedback.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The kernel's evdev node.
class EvdevForceFeedback final : public ForceFeedback {
public:
    explicit EvdevForceFeedback(int fd)
        : m_fd(fd)
    {
    }
    ~EvdevForceFeedback() override { ::close(m_fd); }
    EvdevForceFeedback(const EvdevForceFeedback&) = delete;
    EvdevForceFeedback& operator=(const EvdevForceFeedback&) = delete;

    bool capabilities(uint8_t (&bits)[capabilityBytes]) override
    {
        return ::ioctl(m_fd, EVIOCGBIT(EV_FF, capabilityBytes), bits) >= 0;
    }
    bool upload(ff_effect& effect) override { return ::ioctl(m_fd, EVIOCSFF, &effect) >= 0; }
    ssize_t write(const input_event& event) override { return ::write(m_fd, &event, sizeof event); }

private:
    int m_fd;
};

} // namespace

std::unique_ptr<ForceFeedback> ForceFeedback::open(const std::string& path)
{
    if (HostForceFeedback::isSimulated(path)) {
        auto device = std::make_unique<HostForceFeedback>(path);
        if (!device->isOpen())
            return nullptr;
        return device;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<EvdevForceFeedback>(fd);
}
