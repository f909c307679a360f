// The backend handler as another program sees it through shared memory and the broker, and as
// the GUI sees it through its variables: a peer stores a field and posts its event, the GUI
// variable follows; a GUI variable changes, its field and only its field changes and its event
// goes out once.
#include "BackendWorld.h"

#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace backendtest {
namespace {

using GuiVariables::ArrayId;
using GuiVariables::Var;
using Enum = GuiType::CEnum<int>;

template <typename T>
Backend::Var<T>& var(Var id)
{
    Backend::Var<T>* v = GuiVariables::variable<T>(id);
    EXPECT_NE(v, nullptr);
    return *v;
}

std::vector<uint8_t> bytesOf(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return { p, p + size };
}

// The offsets at which two byte images differ.
std::vector<size_t> changedBytes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::vector<size_t> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(i);
    return changed;
}

// Counts the notifications of the variables a test watches.
int notifications = 0;
void countNotification() { ++notifications; }
Engine::CallbackObserver counter { countNotification };
Engine::Observer* const counterTable[] = { &counter };

void watch(Backend::Variable::Subject& subject)
{
    notifications = 0;
    subject.attach(counterTable, 1);
}

void unwatch(Backend::Variable::Subject& subject) { subject.attach(nullptr, 0); }

using BackendHandlerTest = BackendWorld;

TEST_F(BackendHandlerTest, APeersChangeOfAMotorReachesEveryFieldVariableAndIsNotEchoed)
{
    auto& focus = mem<gen::MemMotors>().FocusMotor;
    focus.ActPosition = 1234;
    focus.State = gen::MotorStatus(3);
    focus.StartCalib = 1;
    focus.SoftBndUpperNorm = 0.25f;
    postAsPeer(gen::VarFocusMotorChanged);
    handlePeerRecords();

    EXPECT_EQ(var<int>(Var::FocusMotorActPosition).value(), 1234);
    EXPECT_EQ(var<Enum>(Var::FocusMotorState).value(), 3);
    EXPECT_TRUE(var<bool>(Var::FocusMotorStartCalib).value());
    EXPECT_EQ(var<float>(Var::FocusMotorSoftBndUpperNorm).value(), 0.25f);
    // Every write-back ran and found its field equal to the value.
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
    EXPECT_EQ(takeSeen(), (std::vector<Notify> { { gen::VarFocusMotorChanged, 0, 0 } }));
}

TEST_F(BackendHandlerTest, AGuiChangeOfAMotorFieldStoresThatFieldAloneAndPostsItsRecordOnce)
{
    struct Case {
        const char* what;
        void (*change)();
        size_t firstByte;
        size_t bytes;
    };
    const Case cases[] = {
        { "a flag", [] { var<bool>(Var::ZoomMotorStartCalib).setValue(true); }, 192 + 81, 1 },
        { "an enumeration", [] { var<Enum>(Var::ZoomMotorSkipCalib).setValue(1); }, 192 + 84, 1 },
        { "an integer", [] { var<int>(Var::ZoomMotorGearTeethSet).setValue(0x1234 & 0xff); }, 192 + 88, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mem<gen::MemMotors>().ZoomMotor.ActPosition = 77; // another field, set before
        const std::vector<uint8_t> before = bytesOf(&mem<gen::MemMotors>(), sizeof(gen::MemMotors));
        c.change();
        const std::vector<uint8_t> after = bytesOf(&mem<gen::MemMotors>(), sizeof(gen::MemMotors));
        const std::vector<size_t> changed = changedBytes(before, after);
        ASSERT_EQ(changed.size(), c.bytes);
        EXPECT_EQ(changed.front(), c.firstByte);
        EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarZoomMotorChanged, 0, 0 } }));
        // The GUI's own record comes back: the field equals the value, nothing more goes out.
        handlePeerRecords();
        EXPECT_EQ(guiPosts(), std::vector<Notify> {});
    }
}

