#pragma once

// A vertical lens scale: one mark per item (a tick and up to two labels) at the item's
// normalised value, 0 the top end and 1 the bottom end. Where the labels of neighbouring marks
// would collide, the lower mark's labels are hidden and its tick takes another length.

#include "UiItem.h"
#include "View.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {

class Scale : public Item {
public:
    struct Style {
        float plainTickWidth;
        float labelledTickWidth;
        float hiddenLabelTickWidth;
        int32_t alignment; // 1: ticks anchored at the right edge
    };

    struct ItemData {
        float value;
        std::string_view primaryText;
        std::string_view secondaryText;
        bool hasTick;
    };

    class ScaleItem : public Component {
    public:
        ScaleItem(AddonBase* addon, const ItemData& data, const View& strip, UiSize size);

        void create() override;
        void update() override;
        void remove() override;
        void setVisible(bool) override {}
        void setAlpha(unsigned char) override {}
        void setUiSize(UiSize size) override { m_size = size; }
        // L: the row below the last tick whose labels were shown, shared along one pass.
        void layout(const Style& style, int width, int height, int& labelLimit);

        float value;
        std::string primaryText;
        std::string secondaryText;
        std::unique_ptr<View> tickView;
        std::unique_ptr<View> primaryView;
        std::unique_ptr<View> secondaryView;
        Property<int> primaryX, primaryY, secondaryX, secondaryY, tickX, tickY, tickWidth, tickHeight;
        Property<bool> hidden;
        Property<UiSize> m_size;
    };

    Scale(AddonBase* addon, const Geometry& geometry, const Style& style, const View& parent);
    ~Scale() override;

    void addItem(const ItemData& data);
    void setItems(const ItemData* data, int count);
    void clearItems();
    int valueToPixel(float value) const;
    float valueToFraction(float value) const;

    void create() override;
    void update() override;
    void remove() override;
    void setVisible(bool visible) override { m_visible = visible; }
    void setAlpha(unsigned char alpha) override { setAlphaOf(m_color, alpha); }
    void setUiSize(UiSize size) override { m_size = size; }

    const std::map<float, ScaleItem>& items() const { return m_items; }
    const View& strip() const { return m_strip; }

    static int row(int height, float value);
    static int tickRow(int height, float value);
    static constexpr float c = 1.0f / 34.0f;

private:
    // Inserts an item unless its value is present or not a number; true when inserted.
    bool insert(const ItemData& data);
    void layoutPass();

    Style m_style;
    View m_strip;
    Property<Color> m_color { Color(0, 0), false };
    Property<bool> m_visible { false, false };
    Property<UiSize> m_size { UiSizeMedium, true };
    std::map<float, ScaleItem> m_items;
};

} // namespace Ui
