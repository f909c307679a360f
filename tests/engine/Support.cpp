#include "Support.h"

#include "widget-engine/Glue.h"
#include "widget-engine/Trace.h"

#include "TestProgram.h"
#include "TestRoot.h"

#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; runProbe hands it on so the child inherits the
// test's environment.
extern char** environ;

namespace EngineTest {
uint32_t FakeClock::now = 1000;

std::string LogFile::path() { return testsupport::TestRoot::process().logFile(); }

// A log that does not exist yet counts as length 0, so since() with that mark later returns
// everything written.
size_t LogFile::mark()
{
    struct stat info {};
    return ::stat(path().c_str(), &info) == 0 ? size_t(info.st_size) : 0;
}

std::string LogFile::since(size_t mark)
{
    const std::string all = testsupport::readFile(path());
    // The comparison keeps substr from throwing when the file is now shorter than the mark;
    // nothing new gives an empty string.
    return mark < all.size() ? all.substr(mark) : std::string();
}

std::string rectText(const Engine::Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

int runProbe(const std::vector<std::string>& args)
{
    testsupport::ProgramCommand command = testsupport::programCommand(ENGINE_PROBE_PATH, args, "engine_probe");
    std::vector<char*> argv = command.execArgv();
    pid_t pid = 0;
    // posix_spawn returns its error number directly, so anything but 0 means there is no child to
    // wait for.
    if (::posix_spawn(&pid, command.file.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A probe that ends with exit(3) gives 3; one killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The offscreen records into its own ops, not into this painter's; offscreens keeps the pointer so
// a test can reach them.
Engine::Painter* RecordingPainter::createOffscreen()
{
    auto* offscreen = new RecordingPainter(m_width, m_height);
    offscreens.push_back(offscreen);
    return offscreen;
}

void RecordingPainter::blit(const Engine::Image& source, int, int, const Engine::Rect& destination)
{
    ops.push_back("blit " + std::to_string(source.width) + " at " + rectText(destination));
}

int RecordingPainter::drawArc(Arc* arc, int cx, int cy, int start, int end)
{
    ops.push_back("arc " + std::to_string(arc ? arc->innerRadius : 0) + "-" +
                  std::to_string(arc ? arc->outerRadius : 0) + " at " + std::to_string(cx) + "," +
                  std::to_string(cy) + " from " + std::to_string(start) + " to " + std::to_string(end));
    return 0;
}

void RecordingPainter::drawImage(const Engine::Image* image, int sourceX, int sourceY,
                                 const Engine::Rect& destination)
{
    ops.push_back("image " + std::to_string(image ? image->width : 0) + " from " + std::to_string(sourceX) + "," +
                  std::to_string(sourceY) + " at " + rectText(destination));
}

void RecordingPainter::drawImageScaled(const Engine::Image* image, const Engine::Rect& source,
                                       const Engine::Rect& destination)
{
    ops.push_back("scaled " + std::to_string(image ? image->width : 0) + " from " + rectText(source) + " at " +
                  rectText(destination));
}

void RecordingPainter::drawImageOutline(const Engine::Image* image, int sourceX, int sourceY,
                                        const Engine::Rect& destination, int radius)
{
    ops.push_back("outline " + std::to_string(image ? image->width : 0) + " from " + std::to_string(sourceX) +
                  "," + std::to_string(sourceY) + " at " + rectText(destination) + " radius " +
                  std::to_string(radius));
}

void RecordingPainter::clear() { ops.push_back("clear " + rectText(clip)); }

// Records the part inside the clip: with the clip 0,0,800,480, a rectangle 790,0,20,10 is logged
// as 790,0,10,10. Image calls log their destination unclipped.
void RecordingPainter::clearRect(const Engine::Rect& rect)
{
    Engine::Rect visible = rect;
    visible.intersect(clip);
    ops.push_back("clearRect " + rectText(visible));
}

bool RecordingPainter::setRotation(int degrees)
{
    // A negative result refuses the angle and keeps the previous rotation. What is stored is the
    // turns, not degrees, and width() and height() do not change with it.
    const int turns = quarterTurns(degrees);
    if (turns < 0)
        return false;
    m_rotation = turns;
    return true;
}

void RecordingPainter::surfaceImage(Engine::Image& out)
{
    // Describes four bytes per pixel, 1536000 for 800 by 480, but carries a null pixel pointer, so
    // only the dimensions are usable.
    out = Engine::Image { uint32_t(m_width * m_height * 4), m_width, m_height, 1, nullptr };
}

void RecordingPainter::fill(const Engine::Rect& rect, bool)
{
    Engine::Rect visible = rect;
    visible.intersect(clip);
    ops.push_back("fill " + rectText(visible));
}

TestWidget::TestWidget(const char* name, int16_t x, int16_t y, int16_t width, int16_t height)
    : Engine::Widget(Engine::Widget::Descriptor { x, y, width, height, 0, 0, true, 0xffffffff, 0xff000000, false,
                                                  0xffa5a5a5, 0xff282828, 0, 0, nullptr, nullptr, nullptr, false, 0,
                                                  0, 0, 0xff000000, 0, nullptr, name })
{
}

void TestWidget::drawContent(Engine::Painter& painter, const Engine::Rect& rect)
{
    drawnAt = rect;
    // Logged before the children draw, so a parent's name precedes theirs in a shared log.
    if (drawLog)
        drawLog->push_back(name());
    Engine::Rect content = rect;
    drawBackground(painter, content);
    for (uint16_t i = 0; i < childCount(); ++i)
        if (Engine::Widget* c = child(i))
            c->draw(painter);
}

bool TestWidget::touch(const Engine::TouchPoint& point)
{
    touches.push_back(point);
    if (point.phase == Engine::TouchPoint::Touch)
        return takesTouch;
    // With keepTouches at 2, the next two points after the touch return true and the third false;
    // refused points are recorded too.
    return keepTouches-- > 0;
}

void GuiFixture::SetUp()
{
    FakeClock::now = 1000;
    // Installed before the manager is reset, so times it reads during setup already come from
    // FakeClock.
    Engine::setClock(&FakeClock::read);
    Engine::Trace::instance().setCategories(nullptr);
    gui.reset();
    gui.setPainter(&painter);
    gui.initModel();
    gui.elapsed();
    if (Engine::FrameCheck::requested())
        frameCheck.emplace(gui);
}

void GuiFixture::expectFrameShowsRepaint(const Engine::Framebuffer<unsigned int>& fb)
{
    // Without a requested frame check this passes silently.
    if (!frameCheck)
        return;
    const Engine::FrameCheck::Result result = frameCheck->check(fb);
    EXPECT_TRUE(result.checked);
    EXPECT_FALSE(result.frameDiffers) << result.frameRecord;
}

void GuiFixture::TearDown()
{
    frameCheck.reset();
    // The manager outlives the test; nothing of the test may stay registered with it. The
    // test's pages are gone already: the manager forgets them before it ends the transition.
    Engine::Trace::instance().setCategories(nullptr);
    gui.reset();
    gui.setTransitionPage(nullptr);
    gui.setCompositor(nullptr);
    gui.setMenu(nullptr);
    gui.setPageListener(nullptr);
    gui.setRotationVariable(nullptr);
    gui.setModelHooks({}, {});
    gui.setDrawOutlines(false);
    gui.runReactions();
    gui.reset();
    // The painter is a member of the fixture and dies with it, while the manager lives on. It is
    // detached only after the reactions and the last reset have run.
    gui.setPainter(nullptr);
    Engine::setClock(nullptr);
}

} // namespace EngineTest
