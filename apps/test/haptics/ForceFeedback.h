#pragma once

// A force-feedback input device: its effect capabilities, the upload of one effect and the
// input events that set the gain and start an effect. On the device an evdev node; under a
// root, a node that is a unix socket is a simulated device (HostForceFeedback.h).

#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <string>
#include <sys/types.h>

class ForceFeedback {
public:
    static constexpr size_t capabilityBytes = 16;

    virtual ~ForceFeedback() = default;

    // The EV_FF bit field (EVIOCGBIT); false with errno set when the device does not answer.
    virtual bool capabilities(uint8_t (&bits)[capabilityBytes]) = 0;
    // Uploads the effect (EVIOCSFF); on success its id is the one the device assigned.
    // False with errno set when refused.
    virtual bool upload(ff_effect& effect) = 0;
    // Writes one event record; the bytes written (sizeof(input_event) when whole), or -1.
    virtual ssize_t write(const input_event& event) = 0;

    // Opens the node at `path` (already joined with the root) for reading and writing; null
    // with errno set when it cannot.
    static std::unique_ptr<ForceFeedback> open(const std::string& path);
};