TEST_F(BackendHandlerTest, WriteBacksCompareEachKindAsItsFieldHoldsIt)
{
    auto& persistent = mem<gen::MemPersistent>();
    auto& motors = mem<gen::MemMotors>();
    auto& statics = mem<gen::MemStatic>();

    // A flag field holding 2 is neither false nor true: setting the flag stores 1 and posts.
    statics.SimulateMotors = 2;
    var<bool>(Var::SimulateMotors).setValue(true);
    EXPECT_EQ(statics.SimulateMotors, 1);
    EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarSimulateMotorsChanged, 0, 0 } }));

    // A plain float compares its bits: +0 against a stored -0 is a change.
    var<float>(Var::LastKnownFocusValue).setValue(1.0f);
    persistent.LastKnownFocusValue = -0.0f;
    guiPosts();
    var<float>(Var::LastKnownFocusValue).setValue(0.0f);
    EXPECT_FALSE(std::signbit(persistent.LastKnownFocusValue));
    EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarLastKnownFocusValueChanged, 0, 0 } }));

    // A float of a Motor record compares its value: +0 against a stored -0 is none.
    var<float>(Var::FocusMotorSoftBndUpperNorm).setValue(1.0f);
    motors.FocusMotor.SoftBndUpperNorm = -0.0f;
    guiPosts();
    var<float>(Var::FocusMotorSoftBndUpperNorm).setValue(0.0f);
    EXPECT_TRUE(std::signbit(motors.FocusMotor.SoftBndUpperNorm));
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});

    // A text is stored with its zero, within its field.
    var<const char*>(Var::ScaleClassName).setValue("Cine 35");
    EXPECT_STREQ(mem<gen::MemLens>().ScaleClassName, "Cine 35");
    EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarScaleClassNameChanged, 0, 0 } }));

    // An enumeration stores the value of its entry: EditVariable has no value 65, so its entry
    // 65 holds 66.
    auto& edit = var<Enum>(Var::EditVariable_Local);
    ASSERT_TRUE(edit.setValue(65));
    EXPECT_EQ(uint32_t(mem<gen::MemGuiLocal>().EditVariable_Local), 66u);
    EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarEditVariable_LocalChanged, 0, 0 } }));
    mem<gen::MemGuiLocal>().EditVariable_Local = gen::EditVariable(67);
    postAsPeer(gen::VarEditVariable_LocalChanged);
    handlePeerRecords();
    EXPECT_EQ(edit.value(), 66);

    // Setting a value already held runs no write-back.
    var<const char*>(Var::ScaleClassName).setValue("Cine 35");
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
}

// Another program that stores a newer value while the GUI's observers of the value before still
// run (a GUI slow to draw, a busy processor): the newer value stays in its field, the GUI posts
// nothing, and the newer value's own record brings it to the GUI. The same for a mask record,
// which notifies its partner with its value unchanged while that value's record is still on its
// way.
std::function<void()> storeMeanwhile;
void storeMeanwhileOnce()
{
    if (auto store = std::exchange(storeMeanwhile, nullptr))
        store();
}
Engine::CallbackObserver meanwhile { storeMeanwhileOnce };
Engine::Observer* const meanwhileTable[] = { &meanwhile };

