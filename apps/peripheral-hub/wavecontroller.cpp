#include "wavecontroller.h"

#include "Log.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <numbers>

namespace {

// Longer tones are cut: the length comes from shared memory, and the buffer must stay small.
constexpr float longestTone = 10.0f;
// Asked for, since ALSA's own choice is the largest buffer the device offers: the host's null
// device offers hundreds of megabytes, each tone written further into them. A tone is written
// whole and drained, so a short buffer delays nothing.
constexpr unsigned bufferTimeUs = 200000;

// Frees the parameter set however set-up ends.
struct HwParams {
    snd_pcm_hw_params_t* params { nullptr };
    ~HwParams()
    {
        if (params)
            snd_pcm_hw_params_free(params);
    }
};

[[noreturn]] void throwAlsa(int result, const char* what)
{
    errno = -result;
    THROW_SYSTEM_ERROR(what);
}

} // namespace

WaveController::WaveController(uint32_t sampleRate, Clock& clock)
    : DelayedOpen("audio", clock)
    , m_sampleRate(sampleRate)
{
}

WaveController::~WaveController()
{
    closeDevice();
}

void WaveController::closeDevice()
{
    if (m_pcm)
        snd_pcm_close(m_pcm);
    m_pcm = nullptr;
}

void WaveController::open()
{
    closeDevice();
    int result = snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (result < 0) {
        m_pcm = nullptr;
        throwAlsa(result, "open");
    }
    HwParams hw;
    result = snd_pcm_hw_params_malloc(&hw.params);
    if (result < 0) {
        closeDevice();
        throwAlsa(result, "params malloc");
    }
    unsigned rate = m_sampleRate;
    snd_pcm_uframes_t period = 0;
    int direction = 0;
    result = snd_pcm_hw_params_any(m_pcm, hw.params);
    if (result >= 0)
        result = snd_pcm_hw_params_set_access(m_pcm, hw.params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (result >= 0)
        result = snd_pcm_hw_params_set_format(m_pcm, hw.params, SND_PCM_FORMAT_S16_LE);
    if (result >= 0)
        result = snd_pcm_hw_params_set_channels(m_pcm, hw.params, 1);
    if (result >= 0)
        result = snd_pcm_hw_params_set_rate_near(m_pcm, hw.params, &rate, nullptr);
    if (result >= 0) {
        // A device that cannot come near it keeps its own choice.
        unsigned bufferTime = bufferTimeUs;
        snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw.params, &bufferTime, nullptr);
        result = snd_pcm_hw_params(m_pcm, hw.params);
    }
    if (result < 0) {
        closeDevice();
        throwAlsa(result, "set HW params");
    }
    // Fixed only once the parameters are applied.
    snd_pcm_hw_params_get_period_size(hw.params, &period, &direction);
    m_sampleRate = rate;
    m_periodSize = period;
}

bool WaveController::openDevice()
{
    try {
        open();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WaveController::generate(int shape, uint32_t frequency, float amplitude, float length)
{
    // Outside values: a level above full scale would wrap, a negative or absurd length
    // would make no buffer at all or one too large to allocate.
    const float a = std::clamp(amplitude, 0.0f, 1.0f);
    const float t = std::isfinite(length) ? std::clamp(length, 0.0f, longestTone) : 0.0f;
    const size_t n = size_t(float(m_sampleRate) * t);
    m_samples.resize(n);
    const uint32_t period = frequency == 0 ? 0 : m_sampleRate / frequency;
    const double w = 2.0 * std::numbers::pi * double(frequency) / double(m_sampleRate);
    // No frequency, or none the rate can carry as a square: silence.
    const bool silent = frequency == 0 || (shape == Square && period == 0);
    for (size_t i = 0; i < n; ++i) {
        if (shape == Silence || (silent && shape == Sine) || (silent && shape == Square))
            m_samples[i] = 0;
        else if (shape == Sine)
            m_samples[i] = int16_t(std::trunc(double(a) * 32767.0 * std::sin(double(i) * w)));
        else if (shape == Square)
            m_samples[i] = int16_t(std::trunc(float(i % period > period / 2 ? 32767 : -32768) * a));
    }
    m_shape = shape;
    m_frequency = frequency;
    m_amplitude = amplitude;
    m_length = length;
    ++m_generations;
}

void WaveController::writeSamples()
{
    size_t position = 0;
    bool recovered = false;
    while (position < m_samples.size()) {
        const snd_pcm_sframes_t written
            = snd_pcm_writei(m_pcm, m_samples.data() + position, snd_pcm_uframes_t(m_samples.size() - position));
        if (written == -EAGAIN)
            continue;
        if (written > 0) {
            position += size_t(written);
            continue;
        }
        LOG(Warn, "Buffer underflow while playing audio");
        // One recovery per tone: a device that fails again loses the rest of it.
        if (recovered)
            return;
        snd_pcm_drain(m_pcm);
        snd_pcm_prepare(m_pcm);
        recovered = true;
    }
}

void WaveController::play(int shape, uint32_t frequency, float amplitude, float length)
{
    if (!tryOpen() || !m_pcm)
        return;
    if (shape != m_shape || frequency != m_frequency || amplitude != m_amplitude || length != m_length)
        generate(shape, frequency, amplitude, length);
    writeSamples();
    snd_pcm_drain(m_pcm);
    snd_pcm_prepare(m_pcm);
}
