/*
 * Runs an overlay add-on over a serial port from one wait loop. The constructor sets up the GPIO
 * line, the shared blocks and the server connection, start() powers the module and opens the port,
 * and doWork() then repeats: wait, check self-test and hang-up, give the add-on one turn under a
 * byte budget. Port data enters through handleFdEvent() and goes to the overlay or the self-test.
 * Value changes enter through handleEvent(), which uses only the record's id and reads the values
 * from the shared blocks, so an event can be replayed by hand to refresh a view.
 */
#include "UartHub.h"

#include "AddonLog.h"
#include "Event.h"
#include "LensState.h"
#include "Log.h"
#include "OverlayTexts.h"
#include "StartupContext.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace {

// The add-on's line: 8 data bits, no parity, one stop bit.
constexpr int baudrate = 115200;
constexpr uint8_t stopBits = 1;
constexpr bool parity = false;
constexpr bool oddParity = false;

constexpr const char* gpioChipPath = "/dev/gpiochip5";
constexpr unsigned moduleEnableOffset = 12;

constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemServiceMode>(),     gen::blockInfo<gen::MemLens>(),
    gen::blockInfo<gen::MemCamera>(),          gen::blockInfo<gen::MemDynamic>(),
    gen::blockInfo<gen::MemExternalDevices>(), gen::blockInfo<gen::MemDiopter>(),
    gen::blockInfo<gen::MemPersistent>(),      gen::blockInfo<gen::MemGuiLocal>(),
    gen::blockInfo<gen::MemDistanceMeasure>(), gen::blockInfo<gen::MemApp>(),
};

constexpr uint32_t subscribedEvents[] = {
    gen::VarServiceModeSerialSelfTestChanged,
    gen::VarLensTableFocusImperialChanged,
    gen::VarLensTableFocusMeterChanged,
    gen::VarLensTableIrisChanged,
    gen::VarLensTableZoomChanged,
    gen::VarCamDataAvailableChanged,
    gen::VarCamFocusDistanceMeterChanged,
    gen::VarCamFocusDistanceFeetChanged,
    gen::VarCamFocusDistanceInchChanged,
    gen::VarCamFocalLengthChanged,
    gen::VarCamTStopStringChanged,
    gen::VarCamUnitChanged,
    gen::VarDisplayUnitChanged,
    gen::VarFocusTargetValueChanged,
    gen::VarIrisTargetValueChanged,
    gen::VarZoomTargetValueChanged,
    gen::VarDofNearValueChanged,
    gen::VarDofFarValueChanged,
    gen::VarFocusScaleMagnificationValueChanged,
    gen::VarCtmStateChanged,
    gen::VarZvj1PosNormChanged,
    gen::VarZvj2PosNormChanged,
};

// The overlay starts from the current shared values.
constexpr uint32_t primedEvents[] = {
    gen::VarLensTableFocusImperialChanged,
    gen::VarLensTableFocusMeterChanged,
    gen::VarLensTableIrisChanged,
    gen::VarLensTableZoomChanged,
    gen::VarCamFocusDistanceMeterChanged,
    gen::VarCamFocusDistanceFeetChanged,
    gen::VarCamFocalLengthChanged,
    gen::VarCamTStopStringChanged,
    gen::VarFocusTargetValueChanged,
    gen::VarIrisTargetValueChanged,
    gen::VarZoomTargetValueChanged,
    gen::VarFocusScaleMagnificationValueChanged,
    gen::VarCtmStateChanged,
};

// Handed to the startup plan as a function, because the connection it needs is passed in by the
// startup code.
void subscribeUartHubEvents(ServerConnection& connection)
{
    for (uint32_t id : subscribedEvents)
        connection.subscribe(Notify { id, 0, 0 });
}

