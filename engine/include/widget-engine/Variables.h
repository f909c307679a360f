#pragma once

// The engine's only view of GUI variables: abstract providers and variables that the variable
// bridge implements. The engine never constructs or owns a variable.

#include <cstdint>

namespace Engine {

// Never deleted through this base, as Condition.
class ValueProviderBase {
public:
    // A text for trace and log lines.
    virtual const char* name() const = 0;

protected:
    ~ValueProviderBase() = default;
};

template <typename T>
class ValueProvider : public ValueProviderBase {
public:
    virtual T value() const = 0;
};

template <typename T>
class VariableBase : public ValueProvider<T> {
public:
    virtual int flags() const = 0;
    // True when the value was accepted (also when it was already held).
    virtual bool setValue(T value) = 0;
};

class BoolVariable : public VariableBase<bool> {
public:
    virtual bool toggle() = 0;
    virtual int properties(bool value) const = 0;
    virtual int textKey(bool value) const = 0;
};

template <typename T>
class ScalarVariable : public VariableBase<T> {
public:
    virtual T min() const = 0;
    virtual T max() const = 0;
    virtual bool increment(T step, bool wrap) = 0;
};

// value() is the index of the current entry; negative when none is valid.
class EnumVariable : public VariableBase<int> {
public:
    virtual unsigned size() const = 0;
    virtual int properties(int index) const = 0;
    virtual int textKey(int index) const = 0;
    virtual bool increment(int step, bool wrap) = 0;
};

class StringVariable : public VariableBase<const char*> {
public:
    virtual unsigned size() const = 0;
};

class ArrayVariable {
public:
    virtual ~ArrayVariable() = default;
    virtual const char* name() const = 0;
    virtual uint8_t* address() const = 0;
    virtual unsigned width() const = 0;
    virtual unsigned rowSize() const = 0;
    virtual unsigned columnSize() const = 0;
    virtual int properties(unsigned row) const = 0;
    // The property bits of rows 0 .. count - 1 into out, as properties() gives each: a table
    // may read what its rows share once.
    virtual void rowProperties(unsigned count, int* out) const
    {
        for (unsigned row = 0; row < count; ++row)
            out[row] = properties(row);
    }
    virtual ScalarVariable<int>* getIntVariable(unsigned column, unsigned row) const = 0;
    virtual ScalarVariable<float>* getFloatVariable(unsigned column, unsigned row) const = 0;
    virtual StringVariable* getStringVariable(unsigned column, unsigned row) const = 0;
};

} // namespace Engine
