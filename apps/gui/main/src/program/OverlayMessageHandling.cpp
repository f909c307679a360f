/*
 * Queues overlay messages by type and shows one at a time on the global message page. postMessage
 * adds a table entry to its type's queue, current picks the front of the first queue that is not
 * empty, and showCurrent writes it to the page and the shared block. checkClosed notices that the
 * box has been closed, drops the answered message and brings up the next. m_showing records that
 * this class has put a message up, so it must change together with MessageIsVisible.
 */
#include "OverlayMessageHandling.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include <algorithm>
#include <cstring>

namespace {

using Description = OverlayMessageHandling::Description;
using namespace GuiEvents;

// Stands for "nothing queued": id 0 is what showCurrent, withdraw and checkClosed test for.
constexpr Description emptyMessage { 0, "None", 0, 0, 0, 0, 0, 0, 0, 0 };

// In table order, which only the scan of postMessage sees.
constexpr Description descriptions[] = {
    { 13, "SecondMotorController", 0, 1448, 1355, 1029, 0, 0, 0, 0 },
    { 1, "WrongModemVersion", 0, 1448, 1450, 1029, 0, 1422, Event_ModemUpdateStart, 0 },
    { 2, "OneWireFailed", 1, 1448, 1290, 1029, 0, 0, 0, 0 },
    { 3, "OneWireModemCorrupted", 1, 1448, 1291, 1029, 0, 0, 0, 0 },
    { 4, "OneWireRingCorrupted", 1, 1448, 1292, 1029, 0, 0, 0, 0 },
    { 5, "FileNotFound", 1, 1448, 1130, 1029, 0, 0, 0, 0 },
    { 6, "FileAlreadyExists", 1, 1448, 1127, 1283, Event_EditCanceled, 1295, Event_EditOverwrite, 0 },
    { 7, "EndSlateWarning", 1, 1448, 1078, 1029, 0, 0, 0, 3 },
    { 8, "MissingHardwareInfoWarning", 0, 1448, 1263, 1029, 0, 0, 0, 0 },
    { 9, "FatalSystemError", 0, 1448, 1121, 1029, 0, 0, 0, 0 },
    { 10, "ClearLogFiles", 2, 1325, 954, 1283, Event_EditCanceled, 1451, Event_EditConfirmed, 0 },
    { 11, "ClearLensFiles", 2, 1125, 1126, 1283, 0, 1451, Event_FileBrowserDeleteFile, 0 },
    { 12, "CustomRingUpload", 2, 1083, 1039, 1283, Event_CustomRingUploadCancel, 1083, Event_CustomRingUploadConfirm, 0 },
    { 14, "CinefadeModeWarning", 1, 1448, 1015, 1029, 0, 0, 0, 0 },
    { 15, "KnobSensorFailed", 0, 1448, 1061, 1029, 0, 0, 0, 0 },
    { 16, "ScreenSaverImagesMissing", 2, 1353, 548, 1029, 0, 0, 0, 0 },
    { 17, "ClearCustomRing", 2, 1025, 954, 1283, Event_EditCanceled, 1451, Event_EditConfirmed, 0 },
    { 18, "FocusMotorSettingNotTaken", 1, 1448, 916, 1029, 0, 0, 0, 0 },
    { 19, "FileEditFromUsbNotPossible", 2, 1206, 536, 1029, 0, 0, 0, 0 },
    { 20, "ScreenSaverFileFormat", 2, 1353, 547, 1029, 0, 0, 0, 0 },
    { 21, "DiopterLensWrongCombo", 1, 1049, 529, 1029, 0, 0, 0, 0 },
    { 22, "DiopterShimLimits", 1, 1049, 530, 1029, 0, 0, 0, 0 },
    { 23, "DiopterInputMissing", 1, 1049, 528, 1029, 0, 0, 0, 0 },
    { 24, "DiopterShortcutUnavailableWarning", 1, 1049, 1059, 1029, 0, 0, 0, 0 },
    { 25, "CamZoomUserButtonNotSupportedWarning", 1, 1448, 1000, 1029, 0, 0, 0, 0 },
    { 26, "IrisMotorSettingNotTaken", 1, 1448, 917, 1029, 0, 0, 0, 0 },
    { 27, "ZoomMotorSettingNotTaken", 1, 1448, 918, 1029, 0, 0, 0, 0 },
    { 28, "AUXMotorSettingNotTaken", 1, 1448, 919, 1029, 0, 0, 0, 0 },
};

// The message shown, which a key's answer names: a page takes only its own message's answer.
void noteShown(int32_t id)
{
    if (auto* shown = GuiVariables::variable<int>(GuiVariables::Var::MessageShown_Local); shown && shown->value() != id)
        shown->setValue(id);
}

} // namespace

