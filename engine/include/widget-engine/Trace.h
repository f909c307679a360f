#pragma once

// The engine's switchable diagnostic lines. Each category is a bit in a record of four 32-bit
// words that the program places in shared memory, so another process can switch categories
// while the GUI runs; every line reads its bit afresh.

#include <cstdint>

namespace Engine {

class Trace {
public:
    struct Category {
        unsigned word;
        uint32_t bit;
    };
    static constexpr Category WidgetDraw { 0, 0x4 };
    static constexpr Category BorderDraw { 0, 0x8 };
    static constexpr Category Frames { 0, 0x80000000u };
    static constexpr Category EventPost { 1, 0x1 };
    static constexpr Category EventDispatch { 1, 0x2 };
    static constexpr Category Reactions { 1, 0x10 };
    static constexpr Category Actions { 1, 0x20 };
    static constexpr Category Focus { 1, 0x40 };
    static constexpr Category ReactionDetails { 1, 0x80 };
    static constexpr Category Variables { 2, 0x4 };
    static constexpr Category VariableCopies { 2, 0x8 };
    static constexpr Category Lists { 2, 0x10 };
    // Steps, commits and rollbacks of the edit widgets, beside the variable writes they lead to.
    static constexpr Category Edits { 2, 0x20 };
    static constexpr Category PageEnter { 3, 0x1 };
    static constexpr Category PageLeave { 3, 0x2 };
    static constexpr unsigned recordWords = 4;

    static Trace& instance();

    // The four-word category record, or null to switch every category off.
    void setCategories(const volatile uint32_t* record) { m_categories = record; }
    const volatile uint32_t* categories() const { return m_categories; }
    // Names of the application's events; entry 0 names event 128.
    void setUserEventNames(const char* const* names, uint32_t count);

    const char* eventName(uint32_t id) const;
    // True when any bit of mask is set in word 1.
    bool isEnabled(uint32_t mask) const;
    bool isOn(Category category) const;

    void widgetDrawBegin(const char* name, int x, int y, int width, int height, const uint32_t colors[6]);
    void widgetDrawEnd(const char* name);
    void borderDrawBegin(const char* name, uint32_t color, int width);
    void borderDrawEnd(const char* name);
    void frameBegin();
    void frameEnd();

    void eventPost(uint32_t id);
    void eventStep(const char* step, uint32_t id);
    void eventModal(uint32_t id, const char* pageName);
    void eventTouch(const char* pageName, int x, int y);
    void reaction(const char* step, const char* name, const char* owner);
    void action(const char* step, const char* name);
    void focus(bool set, const char* pageName, const char* widgetName);

    void variable(const char* name, const char* value);
    void variableByAction(const char* name, const char* value, const char* action);
    // The destination, the source and the value copied.
    void variableCopy(const char* name, const char* source, const char* value);
    void list(const char* what, int index);
    // "EDIT(variable) what" for a step of an edit widget.
    void edit(const char* variable, const char* what);

    void pageEnter(const char* name);
    void pageLeave(const char* name);

    uint32_t frameCount() const { return m_frameCount; }
    uint32_t minDrawTime() const { return m_minDrawTime; }
    uint32_t maxDrawTime() const { return m_maxDrawTime; }
    unsigned drawDepth() const { return m_depth; }

private:
    Trace() = default;
    void setDepth(unsigned depth);
    void drawEnd(Category category, const char* name);

    const char* const* m_userEventNames { nullptr };
    uint32_t m_userEventCount { 0 };
    unsigned m_depth { 0 };
    char m_indent[8] {};
    const volatile uint32_t* m_categories { nullptr };
    uint32_t m_totalDrawTime { 0 };
    uint32_t m_frameCount { 0 };
    uint32_t m_maxDrawTime { 0 };
    uint32_t m_minDrawTime { 0xffffffffu };
    uint32_t m_frameStart { 0 };
};

} // namespace Engine
