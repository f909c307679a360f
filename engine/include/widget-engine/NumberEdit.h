#pragma once

// Edits an integer or float variable as a fixed-point integer: the working value counts units
// of 10^-fractionDigits. It steps as a whole, by field or by digit, types on a key pad, scrolls
// as a wheel of all values, and a converter does the scaling to and from the variable.

#include "widget-engine/EditWidget.h"

namespace Engine {

class NumberEdit : public EditWidget {
public:
    enum NumberFlag : uint32_t {
        // Inline entry: something was typed or loaded; an empty entry shows no text.
        Present = 0x80000,
    };

    enum NumberStyle : uint8_t {
        Whole = 0,
        Fields = 1,
        Digits = 2,
        FractionField = 5,
        FractionDigits = 6,
        RunningDigits = 7,
    };

    // The link between the widget and its variable; it scales by powers of ten.
    class NumberConverter {
    public:
        virtual ~NumberConverter() = default;
        virtual bool store(int value, int fractionDigits) = 0;
        // True without a live variable.
        virtual bool storeLive(int value, int fractionDigits) = 0;
        // 0 without a variable.
        virtual int load(int fractionDigits) const = 0;
        virtual int minimum(int fractionDigits) const = 0;
        virtual int maximum(int fractionDigits) const = 0;
        virtual const ValueProviderBase* boundVariable() const = 0;
        void setOwner(NumberEdit* owner) { m_owner = owner; }
        NumberEdit* owner() const { return m_owner; }

    protected:
        NumberEdit* m_owner { nullptr };
    };

    template <typename T>
    class ScalarConverter : public NumberConverter {
    public:
        // Binds the variable and reloads the owning widget from it.
        void setVariable(ScalarVariable<T>* variable)
        {
            m_variable = variable;
            if (m_owner)
                m_owner->loadFromVariable(true, true);
        }
        void setLiveVariable(ScalarVariable<T>* variable) { m_liveVariable = variable; }
        ScalarVariable<T>* variable() const { return m_variable; }
        const ValueProviderBase* boundVariable() const override { return m_variable; }

    protected:
        ScalarVariable<T>* m_variable { nullptr };
        ScalarVariable<T>* m_liveVariable { nullptr };
    };

    class IntegerConverter final : public ScalarConverter<int> {
    public:
        bool store(int value, int fractionDigits) override;
        bool storeLive(int value, int fractionDigits) override;
        int load(int fractionDigits) const override;
        int minimum(int fractionDigits) const override;
        int maximum(int fractionDigits) const override;
    };

    // Scaled values round to the nearest unit: 2.3 is 2.2999999 in binary and must show as 2.3.
    class FloatConverter final : public ScalarConverter<float> {
    public:
        bool store(int value, int fractionDigits) override;
        bool storeLive(int value, int fractionDigits) override;
        int load(int fractionDigits) const override;
        int minimum(int fractionDigits) const override;
        int maximum(int fractionDigits) const override;
    };

    // Filled by the generated page modules, in this field order.
    struct Descriptor {
        const EditWidget::Descriptor* edit;
        NumberConverter* converter;
        uint32_t showPlus;
        uint32_t integerDigits;
        uint32_t fractionDigits;
    };

    static constexpr int maxFractionDigits = 9;

    explicit NumberEdit(const Descriptor& descriptor);

    const char* name() const override { return nameOr("Widget"); }
    bool selectNext(bool wrap) override;
    bool selectPrevious(bool wrap) override;
    // An inline entry is typed, it has no values to pick or drag: a touch leaves it as it is.
    bool touch(const TouchPoint& point) override { return editStyle() != InlineNumber && snappingTouch(point); }
    void drawContent(Painter& painter, const Rect& rect) override;
    void keepDrawState(DrawStash& stash) override;

    bool select(int index) override;
    bool commit(bool updateRollback) override;
    void loadFromVariable(bool force, bool setRollback) override;
    void rollback() override;
    void increase(int amount, bool wrap) override;
    void decrease(int amount, bool wrap) override;
    void setToMinimum() override;
    void setToMaximum() override;
    void clear() override;
    bool insertCharacter(char c) override;
    void backspace() override;
    void drawItem(Painter& painter, const Rect& rect, int index) override;
    bool isItemSelected(int index) const override;
    int itemCount() const override;
    void setScrollOffset(int16_t offset, bool trackVelocity) override;
    virtual void incrementAtCursor(int amount, bool wrap) { stepAtCursor(amount, wrap); }
    virtual void decrementAtCursor(int amount, bool wrap) { stepAtCursor(-amount, wrap); }

    // An optional "+", the integer digit count, optionally "." and the fraction digit count.
    void setFormat(const char* format);
    void setValue(int value);
    void negate();
    // Writes the text of the working value; returns its length.
    int formatValue(char* buffer, int size) const;

    // A limit of the editor's own under its variable's: editors of one variable in two units
    // (centimetres or feet) each stop at a distance that unit can plausibly mean. Scaled units.
    void setOwnMaximum(int value) { m_ownMaximum = value; }
    void setConverter(NumberConverter* converter) { m_converter = converter; }
    NumberConverter* converter() const { return m_converter; }
    int value() const { return m_value; }
    int rollbackValue() const { return m_rollbackValue; }
    int cursor() const { return m_cursor; }
    uint8_t integerDigits() const { return m_integerDigits; }
    uint8_t fractionDigits() const { return m_fractionDigits; }
    int minimum() const;
    int maximum() const;

protected:
    bool hasFurtherItem(bool later) const override { return later ? m_value < maximum() : m_value > minimum(); }
    void stepItem(bool later) override;
    int currentItemHeight() const override { return itemHeight(0); }

private:
    int lastCursor() const;
    int shownIntegerDigits() const;
    void stepAtCursor(long long amount, bool wrap);
    void applyLimits(bool wrap);
    void changed();
    int formatNumber(char* buffer, int size, int value, bool entry) const;
    // One EDIT trace line of this widget's variable, when the edit category is on.
    void traceEdit(const char* format, int first, int second) const;

    NumberConverter* m_converter;
    int32_t m_value { 0 };
    int32_t m_rollbackValue { 0 };
    int32_t m_ownMaximum { INT32_MAX };
    uint8_t m_integerDigits;
    uint8_t m_fractionDigits;
    uint8_t m_cursor { 0 };
};

} // namespace Engine
