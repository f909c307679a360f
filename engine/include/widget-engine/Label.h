#pragma once

// A text widget: a translated text named by its id, or a literal text, shown with case
// conversion, elision, an optional halo and a height that may follow its number of lines. A
// value beside its caption keeps its text whole: the caption's text is cut, ending in three dots,
// where it would run into the value's.

#include "widget-engine/TextId.h"
#include "widget-engine/Widget.h"

#include <string>

namespace Engine {

class Label : public Widget, public Observer {
public:
    enum CaseMode : int32_t { KeepCase = 0, UpperCase = 1, LowerCase = 2, CapitaliseWords = 3 };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const Widget::Descriptor* widget;
        int32_t textId;
        const char* text; // shown instead of textId when set
        int32_t elide;
        int32_t caseMode;
        bool autoHeight;
    };

    // A font and the next smaller one of its family.
    struct SmallerFont {
        const Font* font;
        Font* smaller;
    };

    explicit Label(const Descriptor& descriptor);

    // The fonts a one-line text steps down through while it is wider than its label (a caption
    // in a long translation), the last one cutting it at its end with dots; every label shares
    // them. Without a table such a text is drawn as it is, cut by the label's edges.
    static void setSmallerFonts(const SmallerFont* table, int count);

    const char* name() const override { return nameOr("Label"); }
    void setHeight(int16_t height) override;
    void drawContent(Painter& painter, const Rect& rect) override;
    // A template label takes the text of each item it draws; every label measures its text.
    void keepDrawState(DrawStash& stash) override;
    // Looks the text id up again (a language change); a literal text stays.
    virtual void reloadText();
    // Observer: the language or another watched variable changed.
    void update() override { reloadText(); }

    void setTextId(TextId id);
    // Null empties the text; the copy goes through the case conversion.
    void setText(const char* text);
    void setAutoHeight(bool on);
    void setElide(int32_t elide);
    // The caption this label stands beside; it gives way to this label's text.
    void setCaption(Label* caption);
    // For the texts set from now on.
    void setCaseMode(int32_t mode) { m_caseMode = mode; }

    const char* text() const { return m_text.c_str(); }
    TextId textId() const { return m_textId; }
    int32_t elide() const { return m_elide; }
    int32_t caseMode() const { return m_caseMode; }
    bool autoHeight() const { return m_autoHeight; }
    int16_t baseHeight() const { return m_baseHeight; }
    // The pen after the last glyph of the latest draw, in screen and in parent coordinates.
    int16_t textEndX() const { return m_textEndX; }
    int16_t textEndXLocal() const;
    // Where this label's text begins on the screen when drawn as it stands (a clear gap before it
    // is what a caption keeps).
    int16_t textStartX(Painter& painter) const;
    // The screen area of this label's lines of text when drawn as it stands.
    Rect textBounds(Painter& painter) const;
    static constexpr int16_t captionGap = 8;

private:
    void fitHeight();
    // Sets the painter's font and elision so that the one-line text fits the content width.
    void fitLine(Painter& painter, const Rect& content) const;

    TextId m_textId;
    std::string m_text;
    int32_t m_elide;
    int32_t m_caseMode;
    bool m_autoHeight;
    int16_t m_baseHeight;
    int16_t m_textEndX { 0 };
    Label* m_caption { nullptr };      // the label that gives way to this one
    const Label* m_beside { nullptr }; // the label this one gives way to
};

} // namespace Engine