TEST_F(BackendHandlerTest, AValueStoredWhileTheGuiTakesTheOneBeforeStaysInItsField)
{
    auto& statics = mem<gen::MemStatic>();
    auto& camera = mem<gen::MemCamera>();
    auto& persistent = mem<gen::MemPersistent>();
    auto& lens = mem<gen::MemLens>();
    auto& local = mem<gen::MemGuiLocal>();
    struct Case {
        const char* what;
        Backend::Variable::Subject* subject;
        uint32_t record;    // the record of the value before (or of the mask)
        uint32_t newRecord; // the record of the newer value
        std::function<void()> storeBefore;
        std::function<void()> storeNewer;
        std::function<bool()> holdsNewer; // the field
        std::function<bool()> showsNewer; // the GUI variable
    };
    const Case cases[] = {
        { "a flag", &var<bool>(Var::SimulateMotors), gen::VarSimulateMotorsChanged, gen::VarSimulateMotorsChanged,
          [&] { statics.SimulateMotors = 1; }, [&] { statics.SimulateMotors = 0; },
          [&] { return statics.SimulateMotors == 0; }, [] { return !var<bool>(Var::SimulateMotors).value(); } },
        { "an integer", &var<int>(Var::CamSpeedSet), gen::VarCamSpeedSetChanged, gen::VarCamSpeedSetChanged,
          [&] { camera.CamSpeedSet = 2400; }, [&] { camera.CamSpeedSet = 2500; },
          [&] { return camera.CamSpeedSet == 2500; }, [] { return var<int>(Var::CamSpeedSet).value() == 2500; } },
        { "a float", &var<float>(Var::LastKnownFocusValue), gen::VarLastKnownFocusValueChanged,
          gen::VarLastKnownFocusValueChanged, [&] { persistent.LastKnownFocusValue = -1.0f; },
          [&] { persistent.LastKnownFocusValue = 1.0f; }, [&] { return persistent.LastKnownFocusValue == 1.0f; },
          [] { return var<float>(Var::LastKnownFocusValue).value() == 1.0f; } },
        { "a text", &var<const char*>(Var::ScaleClassName), gen::VarScaleClassNameChanged, gen::VarScaleClassNameChanged,
          [&] { std::strcpy(lens.ScaleClassName, "Cine 35"); }, [&] { std::strcpy(lens.ScaleClassName, "Cine 16"); },
          [&] { return std::strcmp(lens.ScaleClassName, "Cine 16") == 0; },
          [] { return std::strcmp(var<const char*>(Var::ScaleClassName).value(), "Cine 16") == 0; } },
        { "an enumeration's mask", &var<Enum>(Var::KnobAssignmentTemp), gen::VarKnobAssignmentFlagsChanged,
          gen::VarKnobAssignmentTempChanged,
          [&] {
              const uint16_t focusAndZoom = 0x000B; // Off, Focus, Zoom
              std::memcpy(local.KnobAssignmentFlags, &focusAndZoom, 2);
          },
          [&] { local.KnobAssignmentTemp = gen::Axis::Zoom; }, [&] { return local.KnobAssignmentTemp == gen::Axis::Zoom; },
          [] { return var<Enum>(Var::KnobAssignmentTemp).value() == int(gen::Axis::Zoom); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.storeBefore();
        storeMeanwhile = c.storeNewer;
        c.subject->attach(meanwhileTable, 1);
        postAsPeer(c.record);
        handlePeerRecords();
        c.subject->attach(nullptr, 0);
        EXPECT_FALSE(storeMeanwhile) << "the observer ran";
        EXPECT_TRUE(c.holdsNewer());
        EXPECT_EQ(guiPosts(), std::vector<Notify> {});
        postAsPeer(c.newRecord);
        handlePeerRecords();
        EXPECT_TRUE(c.showsNewer());
        EXPECT_TRUE(c.holdsNewer());
        EXPECT_EQ(guiPosts(), std::vector<Notify> {});
    }
}

TEST_F(BackendHandlerTest, AnIncomingOnlyVariableChangedInTheGuiStaysInTheGui)
{
    ASSERT_TRUE(var<Enum>(Var::CamState).setValue(2));
    EXPECT_EQ(uint32_t(mem<gen::MemCamera>().CamState), 0u);
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
    // The next record of its event brings the shared value back.
    postAsPeer(gen::VarCamStateChanged);
    handlePeerRecords();
    EXPECT_EQ(var<Enum>(Var::CamState).value(), 0);
}

TEST_F(BackendHandlerTest, AVariableKeepsItsValueWhenTheFieldHoldsOneItRefuses)
{
    auto& lens = mem<gen::MemLens>();
    std::strcpy(lens.ScaleClassName, "kept");
    mem<gen::MemMotors>().FocusMotor.GearTeethAct = 100;
    mem<gen::MemCamera>().CamState = gen::CameraState(1);
    postAsPeer(gen::VarScaleClassNameChanged);
    postAsPeer(gen::VarFocusMotorChanged);
    postAsPeer(gen::VarCamStateChanged);
    handlePeerRecords();

    // Above the variable's maximum (255).
    mem<gen::MemMotors>().FocusMotor.GearTeethAct = 300;
    // No entry of the type has that value.
    mem<gen::MemCamera>().CamState = gen::CameraState(1000);
    // A text filling its 16 bytes without a zero, with more text behind it in the block.
    std::memset(lens.ScaleClassName, 'x', sizeof lens.ScaleClassName);
    postAsPeer(gen::VarScaleClassNameChanged);
    postAsPeer(gen::VarFocusMotorChanged);
    postAsPeer(gen::VarCamStateChanged);
    handlePeerRecords();
    EXPECT_EQ(var<int>(Var::FocusMotorGearTeethAct).value(), 100);
    EXPECT_EQ(var<Enum>(Var::CamState).value(), 1);
    EXPECT_STREQ(var<const char*>(Var::ScaleClassName).value(), "kept");
    // Refusals are silent, and the motor's write-backs store nothing back.
    EXPECT_EQ(newLog().find("Unhandled"), std::string::npos);
    EXPECT_EQ(mem<gen::MemMotors>().FocusMotor.GearTeethAct, 300);
}

TEST_F(BackendHandlerTest, AnArrayRecordCopiesEveryDeclaredRowWhateverItsIndex)
{
    auto& camera = mem<gen::MemCamera>();
    std::strcpy(camera.CamClipList0[0].CamClipName, "A001");
    std::strcpy(camera.CamClipList0[499].CamClipName, "A500");
    camera.CamClipList0Size = 3;
    postAsPeer(gen::VarCamClipList0Changed, 1, 42);
    postAsPeer(gen::VarCamClipList0SizeChanged);
    handlePeerRecords();
    const unsigned nameColumn = 2;
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(ArrayId::CamClipList0, nameColumn, 0)->value(), "A001");
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(ArrayId::CamClipList0, nameColumn, 499)->value(), "A500");
    EXPECT_EQ(GuiVariables::counterWord(ArrayId::CamClipList0), 3u);
    EXPECT_EQ(GuiVariables::array(ArrayId::CamClipList0)->rowSize(), 3u);
}

