#include "widget-engine/PreGeneratedFont.h"

#include <algorithm>

namespace Engine {

// A halving search whose steps round up, so it never falls short of the end; the last steps of
// one may overshoot by a glyph, which the few comparisons at step 1 make good.
int findGlyph(const FontData& data, uint32_t codepoint)
{
    if (codepoint >= data.codeLimit || data.glyphCount < 2)
        return 0;
    const int last = int(data.glyphCount) - 1;
    int index = int(data.glyphCount / 2);
    int step = index;
    int comparisonsAtOne = 0;
    for (;;) {
        if (step != 1)
            step = (step + 1) / 2;
        if (step == 1 && ++comparisonsAtOne > 3)
            return 0;
        const uint32_t code = data.codes[index];
        if (code == codepoint)
            return index;
        index = std::clamp(codepoint > code ? index + step : index - step, 0, last);
    }
}

int PreGeneratedFont::selectGlyph(uint32_t codepoint, bool needsBitmap)
{
    (void)needsBitmap;
    if (!m_latinBuilt) {
        // The codes ascend: those below 256 are the first glyphs.
        for (uint32_t i = 0; i < data->glyphCount && data->codes[i] < 256; ++i)
            m_latin[data->codes[i]] = uint16_t(i);
        m_latinBuilt = true;
    }
    if (codepoint < 256) {
        glyph = codepoint < data->codeLimit ? m_latin[codepoint] : 0;
        return glyph;
    }
    Cached& cached = m_recent[codepoint % 64];
    if (cached.codepoint != codepoint) {
        cached.codepoint = codepoint;
        cached.glyph = findGlyph(*data, codepoint);
    }
    glyph = cached.glyph;
    return glyph;
}

} // namespace Engine
