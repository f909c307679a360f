#pragma once

// What a drawn page must show readably, recorded while a 32-bit framebuffer draws it: runs of
// glyphs in the pen's colour and indicators (what shows a state without text) in theirs, each
// with the colour that most of its area held before it was drawn, its ground. Glyphs that
// follow on one line in the same colours join one run; a glyph drawn over its own halo has the
// halo as its ground.

#include "widget-engine/Painter.h"

#include <utility>
#include <vector>

namespace Engine {

class Readability final : public PaintWatcher {
public:
    // The least contrasts a reader needs (WCAG 2): of text, and of what is no text.
    static constexpr double textContrast = 4.5;
    static constexpr double indicatorContrast = 3.0;
    // How much more colourful (largest less smallest channel) one pen must be than the other to
    // tell them apart by hue alone.
    static constexpr int hueApart = 0x40;

    struct Mark {
        Rect area;
        Color colour;
        Color ground;
        const Widget* widget;
        bool text;
        // Of the text of a disabled control: the pen it writes with when enabled (0 for others).
        Color enabled { 0 };
        // Of a text: the line height of the font it is written in.
        int lineHeight { 0 };

        double contrast() const { return Readability::contrast(colour, ground); }
        double least() const { return text ? textContrast : indicatorContrast; }
        // Whether the mark must read: an inactive indicator needs no contrast (text is held to
        // it all the same), and a transparent pen draws nothing (an editor that only holds a
        // value).
        bool held() const;
        bool faint() const { return held() && contrast() < least(); }
        // A disabled control's text tells its state only where it stands apart from the same
        // text enabled: by lightness, as a state shown by colour alone must, or by a hue the other
        // lacks (an orange key greyed). A text that looks the same either way shows no state (a
        // row's title beside the value that does) and is not held to it.
        double apart() const { return Readability::contrast(colour, enabled); }
        bool alike() const;
    };

    // The contrast ratio of colour over ground; a translucent colour is mixed in first.
    static double contrast(Color colour, Color ground);

    void clear();
    const std::vector<Mark>& marks() const { return m_marks; }

    void glyph(Painter& painter, const Rect& cell) override;
    // Of a picture with an outline, the one of its two colours that reads better is kept.
    void indicator(Painter& painter, const Rect& area, Color colour, Color outline) override;
    // A fill that shows a state by its colour alone, on the surface of the widgets below it:
    // where it lies over something of its own colour drawn on that surface (an index line over
    // the marker it points at), it stands on the surface.
    void fill(Painter& painter, const Rect& area, Color colour, Color surface);
    // Only a selection that looks other than the unselected widget shows it by its colour.
    void selection(Painter& painter, const Rect& area, Color colour, Color unselected) override;

private:
    // False when nothing of area is visible; area is cut to what is.
    static bool groundOf(Painter& painter, Rect& area, Color& ground);

    std::vector<Mark> m_marks;
    std::vector<std::pair<Rect, Color>> m_halos;
};

} // namespace Engine
