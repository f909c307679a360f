#pragma once

// The program side of the bridge as the GUI programs build it: thin Var<T> classes over the
// library's kinds, byte and counter providers over plain memory, and observers that record the
// order in which a notification reaches them.

#include "varbridge/VarBridge.h"

#include "widget-engine/Object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace GuiType {
template <typename T>
struct CEnum {};
struct Array {};
} // namespace GuiType

namespace Backend {

// Var<T> derives from exactly one library class and adds no fields; only the destructor and
// getDirectValue are the program's own.
template <>
class Var<bool> final : public Variable::Flag<bool> {
public:
    bool getDirectValue(bool&) const override { return false; }
};

template <>
class Var<int> final : public Variable::Scalar<int> {
public:
    bool getDirectValue(int&) const override { return false; }
};

template <>
class Var<float> final : public Variable::Scalar<float> {
public:
    bool getDirectValue(float&) const override { return false; }
};

template <>
class Var<const char*> final : public Variable::String<const char*> {
public:
    bool getDirectValue(const char*&) const override { return false; }
};

template <>
class Var<GuiType::CEnum<int>> final : public Variable::Enum<int> {
public:
    explicit Var(const Variable::IEnumType<int>* type)
        : Variable::Enum<int>(type)
    {
    }
    bool getDirectValue(int&) const override { return false; }
};

template <>
class Var<GuiType::Array> : public Variable::Array {
public:
    using Variable::Array::Array;
};

} // namespace Backend

namespace BridgeTest {

// The order in which observers and callbacks ran, shared by every recorder of a test.
struct Journal {
    static std::vector<std::string> entries;
};

class RecordingObserver : public Engine::Observer {
public:
    explicit RecordingObserver(std::string name, std::function<void()> action = {})
        : m_name(std::move(name))
        , m_action(std::move(action))
    {
    }
    void update() override
    {
        Journal::entries.push_back(m_name);
        if (m_action)
            m_action();
    }

private:
    std::string m_name;
    std::function<void()> m_action;
};

void recordCallback();

// Availability bytes at an address, copied into the slot's buffer on every read, as the GUI
// program's byte reader does.
class ByteProvider : public Backend::Variable::IReadAccess<unsigned char*> {
public:
    ByteProvider(const unsigned char* bytes, unsigned length)
        : m_bytes(bytes)
        , m_length(length)
    {
    }
    bool getValue(unsigned char*& buffer) const override
    {
        ++reads;
        if (failing)
            return false;
        std::memcpy(buffer, m_bytes, m_length);
        return true;
    }
    unsigned size() const override { return m_length; }

    bool failing { false };
    mutable int reads { 0 };

private:
    const unsigned char* m_bytes;
    unsigned m_length;
};

// A plain value read through a pointer; failing makes every read fail.
template <typename T>
class ValueProvider : public Backend::Variable::IReadAccess<T> {
public:
    explicit ValueProvider(const T* source)
        : m_source(source)
    {
    }
    bool getValue(T& out) const override
    {
        if (failing)
            return false;
        out = *m_source;
        return true;
    }
    unsigned size() const override { return 1; }

    bool failing { false };

private:
    const T* m_source;
};

// Everything printed to standard output while it lives, as text.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    std::string text() { return testing::internal::GetCapturedStdout(); }
};

class Bridge : public testing::Test {
protected:
    void SetUp() override { Journal::entries.clear(); }
    static const std::vector<std::string>& journal() { return Journal::entries; }
};

} // namespace BridgeTest
