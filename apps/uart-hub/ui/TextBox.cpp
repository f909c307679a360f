/*
 * Builds two host views, a filled background and a line of text parented to it, and keeps them in
 * step with the marked properties. The setters send nothing. create() describes both views in full
 * and clears the marks, and update() then sends requests only for what was marked since.
 */
#include "TextBox.h"

#include "TextMetrics.h"

namespace Ui {

namespace {

constexpr int textFont = 1;
constexpr uint32_t textColor = 0xFFFFFF80u;

} // namespace

TextBox::TextBox(AddonBase* addon, const Geometry& geometry, int priority)
    : Item(addon, geometry), m_backgroundView(addon, priority), m_textView(addon, m_backgroundView, 0)
{
}

TextBox::TextBox(AddonBase* addon, const Geometry& geometry, const std::string& text, int priority)
    : TextBox(addon, geometry, priority)
{
    // Assigning a whole Property keeps its mark set; assigning the plain string would leave an
    // empty text unmarked.
    m_text = Property<std::string>(text, true);
}

int TextBox::fontSize(UiSize size)
{
    switch (size) {
    case UiSizeSmall:
        return 35;
    case UiSizeLarge:
        return 55;
    default:
        return 45;
    }
}

void TextBox::setText(std::string_view text)
{
    m_text = std::string(text);
}

void TextBox::describeText(ViewDescription& d, const Pixels& box)
{
    const int size = fontSize(m_size.take());
    const int lineOffset = 6 * size / 5;
    TextExtents extents;
    measureText(textFont, size, m_text.take().c_str(), &extents);
    d = ViewDescription {};
    d.visible = 1;
    d.alpha = 255;
    d.touch_enabled = 0;
    copyViewText(d.text.text, m_text.get());
    d.text.font = textFont;
    d.text.size = size;
    d.text.text_color = textColor;
    d.text.wrap_width = 0;
    d.text.letter_spacing = 0;
    d.x = (box.width - extents.width) / 2 - extents.x_bearing;
    // The baseline is taken to lie lineOffset below the view's y. With size 45 (offset 54), box
    // height 60, y_bearing -30 and text height 30, y is 15 - 24 = -9; the ink then starts at -9 +
    // 54 - 30 = 15.
    d.y = (box.height - extents.height) / 2 - (extents.y_bearing + lineOffset);
}

void TextBox::create()
{
    const Pixels box = pixels();
    // pixels() reads without clearing marks, so they are cleared here, or the first update() would
    // send both again.
    position.setDirty(false);
    size.setDirty(false);

    ViewDescription text;
    describeText(text, box);

    const bool visible = m_visible.take();
    const ViewDescription rect =
        rectangle(box.x, box.y, box.width, box.height, wireColor(m_background.take()), visible);
    m_backgroundView.create(0, rect);
    m_textView.create(1, text);
    created = true;
}

void TextBox::update()
{
    const Pixels box = pixels();
    if (position.dirty()) {
        position.setDirty(false);
        m_backgroundView.setPosition(box.x, box.y);
    }
    if (size.dirty()) {
        size.setDirty(false);
        m_backgroundView.setSize(box.width, box.height);
    }
    if (m_visible.dirty())
        m_backgroundView.setVisible(m_visible.take());
    if (m_background.dirty()) {
        const Color color = m_background.take();
        m_backgroundView.setBackgroundColor(color.first, color.second);
    }
    if (m_text.dirty())
        m_textView.setText(m_text.take());
    if (m_size.dirty()) {
        ViewDescription text;
        describeText(text, box);
        // The size class changes the font size and both offsets, so the view is made anew.
        m_textView.remove();
        m_textView.create(1, text);
    }
}

void TextBox::remove()
{
    m_backgroundView.remove();
    created = false;
}

} // namespace Ui