TEST_F(BackendHandlerTest, AnArrayRecordMakesCellsOnlyForFieldsThatHoldAValue)
{
    // Row 1 of every kind but a text, row 3 a text alone; a made cell whose field goes back to
    // zero follows it.
    auto& clips = mem<gen::MemCamera>().CamClipList1;
    clips[1].CamClipPlayable = 1;
    clips[1].CamClipFramerate = 23.976f;
    std::strcpy(clips[3].CamClipCodec, "Raw");
    postAsPeer(gen::VarCamClipList1Changed, 1, 0);
    handlePeerRecords();
    const ArrayId list = ArrayId::CamClipList1;
    struct Made {
        unsigned column, row;
        bool made;
    } cases[] = { { 0, 1, true }, { 1, 1, true }, { 2, 1, false }, { 5, 3, true }, { 0, 3, false },
                  { 1, 3, false }, { 4, 3, false }, { 0, 0, false }, { 5, 499, false } };
    for (const Made& c : cases)
        EXPECT_EQ(GuiVariables::cellMade(list, c.column, c.row), c.made) << c.column << "," << c.row;
    EXPECT_TRUE(GuiVariables::cellAt<bool>(list, 0, 1)->value());
    EXPECT_FLOAT_EQ(GuiVariables::cellAt<float>(list, 1, 1)->value(), 23.976f);
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(list, 5, 3)->value(), "Raw");

    // A cell not made yet reads as a new one; an unmade row that changes is a change to load.
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(list, 2, 250)->value(), "");
    EXPECT_FALSE(handler->differsFromGui(Notify { gen::VarCamClipList1Changed, 1, 0 }));
    std::strcpy(clips[260].CamClipName, "B261");
    EXPECT_TRUE(handler->differsFromGui(Notify { gen::VarCamClipList1Changed, 1, 0 }));

    clips[1].CamClipPlayable = 0;
    clips[3].CamClipCodec[0] = 0;
    postAsPeer(gen::VarCamClipList1Changed, 1, 0);
    handlePeerRecords();
    EXPECT_FALSE(GuiVariables::cellAt<bool>(list, 0, 1)->value());
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(list, 5, 3)->value(), "");
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(list, 2, 260)->value(), "B261");
}

