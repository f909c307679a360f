#pragma once

// Picks one value of an enumeration from a list or wheel of its translated value texts;
// stepping passes over the values that cannot be chosen.

#include "widget-engine/EditWidget.h"

namespace Engine {

class EnumEdit : public EditWidget {
public:
    // Filled by the generated page modules.
    struct Descriptor {
        const EditWidget::Descriptor* edit;
    };

    explicit EnumEdit(const Descriptor& descriptor);

    const char* name() const override { return nameOr("EnumEdit"); }
    void setFocus(bool focus) override;
    // The open list may leave the parent.
    bool clipsToParent() const override { return false; }
    bool touch(const TouchPoint& point) override { return snappingTouch(point); }
    void drawContent(Painter& painter, const Rect& rect) override;
    void keepDrawState(DrawStash& stash) override;

    // Availability is not checked: it governs stepping and the list height only.
    bool select(int index) override;
    bool commit(bool updateRollback) override;
    void loadFromVariable(bool force, bool setRollback) override;
    void rollback() override;
    void increase(int amount, bool wrap) override;
    void decrease(int amount, bool wrap) override;
    void setToMinimum() override;
    void setToMaximum() override;
    void drawItem(Painter& painter, const Rect& rect, int index) override;
    int itemState(int index) const override { return m_variable ? m_variable->properties(index) : 0; }
    bool isItemSelected(int index) const override { return index == m_index; }
    int itemCount() const override { return size(); }
    void setScrollOffset(int16_t offset, bool trackVelocity) override;

    // Binds the variable and loads its value as the working and the rollback value.
    void setVariable(EnumVariable* variable);
    EnumVariable* variable() const { return m_variable; }
    void setIndex(int index);
    int getIndex() const { return m_index; }
    int rollbackIndex() const { return m_rollbackIndex; }

protected:
    bool hasFurtherItem(bool later) const override { return later ? m_index < size() - 1 : m_index > 0; }
    void stepItem(bool later) override { later ? increase(1, false) : decrease(1, false); }
    int currentItemHeight() const override { return itemHeight(m_index); }

private:
    int size() const { return m_variable ? int(m_variable->size()) : 0; }
    bool isSelectable(int index) const { return (itemState(index) & 3) == 3; }
    bool opensList() const { return editStyle() != SingleItem && editStyle() != CentredWheel; }
    void step(int direction, bool wrap);
    void fitToFocus();
    void changed();

    EnumVariable* m_variable { nullptr };
    int32_t m_index { 0 };
    int32_t m_rollbackIndex { 0 };
    int16_t m_restingY;
    int16_t m_restingHeight;
};

} // namespace Engine
