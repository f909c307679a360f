#pragma once

// Short generated tones on the speaker through ALSA's default playback device: a buffer of
// 16-bit mono samples filled with silence, a sine or a square wave, written out and played
// to its end. The device is opened with retries; a tone asked for again is not generated
// again.

#include "DelayedOpen.h"

#include <cstdint>
#include <vector>

struct _snd_pcm;

class WaveController final : public DelayedOpen {
public:
    enum Shape : int { Silence = 0, Sine = 1, Square = 2 };

    explicit WaveController(uint32_t sampleRate, Clock& clock = systemClock());
    ~WaveController() override;

    // Opens and sets up the device; throws on failure.
    void open();
    void generate(int shape, uint32_t frequency, float amplitude, float length);
    // Writes the buffer; always ends, whatever the device does.
    void writeSamples();
    // Plays the tone when the device is open, to its end.
    void play(int shape, uint32_t frequency, float amplitude, float length);

    const std::vector<int16_t>& samples() const { return m_samples; }
    uint32_t sampleRate() const { return m_sampleRate; }
    // How many tones were generated, for telling a reused buffer from a new one.
    int generations() const { return m_generations; }

protected:
    bool openDevice() override;

private:
    void closeDevice();

    _snd_pcm* m_pcm { nullptr };
    uint32_t m_sampleRate;
    unsigned long m_periodSize { 0 };
    std::vector<int16_t> m_samples;
    int m_shape { Silence };
    float m_amplitude { 0 };
    uint32_t m_frequency { 0 };
    float m_length { 0 };
    int m_generations { 0 };
};
