#pragma once

// A font as widgets hand it to the painter; the glyph data and text layout live with the
// concrete fonts.

namespace Engine {

class Font {
public:
    virtual ~Font() = default;
    // Called before a widget draws with the font; pre-generated fonts need nothing.
    virtual void prepare() {}
};

} // namespace Engine
