#pragma once

// A font as widgets hand it to the painter: every glyph query is about the glyph selected
// last. The base answers 0 everywhere (a font without glyphs); the GUI's fonts are
// pre-generated atlases (PreGeneratedFont.h).

#include "widget-engine/Painter.h"

#include <cstdint>

namespace Engine {

class Font {
public:
    virtual ~Font() = default;
    // Called before a widget draws with the font; pre-generated fonts need nothing.
    virtual void prepare() {}
    // Makes the glyph of the code point current and gives its index; needsBitmap is for fonts
    // that render at run time.
    virtual int selectGlyph(uint32_t codepoint, bool needsBitmap)
    {
        (void)codepoint;
        (void)needsBitmap;
        return 0;
    }
    virtual int lineHeight() const { return 0; }
    virtual int advance() const { return 0; }
    virtual int digitAdvance() const { return 0; }
    virtual int yOffset() const { return 0; }
    virtual void atlas(Image& out) const { out = Image {}; }
    virtual int xOffset() const { return 0; }
    virtual int atlasLeft() const { return 0; }
    virtual int atlasTop() const { return 0; }
    virtual int glyphWidth() const { return 0; }
    virtual int glyphHeight() const { return 0; }
    virtual int kerning() const { return 0; }

    // The current glyph's figures at once, as the queries above give them: a text reads all of
    // them for every glyph it lays out or draws.
    struct Metrics {
        int advance { 0 };
        int xOffset { 0 };
        int width { 0 };
        int height { 0 };
        int atlasLeft { 0 };
        int atlasTop { 0 };
        int kerning { 0 };
    };
    virtual Metrics metrics() const
    {
        return { advance(), xOffset(), glyphWidth(), glyphHeight(), atlasLeft(), atlasTop(), kerning() };
    }
};

} // namespace Engine
