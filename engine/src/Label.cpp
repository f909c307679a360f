/*
 * Keeps one piece of text in a chosen letter case and draws it, cutting it, shrinking its font or
 * growing the label when it does not fit. Text comes in through setText, which stores the
 * converted form and, with automatic height on, has fitHeight resize the label and lay out its
 * parent. A label can be paired with a caption, and the caption, while drawing, asks its partner
 * where the partner's text starts and stays clear of it. The table of smaller fonts is shared by
 * all labels, and paired labels hold plain pointers to each other.
 */
#include "widget-engine/Label.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Font.h"
#include "widget-engine/GuiManager.h"

#include <algorithm>

namespace Engine {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Borrowed, not copied: the table must outlive its use by the labels that draw with it.
const Label::SmallerFont* smallerFonts = nullptr;
int smallerFontCount = 0;

Font* smallerThan(const Font* font)
{
    // Fonts are compared by address and the first matching entry wins. The entries must lead to an
    // end, because fitLine follows them from font to font until the text fits or null comes back.
    for (int i = 0; i < smallerFontCount; ++i)
        if (smallerFonts[i].font == font)
            return smallerFonts[i].smaller;
    return nullptr;
}

} // namespace

void Label::setSmallerFonts(const SmallerFont* table, int count)
{
    smallerFonts = table;
    // A null table counts as empty whatever count says, so the search does not read through it.
    smallerFontCount = table ? count : 0;
}

Label::Label(const Descriptor& d)
    : Widget(*d.widget)
    , m_textId(d.textId)
    , m_elide(d.elide)
    , m_caseMode(d.caseMode)
    , m_autoHeight(d.autoHeight)
    , m_baseHeight(d.widget->height)
{
    // A literal text is the label's for good: no language change replaces it.
    if (d.text) {
        // reloadText skips an id of 0, which is what keeps a literal in place even if the
        // descriptor carries an id too.
        m_textId = 0;
        setText(d.text);
    } else {
        setTextId(d.textId);
    }
}

void Label::setTextId(TextId id)
{
    m_textId = id;
    setText(lookupText(id));
}

void Label::reloadText()
{
    if (m_textId != 0)
        setTextId(m_textId);
}

// Bytes outside ASCII pass unchanged, so UTF-8 sequences survive every mode.
void Label::setText(const char* text)
{
    // The same text again (a language switch that leaves it, a scale's label of the same mark)
    // shows nothing new; kept in its case, it is that without being copied.
    if (m_caseMode == KeepCase && m_text == (text ? text : "")) {
        // Font, width or margins may differ since the last call although the text does not, so the
        // height is measured again.
        if (m_autoHeight)
            fitHeight();
        return;
    }
    // Built aside, so a text that points into the label's own text is read whole.
    std::string shown = text ? text : "";
    if (m_caseMode != KeepCase) {
        // Starting with a blank makes the first letter count as the start of a word. "new
        // york-city" becomes "New York-city": only a space or a tab opens a word, so a letter
        // after a hyphen or a line break keeps its case.
        char before = ' ';
        for (char& out : shown) {
            switch (m_caseMode) {
            case UpperCase: out = upper(out); break;
            case LowerCase: out = lower(out); break;
            case CapitaliseWords:
                if (isBlank(before))
                    out = upper(out);
                break;
            default: break;
            }
            before = out;
        }
    }
    // Different input can end in the same shown text, as "Stop" after "STOP" does in UpperCase;
    // nothing is repainted then.
    if (shown == m_text) {
        if (m_autoHeight)
            fitHeight();
        return;
    }
    invalidate();
    m_text.swap(shown);
    if (m_autoHeight)
        fitHeight();
    // The caption's cut follows this text.
    if (m_caption)
        m_caption->invalidate();
}

void Label::setCaption(Label* caption)
{
    // The old caption is unlinked before the new one is stored, or it would go on making room for
    // this label.
    if (m_caption)
        m_caption->m_beside = nullptr;
    m_caption = caption;
    if (!caption)
        return;
    caption->m_beside = this;
    caption->invalidate();
}

int16_t Label::textStartX(Painter& painter) const
{
    return textBounds(painter).x;
}

// Leaves this label's style on the painter. A caller in the middle of its own drawing has to put
// its style and font back, as drawContent does.
Rect Label::textBounds(Painter& painter) const
{
    Rect area = absoluteRect();
    const int inset = contentInset();
    area.x = int16_t(area.x + inset);
    area.y = int16_t(area.y + inset);
    // With an inset of 4, a width of 100 becomes 92, and a width of 6 becomes 0 instead of
    // negative.
    area.width = int16_t(std::max(0, area.width - 2 * inset));
    area.height = int16_t(std::max(0, area.height - 2 * inset));
    applyStyle(painter);
    Rect bounds {};
    painter.textBounds(m_text.c_str(), area, bounds);
    bounds.x = int16_t(bounds.x + contentOffsetX());
    bounds.y = int16_t(bounds.y + contentOffsetY());
    return bounds;
}

