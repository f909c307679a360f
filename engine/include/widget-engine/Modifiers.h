#pragma once

// Modifiers bind a property of an engine object to a value provider: on every notification of
// a variable they watch they read the provider and call a setter of the target. They never
// evaluate on construction; the start-up synchronisation notifies every variable once.
// Also here: the list mappings that copy a column of an array to and from a variable.

#include "widget-engine/Glue.h"
#include "widget-engine/List.h"
#include "widget-engine/Object.h"
#include "widget-engine/StringProvider.h"
#include "widget-engine/Variables.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class RepeatedFailure;

namespace Engine {

class Icon;
struct Image;

// Param is what the setter takes when it differs from the provided type (an int provider
// driving a 16-bit position). A virtual setter dispatches on the target's class.
template <typename Target, typename V, typename Param = V>
class Modifier final : public Observer {
public:
    using Setter = void (Target::*)(Param);
    explicit Modifier(Target* target = nullptr, Setter setter = nullptr, const ValueProvider<V>* provider = nullptr)
        : m_target(target)
        , m_setter(setter)
        , m_provider(provider)
    {
    }
    void update() override { (m_target->*m_setter)(static_cast<Param>(m_provider->value())); }
    void bind(Target* target, Setter setter, const ValueProvider<V>* provider)
    {
        m_target = target;
        m_setter = setter;
        m_provider = provider;
    }

private:
    Target* m_target;
    Setter m_setter;
    const ValueProvider<V>* m_provider;
};

// The setter receives the negated value: a true provider enables what setDisabled disables.
template <typename Target>
class InverseModifier final : public Observer {
public:
    using Setter = void (Target::*)(bool);
    explicit InverseModifier(Target* target = nullptr, Setter setter = nullptr,
                             const ValueProvider<bool>* provider = nullptr)
        : m_target(target)
        , m_setter(setter)
        , m_provider(provider)
    {
    }
    void update() override { (m_target->*m_setter)(!m_provider->value()); }

private:
    Target* m_target;
    Setter m_setter;
    const ValueProvider<bool>* m_provider;
};

class BoolIconModifier final : public Observer {
public:
    BoolIconModifier(Icon* icon = nullptr, const Image* trueImage = nullptr, const Image* falseImage = nullptr,
                     const ValueProvider<bool>* provider = nullptr)
        : m_icon(icon)
        , m_trueImage(trueImage)
        , m_falseImage(falseImage)
        , m_provider(provider)
    {
    }
    // The icon is invalidated even when its image stays.
    void update() override;

private:
    Icon* m_icon;
    const Image* m_trueImage;
    const Image* m_falseImage;
    const ValueProvider<bool>* m_provider;
};

// Shows the list rows that the array holds and enables them by their property bits; on an
// entered page it restores a selection, else it asks the page to run again on entering.
// The rows of a list follow its array: shown and enabled as the array's row properties say. Those
// of a row window wait while the list's page is not shown, and are read once when it is shown next
// (entered or sliding in) or a row's state is asked: rows arriving behind another page cost
// nothing until then.
class ListModifier final : public Observer, public StaleObserver {
public:
    ListModifier(List* list = nullptr, const ArrayVariable* array = nullptr, bool useThirdBit = false)
        : m_list(list)
        , m_array(array)
        , m_useThirdBit(useThirdBit)
    {
    }
    void update() override;
    void catchUp() override
    {
        if (m_stale)
            readRows();
    }
    // Page modules bind the array once the variable table exists.
    void setArray(const ArrayVariable* array) { m_array = array; }
    bool armed() const { return m_armed; }

private:
    void readRows();
    void restoreSelection();

