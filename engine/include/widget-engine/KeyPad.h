#pragma once

// The on-screen keyboard: a layout of keys drawn through the template label, with a cursor on
// one key that key actions and touch move. It edits nothing itself; an action types the key
// under the cursor into another edit widget.

#include "widget-engine/EditWidget.h"

namespace Engine {

class KeyPad : public EditWidget {
public:
    // Codes with a meaning of their own.
    static constexpr char RowEnd = '\n';
    static constexpr char Hidden = '\r';
    static constexpr char BackspaceKey = 8;

    struct Key {
        char code;
        const char* label; // null: the key shows its code
    };
    struct Layout {
        const Key* keys;
        int32_t keyCount;
    };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const EditWidget::Descriptor* edit;
        uint8_t showWindow;
        int16_t gapX;
        int16_t gapY;
        const Layout* layouts;
        int32_t layoutCount;
    };

    static constexpr int maxLines = 8;
    static constexpr int maxKeysPerLine = 16;

    explicit KeyPad(const Descriptor& descriptor);

    const char* name() const override { return nameOr("KeyPad"); }
    bool selectNext(bool wrap) override;
    bool selectPrevious(bool wrap) override;
    void drawContent(Painter& painter, const Rect& rect) override;
    // The key rows a draw lays out, which the touch handling then finds the keys by.
    void keepDrawState(DrawStash& stash) override;
    bool select(int) override { return false; }
    bool selectAt(int x, int y) override;
    bool commit(bool) override { return false; }
    void loadFromVariable(bool, bool) override {}
    void rollback() override {}
    void increase(int, bool) override {}
    void decrease(int, bool) override {}
    void setToMinimum() override {}
    void setToMaximum() override {}
    bool isItemSelected(int index) const override { return index == m_cursor; }
    virtual void setGapX(int16_t gap);
    virtual void setGapY(int16_t gap);

    // The code of the key under the cursor; 0 without one.
    char currentCharacter() const;
    void navigate(int columns, int lines, bool wrap);
    void setLayouts(const Layout* layouts, int32_t count);
    void nextLayout();
    void previousLayout();
    void clearCursor() { m_cursor = -1; }
    // The drawn row that holds the cursor; -1 before the first draw.
    int currentRow() const;
    int cursor() const { return m_cursor; }
    void setCursor(int cursor);
    int rowCount() const { return m_rowCount; }

private:
    const Layout* currentLayoutKeys() const;
    int keyCount() const;
    bool isSkipped(int index) const;
    const char* keyText(int index, char (&single)[2]) const;
    // The height of a key and its width unit; 0 without a template font.
    int keyUnit() const;
    void changeLayout(int step);
    void stepCursor(int direction);

    uint8_t m_showWindow;
    int16_t m_gapX;
    int16_t m_gapY;
    const Layout* m_layouts;
    int32_t m_layoutCount;
    int32_t m_currentLayout { 0 };
    int32_t m_cursor { 0 };
    int8_t m_keyWidths[maxLines][maxKeysPerLine] {};
    int32_t m_rowStart[maxLines] {};
    int32_t m_rowCount { 0 };
};

} // namespace Engine
