#pragma once

// A container widget that arranges its children in a row or a column and moves the input
// focus out when it is hidden or disabled.

#include "widget-engine/Widget.h"

namespace Engine {

class Group final : public Widget {
public:
    enum LayoutMode : int32_t { Row = 0, Column = 1, Free = 2, None = 3 };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const Widget::Descriptor* widget;
        int32_t layoutMode;
        uint8_t alwaysReactive; // clear: reactive only while selected (list rows)
        // The list that takes the focus when it leaves the group; it restores its selection
        // through its observer update.
        Widget* focusTarget;
    };

    Group();
    explicit Group(const Descriptor& descriptor);

    bool isReactive() const override;
    const char* name() const override { return nameOr("Group"); }
    void setSelected(bool selected) override;
    void setInnerMargin(int16_t margin) override;
    void layout() override;
    void setParent(Object* parent) override;
    void drawContent(Painter& painter, const Rect& rect) override;
    void setChildren(Widget* const* children, uint16_t count) override;
    void setVisible(bool visible) override;
    void setDisabled(bool disabled) override;
    bool showsGreyedSelection() const override;
    bool fillsOnly() const override
    {
        return childCount() == 0 && !border() && !selectedBorder();
    }
    bool fillShowsState() const override { return m_fillShowsState; }
    // A childless group whose background follows a state (a level dot, a state line) shows that
    // state by its fill alone: the frame check holds the fill to an indicator's contrast.
    void setFillShowsState(bool shows) { m_fillShowsState = shows; }

    void setLayoutMode(int32_t mode);
    int32_t layoutMode() const { return m_layoutMode; }
    Widget* focusTarget() const { return m_focusTarget; }
    // Runs the focus rules once for the current state; the page modules call it after setChildren.
    void refreshState();
    // Removes every focused descendant from the focus slots of root's page; true when any had it.
    bool removeFocusInTree(Widget* root);

private:
    void restoreTargetSelection();
    // The opaque background of the nearest widget below this one, else the page's.
    Color surfaceBelow() const;
    void arrange(const Rect& content);

    int32_t m_layoutMode { Free };
    bool m_alwaysReactive { true };
    Widget* m_focusTarget { nullptr };
    bool m_fillShowsState { false };
};

} // namespace Engine
