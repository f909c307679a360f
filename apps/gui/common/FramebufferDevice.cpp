#include "FramebufferDevice.h"

#include "Host.h"
#include "Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

FramebufferDevice::FramebufferDevice(std::string path, int bufferCount)
    : m_path(std::move(path))
    , m_bufferCount(bufferCount)
{
}

FramebufferDevice::FramebufferDevice(std::string path)
    : m_path(std::move(path))
    , m_readOnly(true)
{
}

FramebufferDevice::~FramebufferDevice()
{
    if (m_map != MAP_FAILED)
        ::munmap(m_map, m_mapLength);
    if (m_fd >= 0)
        ::close(m_fd);
}

void FramebufferDevice::readVariable()
{
    if (!m_driver->readVariable(m_fd, m_var))
        THROW_SYSTEM_ERROR("screen info");
}

void FramebufferDevice::open(bool keepContents)
{
    // A reader needs no write access to the device, and its mapping cannot change a pixel.
    m_fd = ::open(host::path(m_path).c_str(), (m_readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("frambuffer open");
    m_driver = FramebufferDriver::forDescriptor(m_fd);
    readVariable();

    if (m_readOnly) {
        m_bufferCount = m_var.yres == 0 ? 0 : int(m_var.yres_virtual / m_var.yres);
    } else {
        if (m_bufferCount < 1)
            RAISE_ERROR("Framebuffer needs at least one buffer, not %i", m_bufferCount);
        waitForVsync();
        m_var.yres_virtual = m_var.yres * uint32_t(m_bufferCount);
        if (!m_driver->writeVariable(m_fd, m_var))
            THROW_SYSTEM_ERROR("screen info");
        readVariable();
    }
    if (!m_driver->readFixed(m_fd, m_fix))
        THROW_SYSTEM_ERROR("screen info");
    // The last buffer is shown and the first drawn into: a frame is never drawn where it is
    // seen, not even the first one (a capture would read it half drawn).
    if (!m_readOnly) {
        m_index = 0;
        panTo(uint32_t(m_bufferCount - 1) * m_var.yres);
    }
    logGeometry();

    const int protection = m_readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    m_mapLength = m_fix.smem_len;
    m_map = ::mmap(nullptr, m_mapLength, protection, MAP_SHARED, m_fd, m_driver->memoryOffset());
    if (m_map == MAP_FAILED)
        THROW_SYSTEM_ERROR("map framebuffer");

    // Never hand out a buffer that lies beyond the video memory.
    const size_t fitting = bufferSize() == 0 ? 0 : m_mapLength / bufferSize();
    if (size_t(m_bufferCount) > fitting) {
        if (!m_readOnly)
            RAISE_ERROR("Framebuffer memory holds %zu buffers, not %i", fitting, m_bufferCount);
        m_bufferCount = int(fitting);
    }

    if (!keepContents && !m_readOnly)
        std::memset(m_map, 0, size_t(m_bufferCount) * bufferSize());
}

void FramebufferDevice::logGeometry() const
{
    LOG(LogLight, "Framebuffer is %ix%ix%i, virtual is %ix%i", m_var.xres, m_var.yres, m_var.bits_per_pixel,
        m_var.xres_virtual, m_var.yres_virtual);
    LOG(LogLight, "  Pixel Clock: %lukHz, Acceleration: %i, Capabilities: %08x",
        m_var.pixclock == 0 ? 0ul : 1000000000ul / m_var.pixclock, m_var.accel_flags, m_fix.capabilities);
    LOG(LogLight, "  PanX: %i, PanY: %i, WrapY: %i", m_fix.xpanstep, m_fix.ypanstep, m_fix.ywrapstep);
    LOG(LogLight, "  Line: %i, MMIO start: 0x%08lx, len: 0x%08x, SMEM start: 0x%08lx, len: 0x%08x", m_fix.line_length,
        m_fix.mmio_start, m_fix.mmio_len, m_fix.smem_start, m_fix.smem_len);
}

void* FramebufferDevice::visibleBuffer()
{
    readVariable();
    const uint32_t shown = m_var.yres == 0 ? 0 : m_var.yoffset / m_var.yres;
    if ((uint64_t(shown) + 1) * bufferSize() > m_mapLength)
        RAISE_ERROR("Framebuffer shows buffer %u, beyond its video memory", shown);
    return buffer(int(shown));
}

std::optional<uint32_t> FramebufferDevice::panCount()
{
    uint32_t count = 0;
    if (!m_driver->panCount(m_fd, count))
        return std::nullopt;
    return count;
}

void FramebufferDevice::panTo(uint32_t yOffset)
{
    m_var.xoffset = 0;
    m_var.yoffset = yOffset;
    if (!m_driver->pan(m_fd, m_var) && errno != EINTR)
        THROW_SYSTEM_ERROR("pan");
}

void FramebufferDevice::refuseWhenReadOnly() const
{
    if (m_readOnly)
        RAISE_ERROR("Not allowed in read only mode");
}

void FramebufferDevice::flip()
{
    refuseWhenReadOnly();
    panTo(uint32_t(m_index) * m_var.yres);
    m_index = m_index + 1 == m_bufferCount ? 0 : m_index + 1;
}

void FramebufferDevice::waitForVsync()
{
    if (!m_driver->waitForVsync(m_fd) && errno != EINTR)
        THROW_SYSTEM_ERROR("vsync");
}

void FramebufferDevice::clear()
{
    refuseWhenReadOnly();
    std::memset(backBuffer(), 0, bufferSize());
}
