/*
 * Compares the shown buffer with a full repaint and logs the faults found. A drawn frame is
 * compared at once, an idle one only when the engine's check is due or a record arrived since the
 * last comparison. Frames that differ are also saved as picture pairs, up to a limit.
 */
#include "FrameChecking.h"

#include "Host.h"
#include "Log.h"
#include "PngFile.h"

#include "widget-engine/GuiManager.h"

#include <string>

namespace {

// At most this many pairs of pictures in a run: a fault that comes back on every page change
// must not fill the disk.
constexpr unsigned maxPictures = 20;

} // namespace

FrameChecking::FrameChecking()
    : m_check(Engine::GuiManager::instance())
{
    LOG(LogLight, "Frame check on: every frame is compared with a full repaint.");
}

void FrameChecking::afterDrawnFrame(const Engine::Framebuffer<unsigned int>& shown) { check(shown); }

void FrameChecking::afterIdleFrame(const Engine::Framebuffer<unsigned int>& shown)
{
    if (m_check.idleCheckDue() || m_recordsSinceCheck)
        check(shown);
}

void FrameChecking::check(const Engine::Framebuffer<unsigned int>& shown)
{
    // Cleared for drawn frames too, so a record already covered by one does not by itself force a
    // check on the next idle frame.
    m_recordsSinceCheck = false;
    const Engine::FrameCheck::Result result = m_check.check(shown);
    if (!result.contrastRecord.empty())
        LOG(Error, "%s", result.contrastRecord.c_str());
    if (result.frameRecord.empty())
        return;
    LOG(Error, "%s", result.frameRecord.c_str());
    // Past the limit only the pictures stop; the fault is already logged.
    if (m_pictures >= maxPictures)
        return;
    // Counted before writing, so a failed write also uses up a number.
    const std::string stem = host::path("/tmp/frame-check-" + std::to_string(++m_pictures));
    const int w = shown.physWidth(), h = shown.physHeight();
    if (writeRgbPng(stem + "-shown.png", shown.buffer(), w, h) &&
        writeRgbPng(stem + "-repaint.png", m_check.repaint().data(), w, h))
        LOG(LogLight, "Frame check: the frame is in %s-shown.png, its full repaint in %s-repaint.png", stem.c_str(),
            stem.c_str());
    else
        LOG(Warn, "Frame check: could not write %s-shown.png and -repaint.png", stem.c_str());
}