void Label::setElide(int32_t elide)
{
    if (elide == m_elide)
        return;
    m_elide = elide;
    invalidate();
}

void Label::setHeight(int16_t height)
{
    Widget::setHeight(height);
    // The height set from outside is the base that fitHeight adds further lines to, so it is
    // stored before fitHeight runs.
    m_baseHeight = height;
    if (m_autoHeight)
        fitHeight();
}

void Label::setAutoHeight(bool on)
{
    m_autoHeight = on;
    if (on) {
        fitHeight();
        return;
    }
    // Going back to automatic height off restores the height last set, not the grown one.
    Widget::setHeight(m_baseHeight);
    if (Widget* parent = parentWidget())
        parent->layout();
}

// Lines are counted at the width the text is drawn in: inside the border and the margin.
void Label::fitHeight()
{
    // Without a painter nothing can be measured: the height stays as it is and the parent is not
    // laid out.
    Painter* painter = GuiManager::instance().painter();
    if (!painter)
        return;
    applyStyle(*painter);
    const int inset = contentInset();
    const Rect area { 0, 0, int16_t(std::max(0, width() - 2 * inset)), int16_t(std::max(0, height() - 2 * inset)) };
    const size_t lines = painter->layoutText(m_text.c_str(), area).size();
    const int lineHeight = painter->font ? painter->font->lineHeight() : 0;
    // Only lines after the first add height: a base of 40 with three lines of 20 gives 80. The
    // test also keeps the unsigned lines - 1 from wrapping round when there is no line.
    const int extra = lines > 1 ? int(lines - 1) * lineHeight : 0;
    // The base class's setHeight is named on purpose: the label's own would take the grown height
    // as the new base and call fitHeight again.
    Widget::setHeight(int16_t(std::clamp(m_baseHeight + extra, -32768, 32767)));
    if (Widget* parent = parentWidget())
        parent->layout();
}

void Label::fitLine(Painter& painter, const Rect& content) const
{
    // This tests the label's own setting, not painter.elide, so a caption that drawContent has
    // narrowed still tries smaller fonts before it is cut.
    if (hasFlag(WordWrap) || m_elide != 0 || smallerFontCount == 0 || m_text.empty())
        return;
    int16_t width = 0;
    painter.measureText(m_text.c_str(), content, &width, nullptr);
    while (width + contentOffsetX() > content.width) {
        Font* smaller = smallerThan(painter.font);
        if (!smaller) {
            painter.elide = 2;
            return;
        }
        // The painter has to hold the smaller font before the next measurement, since that width
        // decides whether the loop goes on. It also stays set for the drawing that follows.
        painter.font = smaller;
        smaller->prepare();
        painter.measureText(m_text.c_str(), content, &width, nullptr);
    }
}

void Label::keepDrawState(DrawStash& stash)
{
    stash.keep(m_textId);
    stash.keep(m_text);
    stash.keep(m_baseHeight);
    stash.keep(m_textEndX);
    Widget::keepDrawState(stash);
}

void Label::drawContent(Painter& painter, const Rect& rect)
{
    painter.elide = m_elide;
    Rect content = rect;
    drawBackground(painter, content);
    if (m_beside && m_beside->isVisibleInTree() && !m_beside->m_text.empty()) {
        // Measuring the other label puts that label's style on this painter, so this label's style
        // and font are set aside first.
        const Painter::Style style { painter.wrap, painter.hAlign, painter.vAlign, painter.foreground, painter.background,
                                     painter.elide };
        Font* const font = painter.font;
        // What of the value shows is clipped to its own area.
        const int start = std::max(int(m_beside->textStartX(painter)),
                                   m_beside->absoluteRect().x + m_beside->contentInset());
        painter.setStyle(style);
        painter.font = font;
        if (font)
            font->prepare();
        // If the other text starts at 200, the gap is 8 and this content starts at 20 without an
        // offset, 172 remain for the caption.
        const int room = start - captionGap - content.x - contentOffsetX();
        if (room < content.width) {
            content.width = int16_t(std::max(0, room));
            painter.elide = 2; // keep the start, three dots at the end
        }
    }
    fitLine(painter, content);
    if (outlineRadius() != 0) {
        // On a selection's highlight the halo is the highlight: the text takes its colours.
        const Color highlighted = highlight();
        painter.background = highlighted != 0 ? highlighted : outlineColor();
        painter.setColors(painter.foreground, painter.background);
        painter.outlineRadius = outlineRadius();
        painter.drawText(m_text.c_str(), content, contentOffsetX(), contentOffsetY());
        // Back to 0 before the second pass, which draws the plain text over the halo.
        painter.outlineRadius = 0;
    }
    m_textEndX = int16_t(painter.drawText(m_text.c_str(), content, contentOffsetX(), contentOffsetY()));
}

// Holds for the last draw only: the end position is recorded in drawContent and converted here to
// the parent's coordinates.
int16_t Label::textEndXLocal() const
{
    int x = m_textEndX;
    int y = 0;
    if (const Widget* parent = parentWidget())
        parent->toLocal(x, y);
    return int16_t(x);
}

} // namespace Engine
