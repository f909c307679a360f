// update: applies a system update image with the outside updater and shows its progress; the
// power key held for 1.5 s while no update runs switches the unit off. No options.
#include "FramebufferDevice.h"
#include "InputEventHandling.h"
#include "Log.h"
#include "PowerOff.h"
#include "SwUpdate.h"
#include "UpdateModel.h"
#include "boardinfo.h"
#include "gen/Pages_gen.h"

#include "EventPoll.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Trace.h"

#include <exception>
#include <linux/input.h>
#include <string>

namespace {

// The program logs from LogMost up; it has no level variable of its own.
const int32_t threshold = LogMost;

constexpr uint32_t powerKey(uint32_t value) { return value | uint32_t(KEY_POWER) << 8 | uint32_t(EV_KEY) << 24; }

constexpr InputEventHandling::KeyEntry keyTable[] = {
    { powerKey(0), GuiEvents::Event_ButtonSoftPowerReleased, "Event_ButtonSoftPowerReleased" },
    { powerKey(1), GuiEvents::Event_ButtonSoftPowerPressed, "Event_ButtonSoftPowerPressed" },
};

struct HardwareTexts {
    std::string serial;
    std::string board;
    std::string revision;
};

HardwareTexts readHardwareInfo()
{
    HardwareTexts texts;
    BoardInfo info;
    info.load();
    for (auto [name, text] : { std::pair { "serial", &texts.serial }, std::pair { "board", &texts.board },
                               std::pair { "revision", &texts.revision } })
        if (!info.getString(name, *text))
            *text = "Unknown";
    return texts;
}

void run()
{
    FramebufferDevice display("/dev/fb0", 2);
    display.open(false);
    Engine::Framebuffer<unsigned int> painter(display.width(), display.height(), 8,
                                              static_cast<unsigned int*>(display.backBuffer()), 0);
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setPainter(&painter);
    Engine::Trace::instance().setUserEventNames(GuiEventNames, GuiEventNameCount);
    InputEventHandling::useKeyTable(keyTable, std::size(keyTable));
    manager.setModelHooks(UpdateModel::initGuiModel, UpdateModel::syncGuiModel);
    manager.initModel();
    static Engine::Page* const overlayPages[] = { &global_Overlay::page };
    manager.setOverlayPages(overlayPages, 1);
    manager.setBehaviorContainers(nullptr, 0);
    manager.setActivePage(&UpdatePage::page);

    const HardwareTexts hardware = readHardwareInfo();
    UpdateModel::presetVariables(hardware.board, hardware.serial);

    InputEventHandling input(display.width(), display.height(), [] {});
    EventPoll poll;
    SwUpdate update(poll);
    try {
        update.start(hardware.board, hardware.revision);
    } catch (const std::exception&) {
        LOG(Error, "Could not init swupdate progress");
    }

    bool powerOffArmed = false;
    const Engine::Rect screen { 0, 0, int16_t(display.width()), int16_t(display.height()) };
    while (!EventPoll::isQuitRequested()) {
        // The updater's output is read also while its progress socket is not open: unread, it
        // would fill the pipe and stop the updater.
        const bool open = update.tryOpen();
        while (poll.wait(0) == EventPoll::Handled) {
        }
        if (!open && update.state() == DelayedOpen::Failed)
            update.finish(SwUpdate::Result::NoUpdater);
        update.reap();
        if (!update.running()) {
            input.process(false, true, false, false);
            const int countdown = UpdateModel::powerHoldTimer();
            if (countdown > 0)
                powerOffArmed = true;
            if (powerOffArmed && countdown == 0)
                powerOff();
        }
        if (manager.processEvents()) {
            painter.setBuffer(static_cast<unsigned int*>(display.backBuffer()));
            manager.render(screen);
            manager.composite();
            display.flip();
        } else {
            display.waitForVsync();
        }
    }
}

} // namespace

int main()
{
    logThreshold = &threshold;
    try {
        run();
    } catch (const std::exception&) {
        // The reason was logged where it was raised.
        return 1;
    }
    return 0;
}
