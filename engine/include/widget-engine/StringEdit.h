#pragma once

// Edits the UTF-8 text of a string variable in a fixed buffer of the page module's, with a
// cursor that is both the insertion point and the highlighted character. Positions are byte
// offsets that always fall between whole UTF-8 sequences. The shown text and the cursor change
// only through replace and moveCursor, which mark the widget for a redraw.

#include "widget-engine/EditWidget.h"

namespace Engine {

class StringEdit : public EditWidget {
public:
    // Filled by the generated page modules, in this field order; both buffers are bufferSize
    // bytes and stay the module's.
    struct Descriptor {
        const EditWidget::Descriptor* edit;
        char* text;
        char* rollbackText;
        int32_t bufferSize;
    };

    explicit StringEdit(const Descriptor& descriptor);

    const char* name() const override { return nameOr("StringEdit"); }
    bool selectNext(bool wrap) override;
    bool selectPrevious(bool wrap) override;
    void drawContent(Painter& painter, const Rect& rect) override;

    // Moves the cursor.
    bool select(int position) override;
    bool commit(bool updateRollback) override;
    void loadFromVariable(bool force, bool setRollback) override;
    void rollback() override;
    // Steps the character code at the cursor, growing the text by one at its end.
    void increase(int amount, bool wrap) override;
    void decrease(int amount, bool wrap) override;
    void setToMinimum() override;
    void setToMaximum() override;
    void clear() override;
    bool insertCharacter(char c) override;
    void overwriteCharacter(char c) override;
    void backspace() override;
    bool isItemSelected(int) const override { return false; }
    void publishLength() override;

    void setVariable(StringVariable* variable) { m_variable = variable; }
    StringVariable* variable() const { return m_variable; }
    // At most maxLength bytes of source, cut before a sequence that would not fit whole; null
    // empties the buffer. The cursor goes to the end of the text.
    void setText(char* buffer, const char* source);
    void setTextAndCommit(const char* source);

    const char* text() const { return m_text; }
    const char* rollbackText() const { return m_rollbackText; }
    int maxLength() const { return m_maxLength; }
    int length() const { return m_length; }
    int cursor() const { return m_cursor; }

private:
    // The bytes from..to of the text become count bytes of bytes, and the cursor goes to cursor.
    void replace(int from, int to, const char* bytes, int count, int cursor);
    void moveCursor(int position);
    void changed();
    void step(int amount);
    void publishEnds(bool atFirst, bool atLast);
    int nextBoundary(int position) const;
    int previousBoundary(int position) const;

    char* m_text;
    char* m_rollbackText;
    int32_t m_maxLength;
    StringVariable* m_variable { nullptr };
    int32_t m_length { 0 };
    int32_t m_cursor { 0 };
};

} // namespace Engine
