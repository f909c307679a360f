#pragma once

// The program side of the bridge: the GUI program's own Var<T> classes (GuiVar.h), byte and
// counter providers over plain memory, and observers that record the order in which a
// notification reaches them.

#include "guivars/GuiVar.h"
#include "varbridge/VarBridge.h"

#include "widget-engine/Object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
