#include "Scale.h"

#include "AddonLog.h"
#include "TextMetrics.h"

#include <cmath>

namespace Ui {

namespace {

constexpr uint32_t markColor = 0xFFFFFF80u;

struct LabelSizes {
    int primary, secondary, primaryOffset, secondaryOffset;
};

LabelSizes labelSizes(UiSize size)
{
    switch (size) {
    case UiSizeSmall:
        return { 40, 30, 48, 36 };
    case UiSizeLarge:
        return { 80, 60, 96, 72 };
    default:
        return { 60, 40, 72, 48 };
    }
}

TextExtents measure(int font, int size, const std::string& text)
{
    TextExtents e;
    if (!measureText(font, size, text.c_str(), &e))
        e = TextExtents {};
    return e;
}

ViewDescription labelDescription(bool visible, int x, int y, const std::string& text, int font, int size)
{
    ViewDescription d {};
    d.visible = visible;
    d.alpha = 255;
    d.x = x;
    d.y = y;
    copyViewText(d.text.text, text);
    d.text.font = font;
    d.text.size = size;
    d.text.text_color = markColor;
    return d;
}

} // namespace

int Scale::row(int height, float value)
{
    if (height == 0)
        return 90;
    return int(90 + int64_t(int(float(height) * value)) * (height - 92) / height);
}

int Scale::tickRow(int height, float value)
{
    if (height == 0)
        return 90;
    return int(90 + (int64_t(int(float(height) * value)) - 1) * (height - 92) / height);
}

Scale::ScaleItem::ScaleItem(AddonBase* addon, const ItemData& data, const View& strip, UiSize size)
    : Component(addon), value(data.value), primaryText(data.primaryText), secondaryText(data.secondaryText),
      m_size(size, false)
{
    if (data.hasTick)
        tickView = std::make_unique<View>(addon, strip, 0);
    if (!primaryText.empty())
        primaryView = std::make_unique<View>(addon, strip, 0);
    if (!secondaryText.empty())
        secondaryView = std::make_unique<View>(addon, strip, 0);
}

void Scale::ScaleItem::layout(const Style& style, int W, int H, int& L)
{
    const LabelSizes sizes = labelSizes(m_size);
    const float fw = float(W);
    // Each step assigns as it goes: a value that moves and comes back is still marked.
    if (primaryView || secondaryView) {
        const TextExtents p = measure(1, sizes.primary, primaryText);
        const TextExtents s = measure(0, sizes.secondary, secondaryText);
        primaryX = -p.x_bearing;
        secondaryX = -s.x_bearing;
        if (primaryView && secondaryView)
            secondaryX = secondaryX + p.width + 10;
        int start;
        if (style.alignment == 1) {
            start = W - int(fw * style.labelledTickWidth - fw * c);
        } else {
            const int used = secondaryView ? s.width + 10 + p.width : p.width;
            start = int(fw * c + fw * style.labelledTickWidth) - used;
        }
        primaryX = primaryX + start;
        secondaryX = secondaryX + start;
        if (hidden)
            hidden = false;
        const auto placeLabel = [&](Property<int>& y, const TextExtents& own, int offset) {
            y = row(H, value);
            y = y - 9 - p.height;
            if (y - 18 <= L && !hidden)
                hidden = true;
            y = y - (own.y_bearing + offset);
        };
        if (primaryView)
            placeLabel(primaryY, p, sizes.primaryOffset);
        if (secondaryView)
            placeLabel(secondaryY, s, sizes.secondaryOffset);
    }
    if (!tickView)
        return;
    tickY = int(float(H) * value) - 1;
    tickY = tickRow(H, value);
    tickHeight = 2;
    const bool labelled = primaryView || secondaryView;
    if (!labelled)
        tickWidth = int(fw * style.plainTickWidth);
    else if (hidden)
        tickWidth = int(fw * style.hiddenLabelTickWidth);
    else {
        tickWidth = int(fw * style.labelledTickWidth);
        L = tickY + tickHeight;
    }
    if (style.alignment == 1)
        tickX = W - tickWidth - int(fw * c);
    else
        tickX = int(fw * c);
}

void Scale::ScaleItem::create()
{
    const LabelSizes sizes = labelSizes(m_size);
    if (tickView) {
        const int x = tickX.take(), y = tickY.take(), width = tickWidth.take(), height = tickHeight.take();
        const ViewDescription d = rectangle(x, y, width, height, markColor, true);
        tickView->create(0, d);
    }
    if (primaryView) {
        primaryView->create(1, labelDescription(!hidden.take(), primaryX.take(), primaryY.take(), primaryText, 1,
                                                sizes.primary));
    }
    if (secondaryView) {
        secondaryView->create(1, labelDescription(!hidden.take(), secondaryX.take(), secondaryY.take(),
                                                  secondaryText, 0, sizes.secondary));
    }
}

void Scale::ScaleItem::update()
{
    const bool hiddenDirty = hidden.dirty();
    if (tickView) {
        if (tickX.dirty() || tickY.dirty())
            tickView->setPosition(tickX.take(), tickY.take());
        if (tickWidth.dirty() || tickHeight.dirty())
            tickView->setSize(tickWidth.take(), tickHeight.take());
    }
    const auto label = [&](View* view, Property<int>& x, Property<int>& y) {
        if (!view)
            return;
        if (x.dirty() || y.dirty())
            view->setPosition(x.take(), y.take());
        if (hiddenDirty)
            view->setVisible(!hidden.take());
    };
    label(primaryView.get(), primaryX, primaryY);
    label(secondaryView.get(), secondaryX, secondaryY);
}

void Scale::ScaleItem::remove()
{
    for (View* view : { tickView.get(), primaryView.get(), secondaryView.get() })
        if (view)
            view->remove();
}

Scale::Scale(AddonBase* addon, const Geometry& geometry, const Style& style, const View& parent)
    : Item(addon, geometry), m_style(style), m_strip(addon, parent, 0)
{
}

Scale::~Scale()
{
    // The items' view ids go back before the strip's.
    m_items.clear();
}

bool Scale::insert(const ItemData& data)
{
    if (std::isnan(data.value)) {
        addon_lib_log(1, "Ui::Scale: an item whose value is not a number is refused");
        return false;
    }
    if (m_items.count(data.value))
        return false;
    m_items.try_emplace(data.value, addon, data, m_strip, m_size.get());
    return true;
}

void Scale::layoutPass()
{
    const Pixels p = pixels();
    int limit = 0;
    for (auto& [value, item] : m_items)
        item.layout(m_style, p.width, p.height, limit);
}

void Scale::addItem(const ItemData& data)
{
    const bool inserted = insert(data);
    if (!created)
        return;
    if (!inserted && std::isnan(data.value))
        return;
    layoutPass();
    if (inserted)
        m_items.at(data.value).create();
}

void Scale::setItems(const ItemData* data, int count)
{
    clearItems();
    for (int i = 0; i < count; ++i)
        insert(data[i]);
    if (!created)
        return;
    layoutPass();
    for (auto& [value, item] : m_items)
        item.create();
}

void Scale::clearItems()
{
    if (created)
        for (auto& [value, item] : m_items)
            item.remove();
    m_items.clear();
}

int Scale::valueToPixel(float value) const
{
    return row(pixels().height, value);
}

float Scale::valueToFraction(float value) const
{
    const int height = pixels().height;
    if (height == 0)
        return 0;
    return float(row(height, value)) / float(height);
}

void Scale::create()
{
    const Pixels p = pixels();
    const ViewDescription d = rectangle(p.x, p.y, p.width, p.height, wireColor(m_color.take()), false);
    position.setDirty(false);
    size.setDirty(false);
    m_strip.create(0, d);
    int limit = 0;
    for (auto& [value, item] : m_items) {
        item.layout(m_style, p.width, p.height, limit);
        item.create();
    }
    m_strip.setVisible(true);
    created = true;
}

void Scale::update()
{
    const Pixels p = pixels();
    const bool moved = position.dirty();
    const bool resized = size.dirty();
    position.setDirty(false);
    size.setDirty(false);
    if (m_size.dirty() && !m_items.empty()) {
        int limit = 0;
        for (auto& [value, item] : m_items) {
            item.setUiSize(m_size);
            item.layout(m_style, p.width, p.height, limit);
            item.remove();
            item.create();
        }
        m_size.setDirty(false);
    }
    if (moved)
        m_strip.setPosition(p.x, p.y);
    if (resized) {
        m_strip.setSize(p.width, p.height);
        int limit = 0;
        for (auto& [value, item] : m_items) {
            item.layout(m_style, p.width, p.height, limit);
            item.update();
        }
    }
}

void Scale::remove()
{
    m_strip.remove();
    created = false;
}

} // namespace Ui
