#pragma once

// What FramebufferDevice asks of the display driver, on an open descriptor: the kernel's
// fbdev ioctls on the device, the header of the framebuffer file on the host. Each
// operation returns false with errno set, as the system call it stands for does.

#include <cstdint>
#include <linux/fb.h>
#include <memory>
#include <sys/types.h>

class FramebufferDriver {
public:
    virtual ~FramebufferDriver() = default;

    virtual bool readVariable(int fd, fb_var_screeninfo& var) = 0;
    virtual bool writeVariable(int fd, fb_var_screeninfo& var) = 0;
    virtual bool readFixed(int fd, fb_fix_screeninfo& fix) = 0;
    virtual bool pan(int fd, const fb_var_screeninfo& var) = 0;
    virtual bool waitForVsync(int fd) = 0;
    // How often the display has panned, where the driver counts it; false with errno set
    // where it does not (the kernel's).
    virtual bool panCount(int fd, uint32_t& count) = 0;
    // Where the video memory starts for mmap.
    virtual off_t memoryOffset() const = 0;

    // The host file's driver for a regular file, the kernel's for anything else.
    static std::unique_ptr<FramebufferDriver> forDescriptor(int fd);
};

// The kernel's framebuffer device.
class LinuxFramebufferDriver final : public FramebufferDriver {
public:
    bool readVariable(int fd, fb_var_screeninfo& var) override;
    bool writeVariable(int fd, fb_var_screeninfo& var) override;
    bool readFixed(int fd, fb_fix_screeninfo& fix) override;
    bool pan(int fd, const fb_var_screeninfo& var) override;
    bool waitForVsync(int fd) override;
    bool panCount(int fd, uint32_t& count) override;
    off_t memoryOffset() const override { return 0; }
};

// The framebuffer file of a host run (HostFramebuffer.h). Vsync is a 60 Hz tick of the
// monotonic clock, so a GUI that waits for it is paced as on the device.
class HostFramebufferDriver final : public FramebufferDriver {
public:
    bool readVariable(int fd, fb_var_screeninfo& var) override;
    bool writeVariable(int fd, fb_var_screeninfo& var) override;
    bool readFixed(int fd, fb_fix_screeninfo& fix) override;
    bool pan(int fd, const fb_var_screeninfo& var) override;
    bool waitForVsync(int fd) override;
    bool panCount(int fd, uint32_t& count) override;
    off_t memoryOffset() const override;

private:
    // Sleeps until the next refresh of a 60 Hz display; false, with errno, when interrupted.
    static bool untilRefresh();
};
