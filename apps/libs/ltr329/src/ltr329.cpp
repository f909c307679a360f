#include "ltr329.h"

#include "AttributeFile.h"
#include "Log.h"

#include <cerrno>
#include <exception>

namespace {

constexpr const char* deviceName = "ltr329";
constexpr const char* triggerName = "sysfstrig0";
constexpr const char* triggerNumber = "0";
constexpr const char* addTrigger = "/sys/bus/iio/devices/iio_sysfs_trigger/add_trigger";
constexpr const char* removeTrigger = "/sys/bus/iio/devices/iio_sysfs_trigger/remove_trigger";
constexpr const char* triggerNow = "/sys/bus/iio/devices/iio_sysfs_trigger/trigger0/trigger_now";

} // namespace

Ltr329::Ltr329(EventPoll* poll, std::function<void()> callback, Clock& clock)
    : DelayedOpen(deviceName, clock)
    , m_poll(poll)
    , m_sampleCallback(std::move(callback))
    , m_adc(poll)
{
}

Ltr329::~Ltr329()
{
    if (!AttributeFile::writeOnce(removeTrigger, triggerNumber))
        LOG(Error, "Can't remove trigger %s.", triggerNumber);
}

void Ltr329::createTrigger()
{
    // The kernel refuses a trigger number that exists already: that one is ours to use.
    if (!AttributeFile::writeOnce(addTrigger, triggerNumber) && errno != EEXIST)
        LOG(Error,
            "Can't create trigger %s, probably already exists, check /sys/bus/iio/devices/iio_sysfs_trigger/.",
            triggerNumber);
}

bool Ltr329::openDevice()
{
    try {
        if (!m_trigger) {
            m_trigger = AttributeFile::open(triggerNow);
            if (!m_trigger)
                return false;
        }
        m_adc.open(deviceName, triggerName);
        m_adc.writeDeviceAttr("in_intensity_scale", 0.01);
        m_adc.writeDeviceAttr("in_intensity_sampling_frequency", 0.5);
        m_adc.enableChannel(0, true);
        m_adc.enableChannel(1, true);
        m_adc.startBuffer(1, [this] {
            if (m_sampleCallback)
                m_sampleCallback();
        });
        return true;
    } catch (const std::exception&) {
        // Logged where it was raised; the retry window tries again.
        return false;
    }
}

void Ltr329::trigger()
{
    if (!tryOpen())
        return;
    if (m_trigger->write("1\n"))
        LOG_REPEATED_END(m_triggerFailures);
    else
        LOG_REPEATED(m_triggerFailures, Warn, "Could not trigger LTR329");
}

unsigned Ltr329::clearValue()
{
    return state() == Open ? m_adc.channelAverage(0) : 0;
}

unsigned Ltr329::irValue()
{
    return state() == Open ? m_adc.channelAverage(1) : 0;
}