void initUartHubApp()
{
    StartupPlan plan;
    plan.blocks = programBlocks;
    plan.subscribe = subscribeUartHubEvents;
    plan.logLevelOffset = offsetof(gen::MemApp, AppUartHubLogLevel);
    runStartup(plan);
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// selfTest takes the port and the block set, so both members must stay declared before it. The set
// is only referenced here and filled later; initUartHubApp() has to run before the connection is
// fetched to receive its handler.
UartHub::UartHub(const char* device)
    : port(device, baudrate, stopBits, parity, oddParity)
    , blocks(startupBlocks())
    , selfTest(port, blocks)
{
    gpioChip = openGpioChip(gpioChipPath);
    if (!gpioChip)
        RAISE_ERROR("request moduleEn");
    initUartHubApp();
    getServerConnection()->handler = this;
    // The module stays off until start().
    moduleEnableLine = gpioChip->requestOutput(moduleEnableOffset, "UartModuleEnable", 0);
    if (!moduleEnableLine)
        RAISE_ERROR("request moduleEn");
}

UartHub::~UartHub()
{
    // The sink writes through this object.
    addon_lib_set_log_sink({});
    // The watch is dropped while its descriptor is still open, and the handler is cleared before
    // the connection closes, so that no event is delivered to an object being destroyed.
    portWatch.reset();
    port.close();
    if (ServerConnection* connection = getServerConnection())
        connection->handler = nullptr;
    closeServerConnection();
    // The module is switched off before its line is given up.
    if (moduleEnableLine)
        moduleEnableLine->setValue(0);
    moduleEnableLine.reset();
    gpioChip.reset();
}

bool UartHub::start()
{
    // Power comes first: the wait for the port below depends on the module being on. On false the
    // line stays high until the destructor lowers it.
    moduleEnableLine->setValue(1);
    if (!port.waitOpen())
        return false;
    watchPort();
    return true;
}

void UartHub::watchPort()
{
    // Only readability is asked for, since epoll reports a hang-up without being asked. Each
    // successful open needs a new call, because the watch belongs to one descriptor.
    portWatch = getEventPoll()->add(port.getFd(), this, EPOLLIN);
}

// Turns the bytes still queued into what one pass may add: 1000 queued leave 3096, 4096 or more
// leave 0, and -1 gives the full 4096.
uint32_t UartHub::writeBudget(int queued)
{
    // A failed query counts as nothing queued.
    if (queued <= 0)
        return outputRoom;
    // Compared before subtracting, because the unsigned difference would wrap: 5000 queued would
    // otherwise give a budget of over four billion instead of 0.
    return uint32_t(queued) >= outputRoom ? 0 : outputRoom - uint32_t(queued);
}

void UartHub::doWork()
{
    // The add-on layer's own level grades the line and goes into its text; the record ends the
    // line itself, so a newline of the text's own is left out.
    addon_lib_set_log_sink([this](LogLevel level, const std::string& text) {
        // Only one trailing newline is cut; any others stay in the text.
        const size_t length = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
        addonLines.write(int(level), text.substr(0, length));
    });
    AddonCallbacks callbacks;
    callbacks.write = [this](const char* data, unsigned count) { return writeLine(data, count); };
    callbacks.setBaud = [this](int baud) { setBaud(baud); };
    // The port starts at 115200; this higher rate is only handed to the add-on layer, which
    // changes the port through setBaud.
    callbacks.targetBaud = targetBaud;
    overlay.start(callbacks);
    // Replayed after overlay.start() and straight through the handler, without waiting for a
    // change. Both the metric and the imperial focus events are in the list; the one that does not
    // match the unit in use does nothing.
    for (uint32_t id : primedEvents)
        handleEvent(Notify { id, 0, 0 });
    waitTimeoutMs = firstWaitMs;

    EventPoll& poll = *getEventPoll();
    int64_t lastTurn = 0;
    while (poll.wait(waitTimeoutMs) != EventPoll::Quit) {
        // A running test keeps the longer wait that processEvent() set; once it has ended, the
        // wait drops back to 20 ms. The time-out is noticed on the first pass after the limit, so
        // with 200 ms waits it can come that much late.
        if (!selfTest.checkTimeout())
            waitTimeoutMs = idleWaitMs;
        // Tried once per pass, so a port that stays away does not hold up events or the add-on's
        // turns.
        if (hungUp)
            reopen();
        try {
            // TIOCOUTQ gives the bytes written but not yet sent. A closed port, as after a
            // hang-up, takes the same path as a failed query, so the add-on still gets its turn
            // with the full budget.
            int queued = 0;
            if (port.getFd() < 0 || ioctl(port.getFd(), TIOCOUTQ, &queued) != 0)
                queued = -1;
            overlay.poll(writeBudget(queued));
        } catch (const std::runtime_error& e) {
            // One failed turn is logged and the loop goes on; exceptions of other kinds leave
            // doWork().
            LOG(Warn, "%s", e.what());
        }
        const int64_t now = steadyNs();
        // 0 means that no turn has been taken yet. The span runs from the end of one turn to the
        // end of the next, so it holds the wait, the event handling and the turn itself.
        if (lastTurn != 0)
            measurePass(now - lastTurn, now);
        lastTurn = now;
    }
    LOG(LogMost, "Longest pass between two add-on turns: %.1f ms", double(longestPassNs) / 1e6);
}

void UartHub::measurePass(int64_t sinceLastTurnNs, int64_t now)
{
    longestPassNs = std::max(longestPassNs, sinceLastTurnNs);
    secondLongestNs = std::max(secondLongestNs, sinceLastTurnNs);
    // The first call only opens the window. A window closes on the first pass at or after one
    // second, so it can run over by up to one pass.
    if (secondStart == 0)
        secondStart = now;
    if (now - secondStart < 1'000'000'000)
        return;
    LOG(DebugLight, "Longest pass in the last second: %.1f ms", double(secondLongestNs) / 1e6);
    secondLongestNs = 0;
    secondStart = now;
}

int UartHub::writeLine(const char* data, unsigned count)
{
    // The data need not end in a zero byte: the precision in the format bounds how much of it is
    // printed.
    LOG(DebugMost, "Writing %i bytes: %*.*s", int(count), int(count), int(count), data);
    const auto written = int(port.writeRaw(data, count));
    // Paces the add-on to the line: ten bits a byte.
    const int baud = port.getBaudrate();
    // The sleep blocks the whole loop and follows the requested count, not the written one: 100
    // bytes at 115200 take 8680 microseconds. The product needs 64 bits, as 4096 bytes already
    // give 40,960,000,000. A rate of 0 would divide by zero, hence the check.
    if (baud > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t(10'000'000) * count / baud));
    return written;
}

void UartHub::setBaud(int baud)
{
    LOG(DebugLight, "Setting baudrate to %i", baud);
    port.setBaudrate(baud);
}

void UartHub::handleFdEvent(uint32_t kind)
{
    // Handled before the self-test choice, so a hang-up during a test closes the port and leaves
    // the test to its time-out.
    if (kind == EventPoll::HangUp) {
        closeHungUpPort();
        return;
    }
    if (kind != EventPoll::Readable)
        return;
    // The shared flag, not a test under way, chooses the reader.
    if (blocks.get<gen::MemServiceMode>().ServiceModeSerialSelfTest)
        selfTest.checkReply();
    else
        readSerial();
}

void UartHub::readSerial()
{
    uint8_t buffer[readSize];
    // One read per report; bytes beyond the buffer wait for a later one.
    const auto count = int(port.readRaw(buffer, sizeof buffer));
    if (count <= 0) {
        if (count < 0 && !readFailing)
            LOG(Warn, "Reading %s: %s", port.device().c_str(), strerror(errno));
        // A read of 0 bytes is not a failure: it passes nothing on and lets the next failure be
        // logged again.
        readFailing = count < 0;
        return;
    }
    readFailing = false;
    LOG(DebugMost, "Read %i bytes: %*.*s", count, count, count, reinterpret_cast<const char*>(buffer));
    overlay.receive(buffer, uint32_t(count));
}

// A hung-up line reports itself at every wait: it leaves the loop and is opened afresh once
// the node is back.
void UartHub::closeHungUpPort()
{
    // The watch must go first, while the descriptor it was made for is still open. The flag set
    // below is what makes doWork() call reopen().
    portWatch.reset();
    port.closeForReopen();
    hungUp = true;
    LOG_REPEATED(hangUps, Warn, "Serial port %s hung up; it is tried again on every pass", port.device().c_str());
}

void UartHub::reopen()
{
    // On failure the flag stays set, and the next pass tries again.
    if (!port.reopen())
        return;
    hungUp = false;
    LOG_REPEATED_RECOVERED(hangUps, LogLight, "Serial port %s open again", port.device().c_str());
    watchPort();
}

void UartHub::handleEvent(const Notify& record)
{
    // processEvent() also calls back into this method for the events it fans out, so an error in
    // one of them is logged under its own name and the others still run.
    try {
        processEvent(record);
    } catch (const std::runtime_error& e) {
        LOG(Warn, "While handling %s: %s", eventName(record), e.what());
    }
}

bool UartHub::cameraReports(float value) const
{
    // Only an exact 0 counts as missing. A negative distance passes and is shown as infinity.
    return blocks.get<gen::MemCamera>().CamDataAvailable == gen::CamDataState::Available && value != 0.0f;
}

bool UartHub::isMetric() const
{
    // Worked out afresh on each call, so nothing has to be reset when the unit changes, but views
    // already drawn need their events replayed.
    return Calculations::LensState(blocks).isMeterFocusTable();
}

void UartHub::rebuildFocusScale(bool metric)
{
    const gen::MemLens& lens = blocks.get<gen::MemLens>();
    // Cleared before the table is checked, so a table with equal bounds leaves an empty scale
    // rather than the marks of the previous lens.
    overlay.clearFocusScaleItems();
    // Of the imperial table only every second entry is a mark.
    const gen::LensTable& table = metric ? lens.LensTableFocusMeter : lens.LensTableFocusImperial;
    if (!overlaytexts::forEachMark(table, !metric, [this](const Ui::Scale::ItemData& mark) { overlay.addFocusScaleItem(mark); }))
        LOG(Warn, "The %s focus table's bounds are equal: no marks", metric ? "metric" : "imperial");
}

void UartHub::rebuildIrisScale()
{
    overlay.clearIrisScaleItems();
    if (!overlaytexts::forEachMark(blocks.get<gen::MemLens>().LensTableIris, false,
                                   [this](const Ui::Scale::ItemData& mark) { overlay.addIrisScaleItem(mark); }))
        LOG(Warn, "The iris table's bounds are equal: no marks");
}

void UartHub::processEvent(const Notify& record)
{
    const gen::MemDynamic& dynamic = blocks.get<gen::MemDynamic>();
    const gen::MemCamera& camera = blocks.get<gen::MemCamera>();
    switch (record.id) {
    case gen::VarServiceModeSerialSelfTestChanged:
        // The event also comes with the flag at 0 when a request is withdrawn or finished; only a
        // set flag starts a test.
        if (blocks.get<gen::MemServiceMode>().ServiceModeSerialSelfTest) {
            waitTimeoutMs = selfTestWaitMs;
            selfTest.start();
        }
        break;
    case gen::VarLensTableFocusMeterChanged:
        if (isMetric())
            rebuildFocusScale(true);
        break;
    case gen::VarLensTableFocusImperialChanged:
        if (!isMetric())
            rebuildFocusScale(false);
        break;
    case gen::VarLensTableIrisChanged:
        rebuildIrisScale();
        break;
    case gen::VarFocusTargetValueChanged:
    case gen::VarDofNearValueChanged:
    case gen::VarDofFarValueChanged:
        // The three values go over together, whichever of them changed, each read as it stands
        // now.
        overlay.setDepthOfField(dynamic.DofFarValue, dynamic.FocusTargetValue, dynamic.DofNearValue);
        break;
    case gen::VarIrisTargetValueChanged:
        overlay.setIrisValue(dynamic.IrisTargetValue);
        break;
    case gen::VarFocusScaleMagnificationValueChanged:
        overlay.setMagnification(blocks.get<gen::MemGuiLocal>().FocusScaleMagnificationValue);
        break;
    case gen::VarCamDataAvailableChanged:
        // Replayed whether the camera came or went: with data available the texts fill, without it
        // cameraReports() is false and they go blank.
        for (uint32_t id : { gen::VarCamFocusDistanceMeterChanged, gen::VarCamFocusDistanceFeetChanged,
                             gen::VarCamFocalLengthChanged, gen::VarCamTStopStringChanged })
            handleEvent(Notify { id, 0, 0 });
        break;
    // What no camera reports, or a camera reports as 0, shows no text rather than a 0 value.
    case gen::VarCamFocusDistanceMeterChanged:
        if (isMetric())
            overlay.setFocusText(cameraReports(camera.CamFocusDistanceMeter)
                                     ? overlaytexts::metricDistance(camera.CamFocusDistanceMeter)
                                     : std::string());
        break;
    case gen::VarCamFocusDistanceFeetChanged:
    case gen::VarCamFocusDistanceInchChanged:
        // The metres decide whether there is a distance at all, since the feet may rightly be 0: 0
        // feet 8 inches is still shown. They also select the infinity sign.
        if (!isMetric())
            overlay.setFocusText(cameraReports(camera.CamFocusDistanceMeter)
                                     ? overlaytexts::imperialDistance(camera.CamFocusDistanceMeter,
                                                                      camera.CamFocusDistanceFeet, camera.CamFocusDistanceInch)
                                     : std::string());
        break;
    case gen::VarCamFocalLengthChanged:
        overlay.setZoomText(cameraReports(camera.CamFocalLength) ? overlaytexts::focalLength(camera.CamFocalLength)
                                                                 : std::string());
        break;
    case gen::VarCamTStopStringChanged:
        overlay.setIrisText(cameraReports(camera.CamTStopRaw)
                                ? overlaytexts::tStop(camera.CamTStopRaw, camera.CamTStopPrecision)
                                : std::string());
        break;
    case gen::VarDisplayUnitChanged:
    case gen::VarCamUnitChanged:
        // All four are replayed, and isMetric() lets one of each pair act: in metric use the two
        // metre events rebuild the scale and the text, while the imperial ones do nothing.
        for (uint32_t id : { gen::VarLensTableFocusMeterChanged, gen::VarLensTableFocusImperialChanged,
                             gen::VarCamFocusDistanceMeterChanged, gen::VarCamFocusDistanceFeetChanged })
            handleEvent(Notify { id, 0, 0 });
        break;
    case gen::VarCtmStateChanged:
        updateCtmState();
        break;
    case gen::VarZvj1PosNormChanged:
        updateFocusAssistDistance();
        break;
    case gen::VarLensTableZoomChanged:
    case gen::VarZoomTargetValueChanged:
        // Accepted without any action, which keeps them out of the warning below.
        break;
    default:
        LOG(Warn, "Unhandled Event: %s", eventName(record));
        break;
    }
}

// One assist while the distance device reads; a repeated Reading keeps it.
void UartHub::updateCtmState()
{
    const bool reading = blocks.get<gen::MemDistanceMeasure>().CtmState == gen::CtmStates::Reading;
    if (!reading) {
        // An id of -1 stands for no assist, so leaving the Reading state twice removes it only
        // once.
        if (focusAssistId >= 0) {
            overlay.removeFocusAssist(focusAssistId);
            focusAssistId = -1;
        }
        return;
    }
    if (focusAssistId >= 0)
        return;
    focusAssistId = overlay.addFocusAssist();
    // A refused assist leaves the id negative, so the next event that finds the state at Reading
    // tries again.
    if (focusAssistId < 0)
        return;
    overlay.FocusAssist_SetPosition(focusAssistId, 0.5f, 0.5f);
    overlay.FocusAssist_SetSize(focusAssistId, 0.25f);
    // Fills in distance and position at once instead of waiting for the next change. It must
    // follow the assignment of the id, without which updateFocusAssistDistance() returns early.
    handleEvent(Notify { gen::VarZvj1PosNormChanged, 0, 0 });
}

void UartHub::updateFocusAssistDistance()
{
    if (focusAssistId < 0)
        return;
    const gen::MemDistanceMeasure& distance = blocks.get<gen::MemDistanceMeasure>();
    // No camera check here: the values come from the distance device, and a reading of 0 is shown
    // as a number.
    const std::string text = isMetric() ? overlaytexts::metricDistance(distance.CtmDistanceMeter)
                                        : overlaytexts::imperialDistance(distance.CtmDistanceMeter,
                                                                         distance.CtmDistanceFeet,
                                                                         distance.CtmDistanceInch);
    overlay.FocusAssist_SetDistance(focusAssistId, text, distance.Zvj1PosNorm);
}
