#pragma once

// Shared pieces of the engine tests: a clock the test sets, a painter that records what is
// drawn, small widgets and actions that record what happens to them, variables with limits,
// and the log file the engine writes to.

#include "widget-engine/Action.h"
#include "widget-engine/FrameCheck.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Painter.h"
#include "widget-engine/Variables.h"
#include "widget-engine/Widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace EngineTest {

struct FakeClock {
    static uint32_t now;
    static uint32_t read() { return now; }
};

// The engine's log lines, read back from the file HU_LOG names for this test program.
class LogFile {
public:
    static std::string path();
    static size_t mark();
    // Everything logged since the mark.
    static std::string since(size_t mark);
};

std::string rectText(const Engine::Rect& r);

// An event number of the program's own, which the engine passes on without a meaning of its own.
inline constexpr uint32_t userEvent = 200;

// Runs the probe program (a process of its own, under the emulator in the armhf build) and
// returns its exit status, or -1 when it did not exit normally.
int runProbe(const std::vector<std::string>& args);

// Records every drawing call as one line of text.
class RecordingPainter : public Engine::Painter {
public:
    RecordingPainter(int width = 800, int height = 480)
        : m_width(width)
        , m_height(height)
    {
    }

    Engine::Painter* createOffscreen() override;
    void beginFrame() override { ops.push_back("begin"); }
    void endFrame() override { ops.push_back("end"); }
    int drawArc(Arc* arc, int cx, int cy, int start, int end) override;
    void drawImage(const Engine::Image* image, int sourceX, int sourceY, const Engine::Rect& destination) override;
    void blit(const Engine::Image& source, int, int, const Engine::Rect& destination) override;
    void drawImageScaled(const Engine::Image* image, const Engine::Rect& source,
                         const Engine::Rect& destination) override;
    void drawImageOutline(const Engine::Image* image, int sourceX, int sourceY, const Engine::Rect& destination,
                          int radius) override;
    void clear() override;
    void clearRect(const Engine::Rect& rect) override;
    void setPalette(const Engine::Color*, int) override {}
    int alphaBits() const override { return 8; }
    Engine::Surface* createSurface(int, int) override { return nullptr; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    bool setRotation(int degrees) override;
    int rotation() const override { return m_rotation; }
    void surfaceImage(Engine::Image& out) override;
    void setClipRect(const Engine::Rect& rect) override
    {
        clip = rect;
        clip.intersect(Engine::Rect { 0, 0, int16_t(m_width), int16_t(m_height) });
    }
    void resetClip() override { clip = Engine::Rect { 0, 0, int16_t(m_width), int16_t(m_height) }; }
    void setColors(Engine::Color, Engine::Color) override {}
    void fill(const Engine::Rect& rect, bool blend) override;

    std::vector<std::string> ops;
    Engine::Rect clip { 0, 0, 800, 480 };
    std::vector<RecordingPainter*> offscreens;

private:
    int m_width;
    int m_height;
    int m_rotation { 0 };
};

// A plain container widget: draws its background, then its children, and tells the log when
// it is drawn. It takes a touch that begins on it when takesTouch is set.
class TestWidget : public Engine::Widget {
public:
    TestWidget(const char* name, int16_t x, int16_t y, int16_t width, int16_t height);
    explicit TestWidget(const Engine::Widget::Descriptor& descriptor)
        : Engine::Widget(descriptor)
    {
    }

    void drawContent(Engine::Painter& painter, const Engine::Rect& rect) override;
    bool acceptsTouch() const override { return takesTouch; }
    bool touch(const Engine::TouchPoint& point) override;
    bool isFocusable() const override { return focusable; }
    bool hasFocus() const override { return focused; }
    void setFocus(bool on) override { focused = on; }

    bool takesTouch { false };
    // How many points after the TOUCH the widget keeps the touch for.
    int keepTouches { 0 };
    bool focusable { false };
    bool focused { false };
    std::vector<Engine::TouchPoint> touches;
    std::vector<std::string>* drawLog { nullptr };
    Engine::Rect drawnAt {};
};

// Appends its label to a shared log and runs an optional hook.
class RecordingAction : public Engine::Action {
public:
    RecordingAction(std::vector<std::string>& log, std::string label, std::function<void()> hook = {})
        : m_log(log)
        , m_label(std::move(label))
        , m_hook(std::move(hook))
    {
    }
    bool execute() override
    {
        m_log.push_back(m_label);
        if (m_hook)
            m_hook();
        return true;
    }

private:
    std::vector<std::string>& m_log;
    std::string m_label;
    std::function<void()> m_hook;
};

// A variable in the way the bridge keeps one: equal values notify nobody, values outside the
// limits are refused, accepted changes notify the observers in order.
template <typename T, typename Interface>
class FakeVariable : public Interface {
public:
    explicit FakeVariable(const char* name, T value = T {})
        : m_name(name)
        , m_value(value)
    {
    }
    const char* name() const override { return m_name; }
    T value() const override { return m_value; }
    int flags() const override { return 1; }
    bool setValue(T value) override
    {
        ++writes;
        if (refuse && refuse(value))
            return false;
        if (value == m_value)
            return true;
        m_value = value;
        for (Engine::Observer* o : observers)
            o->update();
        return true;
    }

    std::vector<Engine::Observer*> observers;
    std::function<bool(T)> refuse;
    int writes { 0 };

private:
    const char* m_name;
    T m_value;
};

class IntVariable : public FakeVariable<int, Engine::ScalarVariable<int>> {
public:
    using FakeVariable::FakeVariable;
    int min() const override { return 0; }
    int max() const override { return 100; }
    bool increment(int, bool) override { return false; }
};

class BoolVariable : public FakeVariable<bool, Engine::BoolVariable> {
public:
    using FakeVariable::FakeVariable;
    bool toggle() override { return setValue(!value()); }
    int properties(bool) const override { return 3; }
    int textKey(bool) const override { return 0; }
};

class StringVariable : public Engine::StringVariable {
public:
    explicit StringVariable(const char* name)
        : m_name(name)
    {
    }
    const char* name() const override { return m_name; }
    const char* value() const override { return text.c_str(); }
    int flags() const override { return 1; }
    bool setValue(const char* value) override
    {
        if (!value)
            return false;
        text = value;
        return true;
    }
    unsigned size() const override { return 0; }
    std::string text;

private:
    const char* m_name;
};

inline Engine::Page::Descriptor pageDescriptor(const char* name, bool keptInHistory = true, bool modal = false,
                                               bool transparent = false)
{
    return Engine::Page::Descriptor { 0xff000000, 1, uint8_t(keptInHistory), uint8_t(transparent), uint8_t(modal),
                                      name, name };
}

// Gives every test a clean GUI manager on the recording painter, a fake clock and no trace;
// with HU_FRAME_CHECK=1 (the engine's tests run so) also the frame check.
class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The frame the manager drew last into fb shows what a full repaint of the same state
    // shows (with the check on). The contrast of the tests' pages of samples is not held to
    // the GUI's.
    void expectFrameShowsRepaint(const Engine::Framebuffer<unsigned int>& fb);

    Engine::GuiManager& gui { Engine::GuiManager::instance() };
    RecordingPainter painter;
    std::optional<Engine::FrameCheck> frameCheck;
};

} // namespace EngineTest