    List* m_list;
    const ArrayVariable* m_array;
    bool m_useThirdBit;
    bool m_armed { false };
    bool m_stale { false };
    // The rows' property bits, read together.
    std::vector<int> m_properties;
};

class ArrayModifier {
public:
    virtual ~ArrayModifier() = default;
    virtual void setRow(int row) = 0;
};

namespace detail {

template <typename T>
auto* arrayElement(const ArrayVariable* array, unsigned column, unsigned row)
{
    if constexpr (std::is_same_v<T, const char*>)
        return array->getStringVariable(column, row);
    else if constexpr (std::is_same_v<T, float>)
        return array->getFloatVariable(column, row);
    else
        return array->getIntVariable(column, row);
}

// A row beyond what an array holds comes again at each change of the value that picks it (a
// camera's clip beyond the list, shown on more than one page): one repeated failure of the
// array, shared by the modifiers that show it while they do, over once its rows are found again
// for a while. A repaint that checks a frame leaves no line.
RepeatedFailure* attachMissingRows(const ArrayVariable* array);
void detachMissingRows(const ArrayVariable* array);
void logMissingElement(RepeatedFailure* failure, const ArrayVariable* array, unsigned column, int row);
void foundElement(RepeatedFailure* failure);

} // namespace detail

// A string provider shows the element of the row it is given, in one column of an array.
template <typename T>
class ArrayModifierFormat final : public ArrayModifier {
public:
    ArrayModifierFormat(const ArrayVariable* array = nullptr, unsigned column = 0,
                        StringProvider<T>* stringProvider = nullptr)
        : m_array(array)
        , m_column(column)
        , m_stringProvider(stringProvider)
        , m_missing(detail::attachMissingRows(array))
    {
    }
    ~ArrayModifierFormat() override { detail::detachMissingRows(m_array); }
    ArrayModifierFormat(const ArrayModifierFormat&) = delete;
    ArrayModifierFormat& operator=(const ArrayModifierFormat&) = delete;
    // Page modules bind the array once the variable table exists.
    void setArray(const ArrayVariable* array)
    {
        detail::detachMissingRows(m_array);
        m_array = array;
        m_missing = detail::attachMissingRows(array);
    }
    void setRow(int row) override
    {
        if (row < 0 || !m_array)
            return;
        auto* element = detail::arrayElement<T>(m_array, m_column, unsigned(row));
        if (!element) {
            detail::logMissingElement(m_missing, m_array, m_column, row);
            return;
        }
        detail::foundElement(m_missing);
        // setProvider formats again.
        m_stringProvider->setProvider(element);
    }

private:
    const ArrayVariable* m_array;
    unsigned m_column;
    StringProvider<T>* m_stringProvider;
    RepeatedFailure* m_missing;
};

// One column of an array bound to a target variable (T = const char* or int). The value the
// target had before the list changed it is kept, so a rollback can put it back.
template <typename T>
class SyncMapping final : public List::SyncMappingBase {
public:
    using Saved = std::conditional_t<std::is_same_v<T, const char*>, std::string, T>;

    SyncMapping(const ArrayVariable* array = nullptr, unsigned column = 0, VariableBase<T>* variable = nullptr)
        : m_array(array)
        , m_column(column)
        , m_variable(variable)
    {
    }
    // Page modules bind the array and the target once the variable table exists; the target's
    // value at that moment is the one a rollback restores until the list commits.
    void bind(const ArrayVariable* array, VariableBase<T>* variable)
    {
        m_array = array;
        m_variable = variable;
        if (m_variable)
            m_saved = copyOf(m_variable->value());
    }
    // The target changed from elsewhere; its own write is not one of those.
    void update() override
    {
        if (!m_busy && m_variable)
            m_saved = copyOf(m_variable->value());
    }
    void apply(int row, bool save) override
    {
        auto* element = elementAt(row);
        if (!element)
            return;
        if (save)
            m_saved = copyOf(element->value());
        m_busy = true;
        Engine::setVariable(m_variable, element->value());
        m_busy = false;
    }
    bool matches(int row) override
    {
        auto* element = elementAt(row);
        if (!element)
            return false;
        if constexpr (std::is_same_v<T, const char*>)
            return std::string_view(m_variable->value() ? m_variable->value() : "") ==
                   std::string_view(element->value() ? element->value() : "");
        else
            return m_variable->value() == element->value();
    }
    void restore() override
    {
        if constexpr (std::is_same_v<T, const char*>)
            Engine::setVariable(m_variable, m_saved.c_str());
        else
            Engine::setVariable(m_variable, m_saved);
    }
    const Saved& saved() const { return m_saved; }

private:
    static Saved copyOf(T value)
    {
        if constexpr (std::is_same_v<T, const char*>)
            return value ? value : "";
        else
            return value;
    }
    auto* elementAt(int row) const
    {
        return row < 0 || !m_array || !m_variable ? nullptr : detail::arrayElement<T>(m_array, m_column, unsigned(row));
    }

    const ArrayVariable* m_array;
    unsigned m_column;
    VariableBase<T>* m_variable;
    Saved m_saved {};
    bool m_busy { false };
};

} // namespace Engine