OverlayMessageHandling::OverlayMessageHandling(const gen::BlockSet& blocks, std::function<void(uint32_t)> post)
    : m_blocks(blocks)
    , m_post(std::move(post))
{
}

// An id without a table entry is ignored. A type 0 message posted while a type 1 message is up
// takes over the page; the older one stays in its queue and returns after the dismissal.
void OverlayMessageHandling::postMessage(int32_t id)
{
    bool found = false;
    for (const Description& d : descriptions) {
        if (d.id != id)
            continue;
        found = true;
        std::deque<const Description*>& queue = m_queues[d.type];
        // Queues hold pointers into the constant table, so comparing addresses is enough to keep a
        // message from waiting twice.
        if (std::find(queue.begin(), queue.end(), &d) == queue.end())
            queue.push_back(&d);
    }
    if (found)
        showCurrent(current());
}

void OverlayMessageHandling::withdraw(int32_t id)
{
    // Must be determined before the erase, after which current already names another message.
    const bool shown = m_showing && current().id == id;
    for (auto& queue : m_queues)
        std::erase_if(queue, [id](const Description* d) { return d->id == id; });
    if (!shown)
        return;
    // The next message replaces the withdrawn one in the open box, without hiding it in between.
    if (current().id != 0) {
        showCurrent(current());
        return;
    }
    // Cleared along with the visibility, so that checkClosed does not take the hidden box for one
    // that was closed and dismiss a message.
    m_showing = false;
    noteShown(0);
    if (storeChanged(m_blocks.get<gen::MemGuiLocal>().MessageIsVisible, uint8_t(0)))
        m_post(gen::VarMessageIsVisibleChanged);
}

void OverlayMessageHandling::dismiss()
{
    // Searches in the same order as current, so the entry removed is the one current returns. Only
    // one is removed, hence the break.
    for (auto& queue : m_queues) {
        if (!queue.empty()) {
            queue.pop_front();
            break;
        }
    }
    showCurrent(current());
}

void OverlayMessageHandling::checkClosed()
{
    const auto& gui = m_blocks.get<gen::MemGuiLocal>();
    // A message that waited behind the question box shows once the box has gone.
    if (!m_showing && !gui.EditErrorIsVisible_Local && current().id != 0) {
        showCurrent(current());
        return;
    }
    // Goes on only when a message was put up and its visible flag has since been cleared, which
    // means the box was closed.
    if (!m_showing || gui.MessageIsVisible)
        return;
    // Reset before dismiss, because showCurrent holds the next message back for the question box
    // only while m_showing is false.
    m_showing = false;
    noteShown(0);
    dismiss();
}

// Lower types come first, and within a type the oldest message. The reference points into constant
// data and stays valid when the queues change.
const OverlayMessageHandling::Description& OverlayMessageHandling::current() const
{
    for (const auto& queue : m_queues)
        if (!queue.empty())
            return *queue.front();
    return emptyMessage;
}

// Also called for a message already on the page, which then gets its contents written again and
// its timer restarted.
void OverlayMessageHandling::showCurrent(const Description& message)
{
    if (message.id == 0)
        return;
    auto& gui = m_blocks.get<gen::MemGuiLocal>();
    // One question at a time: while the question box asks, the message waits its turn.
    if (!m_showing && gui.EditErrorIsVisible_Local)
        return;
    LOG(LogLight, "Showing message \"%s\"", message.name);
    if (storeChanged(gui.MessageType, gen::MessageType(message.type)))
        m_post(gen::VarMessageTypeChanged);

    namespace page = global_OverlayMessage;
    page::title.setTextId(message.title);
    page::body.setTextId(message.body);
    // A text id of 0 hides the button. An event id of 0 only disables its event: message 1 shows
    // its first button, but that button posts nothing through firstFire.
    page::firstButton.setVisible(message.firstButton != 0);
    page::firstButton.setTextId(message.firstButton);
    page::firstFire.setEnabled(message.firstEvent != 0);
    page::firstFire.setEventId(message.firstEvent);
    page::secondButton.setVisible(message.secondButton != 0);
    page::secondButton.setTextId(message.secondButton);
    page::secondFire.setEnabled(message.secondEvent != 0);
    page::secondFire.setEventId(message.secondEvent);
    // The box is shared, so a message without auto-close has to stop a timer left running by the
    // one before it. The value itself is only tested against 0 here.
    if (message.autoClose != 0) {
        page::autoCloseTimer.setEnabled(true);
        page::autoCloseTimer.restart();
    } else {
        page::autoCloseTimer.setEnabled(false);
        page::autoCloseTimer.stop();
    }
    noteShown(message.id);
    // Comes after the texts and buttons, so the page is already filled when its visibility is
    // announced.
    if (storeChanged(gui.MessageIsVisible, uint8_t(1)))
        m_post(gen::VarMessageIsVisibleChanged);
    m_showing = true;
}
