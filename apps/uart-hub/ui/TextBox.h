#pragma once

// A value readout: a filled rectangle with one line of text centred in it by the text's own
// measured extents.

#include "UiItem.h"
#include "View.h"

#include <string>
#include <string_view>

namespace Ui {

class TextBox : public Item {
public:
    TextBox(AddonBase* addon, const Geometry& geometry, int priority);
    TextBox(AddonBase* addon, const Geometry& geometry, const std::string& text, int priority);

    void setText(std::string_view text);
    void setVisible(bool visible) override { m_visible = visible; }
    void setAlpha(unsigned char alpha) override { setAlphaOf(m_background, alpha); }
    void setUiSize(UiSize size) override { m_size = size; }
    void create() override;
    void update() override;
    void remove() override;

    static int fontSize(UiSize size);

private:
    void describeText(ViewDescription& d, const Pixels& box);

    View m_backgroundView;
    View m_textView;
    Property<std::string> m_text;
    Property<Color> m_background { Color(0, 0), true };
    Property<bool> m_visible { true, true };
    Property<UiSize> m_size { UiSizeMedium, true };
};

} // namespace Ui
