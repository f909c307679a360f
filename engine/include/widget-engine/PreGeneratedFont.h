#pragma once

// Fonts rasterised at build time: one alpha-mask atlas in rows of the line height and
// per-glyph tables, sorted by code point. The records are generated (tools/fontgen).

#include "widget-engine/Font.h"

#include <cstdint>

namespace Engine {

struct FontData {
    // x of a glyph's bitmap in the atlas; the second value is always 0.
    struct AtlasPos {
        int16_t left;
        int16_t unused;
    };

    Image atlas;
    // At least 2: glyph 0 is the placeholder for code point 0 and every missing one.
    uint32_t glyphCount;
    const AtlasPos* atlasPos;
    const int16_t* atlasTop;
    const uint16_t* glyphWidth;
    const uint16_t* glyphHeight;
    const uint16_t* advance;
    const int16_t* xOffset;
    // Code points at or above it are never looked up.
    uint32_t codeLimit;
    // Strictly ascending.
    const uint16_t* codes;
    int16_t yOffset;
    uint16_t digitAdvance;
    uint16_t lineHeight;
    uint16_t fontId;
};

// The glyph index of a code point, 0 when the font does not hold it.
int findGlyph(const FontData& data, uint32_t codepoint);

class PreGeneratedFont final : public Font {
public:
    explicit PreGeneratedFont(const FontData* data)
        : fontId(data->fontId)
        , data(data)
    {
    }

    int selectGlyph(uint32_t codepoint, bool needsBitmap) override;
    int lineHeight() const override { return data->lineHeight; }
    int advance() const override { return data->advance[glyph]; }
    int digitAdvance() const override { return data->digitAdvance; }
    int yOffset() const override { return data->yOffset; }
    void atlas(Image& out) const override { out = data->atlas; }
    int xOffset() const override { return data->xOffset[glyph]; }
    int atlasLeft() const override { return data->atlasPos[glyph].left; }
    int atlasTop() const override { return data->atlasTop[glyph]; }
    int glyphWidth() const override { return data->glyphWidth[glyph]; }
    int glyphHeight() const override { return data->glyphHeight[glyph]; }
    Metrics metrics() const override
    {
        return { data->advance[glyph], data->xOffset[glyph], data->glyphWidth[glyph], data->glyphHeight[glyph],
                 data->atlasPos[glyph].left, data->atlasTop[glyph], kerning() };
    }

    uint16_t fontId;
    const FontData* data;
    int32_t glyph { 0 };

private:
    // Glyph indices of the code points below 256 (built at the first lookup), and of the last
    // others looked up by their low bits: a text's glyphs are found without a search each.
    struct Cached {
        uint32_t codepoint { 0 };
        int32_t glyph { 0 };
    };
    uint16_t m_latin[256] {};
    Cached m_recent[64] {};
    bool m_latinBuilt { false };
};

} // namespace Engine