TEST_F(BackendHandlerTest, ASizeGivesItsListARowCountEvenWhenItsVariableRefusesIt)
{
    auto& distance = mem<gen::MemDistanceMeasure>();
    distance.VxjCoordinatesListSize = 5;
    postAsPeer(gen::VarVxjCoordinatesListSizeChanged);
    handlePeerRecords();
    EXPECT_EQ(var<int>(Var::VxjCoordinatesListSize).value(), 5);
    EXPECT_EQ(GuiVariables::counterWord(ArrayId::VxjCoordinatesList), 5u);

    distance.VxjCoordinatesListSize = 200; // above the variable's 127
    postAsPeer(gen::VarVxjCoordinatesListSizeChanged);
    handlePeerRecords();
    EXPECT_EQ(var<int>(Var::VxjCoordinatesListSize).value(), 5);
    EXPECT_EQ(GuiVariables::counterWord(ArrayId::VxjCoordinatesList), 200u);

    // A size that counts no list is a plain integer.
    mem<gen::MemSemiPersistent>().MruDiopterFileListSize = 4;
    postAsPeer(gen::VarMruDiopterFileListSizeChanged);
    handlePeerRecords();
    EXPECT_EQ(var<int>(Var::MruDiopterFileListSize).value(), 4);
    EXPECT_EQ(GuiVariables::counterWord(ArrayId::MruDiopterFileList), 0u);
}

TEST_F(BackendHandlerTest, AMaskRecordSetsItsPartnersAvailabilityAndNotifiesItEveryTime)
{
    auto& temp = var<Enum>(Var::KnobAssignmentTemp);
    watch(temp);
    const uint16_t focusAndZoom = 0x000B; // Off, Focus, Zoom
    std::memcpy(mem<gen::MemGuiLocal>().KnobAssignmentFlags, &focusAndZoom, 2);
    postAsPeer(gen::VarKnobAssignmentFlagsChanged);
    postAsPeer(gen::VarKnobAssignmentFlagsChanged);
    handlePeerRecords();
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(temp.isNotSetable(1));
    EXPECT_TRUE(temp.isNotSetable(2));
    EXPECT_FALSE(temp.isNotSetable(3));
    EXPECT_EQ(temp.value(), 0);
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
    unwatch(temp);
}

TEST_F(BackendHandlerTest, ArrayRecordsArrivingTogetherAreCopiedOncePerPoll)
{
    auto& list = *GuiVariables::array(ArrayId::CamClipList0);
    watch(list);
    auto& camera = mem<gen::MemCamera>();
    for (int i = 0; i < 500; ++i) {
        std::snprintf(camera.CamClipList0[i].CamClipName, sizeof camera.CamClipList0[i].CamClipName, "C%03d", i);
        postAsPeer(gen::VarCamClipList0Changed, 1, i);
    }
    const int polls = handlePeerRecords();
    EXPECT_GE(notifications, 1);
    EXPECT_LE(notifications, polls);
    EXPECT_STREQ(GuiVariables::cellAt<const char*>(ArrayId::CamClipList0, 2, 499)->value(), "C499");
    // The hooks see the array's record once per copy.
    int copies = 0;
    for (const Notify& r : takeSeen())
        copies += r.id == gen::VarCamClipList0Changed;
    EXPECT_EQ(copies, notifications);
    unwatch(list);
}

