#pragma once

// The abstract drawing surface: logical pixels of the rotated screen, a clip stack kept here and
// the drawing primitives that each framebuffer implements.

#include <cstdint>
#include <vector>

namespace Engine {

class Font;

// ARGB, alpha in the top byte.
using Color = uint32_t;

struct Rect {
    int16_t x { 0 };
    int16_t y { 0 };
    int16_t width { 0 };
    int16_t height { 0 };

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // A rectangle of width and height 0 becomes a copy of other, any other the bounding box.
    void unite(const Rect& other);
    // The common part; all fields 0 when nothing is left.
    void intersect(const Rect& other);
    bool operator==(const Rect&) const = default;
};

// Constant pixel data of icons, glyph atlases and borders, or a painter's own buffer.
struct Image {
    uint32_t byteSize { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t format { 0 };
    const uint8_t* pixels { nullptr };
};

class Painter {
public:
    enum Align : int8_t { Start = 0, Centre = 1, End = 2 };

    struct Style {
        uint8_t wrap { 0 };
        int8_t hAlign { Start };
        int8_t vAlign { Start };
        Color foreground { 0 };
        Color background { 0 };
        int32_t elide { 0 };
    };

    virtual ~Painter() = default;

    // A new painter of the same kind over a buffer of its own (page transitions).
    virtual Painter* createOffscreen() = 0;
    virtual bool isReady() { return true; }
    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void alignRect(Rect& inner, const Rect& outer);
    // Copies another surface of the same pixel type, unblended.
    virtual void blit(const Image& source, int sourceX, int sourceY, const Rect& destination) = 0;
    virtual void fillRect(const Rect& rect) { fill(rect, true); }
    virtual void clear() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // 0, 90, 180 or 270 degrees (after bringing the angle into 0..359); false for others.
    virtual bool setRotation(int degrees) = 0;
    virtual int rotation() const = 0;
    virtual void surfaceImage(Image& out) = 0;
    virtual void setClipRect(const Rect& rect) = 0;
    virtual void resetClip() = 0;
    virtual void setColors(Color foreground, Color background) = 0;
    virtual void fill(const Rect& rect, bool blend) = 0;

    // Unless replace is set, the rectangle is first narrowed to the clip in force.
    void pushClip(const Rect& rect, bool replace = false);
    void popClip();
    void clearClips();
    const std::vector<Rect>& clipStack() const { return m_clipStack; }
    void setStyle(const Style& style);

    // Drawing state that widgets set before they draw.
    Font* font { nullptr };
    uint8_t wrap { 0 };
    uint8_t equalDigitAdvance { 1 };
    int8_t hAlign { Start };
    int8_t vAlign { Start };
    Color foreground { 0 };
    Color background { 0 };
    int32_t elide { 0 };
    int32_t outlineRadius { 0 };

private:
    std::vector<Rect> m_clipStack;
};

} // namespace Engine