TEST_F(BackendHandlerTest, EveryRecordPassesBothHooksAroundTheDispatcher)
{
    mem<gen::MemCamera>().CamState = gen::CameraState(4);
    int seenBefore = -1;
    int seenAfter = -1;
    std::vector<uint32_t> order;
    handler->preHook = [&](const Notify& r) {
        order.push_back(r.id);
        seenBefore = var<Enum>(Var::CamState).value();
    };
    handler->postHook = [&](const Notify& r) {
        order.push_back(r.id + 10000);
        seenAfter = var<Enum>(Var::CamState).value();
    };
    handler->handleEvent(Notify { gen::VarCamStateChanged, 0, 0 });
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, 4);
    // An id without a case still reaches both hooks.
    handler->handleEvent(Notify { gen::VarCalActiveChanged, 0, 0 });
    EXPECT_EQ(order, (std::vector<uint32_t> { gen::VarCamStateChanged, gen::VarCamStateChanged + 10000,
                                              gen::VarCalActiveChanged, gen::VarCalActiveChanged + 10000 }));
}

TEST_F(BackendHandlerTest, AnIdWithoutACaseLogsOneWarningWithItsName)
{
    struct Case {
        uint32_t id;
        const char* line;
    };
    const Case cases[] = {
        { gen::VarCalActiveChanged, "Unhandled event: VarCalActiveChanged" },
        { 3, "Unhandled event: SubscribeAll" },
        { gen::VarAppGuiLogLevelChanged, "Unhandled event: VarAppGuiLogLevelChanged" },
        // Beyond the name table: a fixed stand-in, never a read past its end.
        { 5000, "Unhandled event: UnknownEvent" },
    };
    for (const Case& c : cases) {
        handler->dispatchEvent(Notify { c.id, 0, 0 });
        const std::string log = newLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find("Warn"), std::string::npos) << log;
        EXPECT_EQ(log.find("Unhandled", log.find("Unhandled") + 1), std::string::npos) << log;
    }
    // Each comes as often as its variable changes, the others between: no more lines.
    for (int i = 0; i < 100; ++i)
        for (const Case& c : cases)
            handler->dispatchEvent(Notify { c.id, 0, 0 });
    EXPECT_EQ(newLog().find("Unhandled"), std::string::npos);
}

TEST_F(BackendHandlerTest, TheRegistrationLoadsWhatWasStoredBeforeAndPostsNothing)
{
    mem<gen::MemStatic>().SimulateMotors = 1;
    std::strcpy(mem<gen::MemLens>().ScaleClassName, "Before");
    mem<gen::MemGuiLocal>().KnobAssignmentTemp = gen::Axis(3);
    const uint16_t offAndZoom = 0x0009;
    std::memcpy(mem<gen::MemGuiLocal>().KnobAssignmentFlags, &offAndZoom, 2);
    mem<gen::MemMotors>().CinefadeMotor.BndLower = 900;

    handler->registerCallbacks();
    EXPECT_TRUE(var<bool>(Var::SimulateMotors).value());
    EXPECT_STREQ(var<const char*>(Var::ScaleClassName).value(), "Before");
    EXPECT_EQ(var<Enum>(Var::KnobAssignmentTemp).value(), 3);
    EXPECT_EQ(var<int>(Var::CinefadeMotorBndLower).value(), 900);
    // The mask came after the variable and is the one in force.
    EXPECT_TRUE(var<Enum>(Var::KnobAssignmentTemp).isNotSetable(1));
    EXPECT_FALSE(var<Enum>(Var::KnobAssignmentTemp).isNotSetable(3));
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
}

TEST_F(BackendHandlerTest, ChangesMadeWhileTheBrokerIsAwayGoOutOnceItIsBack)
{
    killBroker();
    // The handler notices the hang-up and keeps going.
    for (int i = 0; i < 50 && handler->link().isConnected(); ++i) {
        handler->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(handler->link().isConnected());
    var<bool>(Var::ZoomMotorStartCalib).setValue(true);
    var<bool>(Var::SimulateMotors).setValue(true);
    var<bool>(Var::ZoomMotorCalRequest).setValue(true);
    EXPECT_EQ(mem<gen::MemMotors>().ZoomMotor.StartCalib, 1);
    EXPECT_EQ(handler->link().keptCount(), 2u);
    EXPECT_NE(newLog().find("Lost the broker connection"), std::string::npos);

    startBroker();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handler->link().isConnected() && std::chrono::steady_clock::now() < deadline) {
        handler->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(handler->link().isConnected());
    EXPECT_EQ(guiPosts(), (std::vector<Notify> { { gen::VarSimulateMotorsChanged, 0, 0 },
                                                 { gen::VarZoomMotorChanged, 0, 0 } }));
    // Subscribed again: a peer's change reaches the GUI.
    mem<gen::MemCamera>().CamState = gen::CameraState(5);
    postAsPeer(gen::VarCamStateChanged);
    handlePeerRecords();
    EXPECT_EQ(var<Enum>(Var::CamState).value(), 5);
}

TEST_F(BackendHandlerTest, ABrokerThatStallsNeverBlocksTheGuiAndGetsTheChangesOnceItReadsAgain)
{
    broker->signal(SIGSTOP);
    // Enough changes to fill the connection's buffers: a blocking write would hang here.
    auto& flag = var<bool>(Var::SimulateMotors);
    for (int i = 0; i < 100000 && handler->link().keptCount() == 0; ++i)
        flag.toggle();
    EXPECT_EQ(handler->link().keptCount(), 1u);
    EXPECT_TRUE(handler->link().isConnected());
    EXPECT_NE(newLog().find("The broker takes no records"), std::string::npos);

    broker->signal(SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handler->link().keptCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        handler->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(handler->link().keptCount(), 0u);
    EXPECT_NE(newLog().find("The broker takes records again"), std::string::npos);
}

TEST_F(BackendHandlerTest, ChangesStoredWhileTheBrokerWasAwayAreLoadedOnReconnecting)
{
    // The program acts in its hooks: after the reconnection they see what changed, one kind of
    // field each, and nothing that the GUI already held.
    std::vector<uint32_t> hooked;
    handler->preHook = [&](const Notify& r) { hooked.push_back(r.id); };
    killBroker();
    for (int i = 0; i < 50 && handler->link().isConnected(); ++i) {
        handler->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    hooked.clear();
    mem<gen::MemCamera>().CamState = gen::CameraState(6);
    std::strcpy(mem<gen::MemLens>().ScaleClassName, "away");
    mem<gen::MemPersistent>().LastKnownFocusValue = -0.0f;
    mem<gen::MemStatic>().SimulateMotors = 1;
    std::strcpy(mem<gen::MemCamera>().CamClipList0[7].CamClipName, "A008");
    mem<gen::MemDistanceMeasure>().VxjCoordinatesListSize = 9;
    const uint16_t focusOnly = 0x0003;
    std::memcpy(mem<gen::MemGuiLocal>().KnobAssignmentFlags, &focusOnly, 2);
    startBroker();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handler->link().isConnected() && std::chrono::steady_clock::now() < deadline) {
        handler->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(var<Enum>(Var::CamState).value(), 6);
    std::sort(hooked.begin(), hooked.end());
    std::vector<uint32_t> changed { gen::VarCamStateChanged, gen::VarScaleClassNameChanged,
                                    gen::VarLastKnownFocusValueChanged, gen::VarSimulateMotorsChanged,
                                    gen::VarCamClipList0Changed, gen::VarVxjCoordinatesListSizeChanged,
                                    gen::VarKnobAssignmentFlagsChanged };
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(hooked, changed);
    EXPECT_EQ(guiPosts(), std::vector<Notify> {});
}

} // namespace
} // namespace backendtest
