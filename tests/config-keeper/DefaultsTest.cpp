// After start-up every block exists with the data size of the block table in its size word
// and holds its default image: zeros but for the default values, also where an earlier run
// left an object of that name behind.

#include "KeeperHarness.h"

#include "Host.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace keepertest;

namespace {

// The data size leaves out the four-byte size word at the start of the object, so a row of 15
// stands for an object of 19 bytes.
struct BlockSize {
    const char* name;
    uint32_t dataSize;
};

// A block named in zeroBlocks needs a row here too, because the test with objects left behind
// looks its size up in this table.
constexpr BlockSize blockSizes[] = {
    { "MemPersistent", 1716 },     { "MemSemiPersistent", 10460 }, { "MemDynamic", 492 },
    { "MemDistanceMeasure", 3620 }, { "MemCamera", 140224 },       { "MemStatic", 300 },
    { "MemLens", 59292 },          { "MemLensMarkers", 15 },       { "MemExternalDevices", 3712 },
    { "MemMotors", 732 },          { "MemHwControl", 7264 },       { "MemBluetooth", 520 },
    { "MemGuiLocal", 40840 },      { "MemServiceMode", 2844 },     { "MemDeviceState", 24 },
    { "MemMedia", 20392 },         { "MemUserSetups", 22 },        { "MemLensProgramming", 152 },
    { "MemTestautomation", 28 },   { "MemDebug", 380 },            { "MemScalePlanner", 15000 },
    { "MemDiopter", 904 },         { "MemApp", 72 },
};

// Blocks whose every byte is zero after start-up.
constexpr const char* zeroBlocks[] = {
    "MemLens", "MemLensMarkers", "MemExternalDevices", "MemBluetooth", "MemDeviceState",
    "MemMedia", "MemUserSetups", "MemTestautomation", "MemDebug",
};

// The text is compared character by character with what the schema prints. A float therefore needs
// its six decimals ("0.025000"), and the flag values are written as bare lower-case hex digits
// ("1f").
struct Default {
    const char* variable;
    const char* text; // as the schema writes the value
};

// Rows of the default tables, one or more from every kind and every block that has defaults.
constexpr Default defaults[] = {
    // MemPersistent
    { "KnobAssignment", "Focus" },
    { "SliderAssignment", "Iris" },
    { "ForcePadAssignment", "Zoom" },
    { "LandingPage", "QXW" },
    { "AUXTorque", "2" },
    { "ButtonBrightness", "6" },
    { "CamWhiteBalanceCustomSet", "5600" },
    { "CtmDampFactor", "0" },
    { "DisplayBrightness", "10" },
    { "ForcePadSpeed", "25" },
    { "LedRunBrightness", "6" },
    { "MenuScrollSpeed", "10" },
    { "SoundVolume", "10" },
    { "CircleofConfusion", "0.025000" },
    { "DiopterPower", "1.000000" },
    { "LensMarkerFocusValue0", "-1.000000" },
    { "LensMarkerZoomValue7", "-1.000000" },
    { "LensMarkerAbsIrisValue7", "0.000000" },
    { "SvgExportMajorValuePosY", "-100.000000" },
    { "SvgExportMajorLineThickness", "0.500000" },
    { "SvgExportMinorLineLength", "25.000000" },
    { "SvgExportMinorLineThickness", "0.200000" },
    { "BluetoothPower", "true" },
    { "PreMarkedRingSafeMode", "true" },
    { "TimerVibrate", "true" },
    { "KnobReverse", "false" },
    { "ZoomTableInverted", "false" },
    { "CinefadeDisplayModeValue", "Default" },
    { "ClockFormat", "h24" },
    { "EndSlateVibrationType", "Tic" },
    { "FuncQXW", "Level1" },
    { "KnobColor", "White" },
    { "LensMarkerColorExternal", "Green" },
    { "LensMarkerColorInternal", "White" },
    { "ScreenSaverMode", "Rainbow" },
    { "SoundType", "Square" },
    { "UserButton1", "None" },
    { "UserButton9", "None" },
    { "ActiveRingFileName", "" },
    { "UserButton9_Name", "" },
    // the other blocks
    { "UserSetupFavouriteActive", "true" },
    { "RadioChannel", "4" },
    { "RadioRegion", "World" },
    { "PreMarkedIrisOpen", "-1" },
    { "TimerReset", "true" },
    { "ZvjTypeFlags", "1f" },
    { "ZvjType2Set", "Bug1" },
    { "ZvjTypeBottom", "Horn" },
    { "FocusBugSensitivity", "50" },
    { "FocusBugMarkerValue7", "-1.000000" },
    { "FocusBugMarkerClearIndex", "-1" },
    { "VxjAutoValue", "true" },
    { "CamState", "Unknown" },
    { "CamType", "Init" },
    { "CamTStopPrecision", "10" },
    { "CamIndex", "-" },
    { "CamClipPlaybackSpeed", "normal" },
    { "EnableRadioPower", "true" },
    { "CinefadeSideSet", "Right" },
    { "ZoomTorqueSet", "2" },
    { "AUXSkipCalibSet", "None" },
    { "LedRunColor", "Blue" },
    { "VibrationDuration", "0.100000" },
    { "DateYear", "2020" },
    { "VibrationTicLength", "0.050000" },
    { "SymbolPopup_Local", "ButtonLock" },
    { "ELEMENT_3", "3" },
    { "ELEMENT_5", "5" },
    { "RadioRegionFlags", "ffffffff" },
    { "FocusScaleMagnificationValue", "8.000000" },
    { "FocusMarkClearAllOptions", "All" },
    { "MessageType", "Info" },
    { "ServiceModeKnobLinLabel", "-" },
    { "ServiceModeSystemTimeLabel", "-" },
    { "LensProgrammingBrand", "KOVA" },
    { "LensProgrammingValueVisible", "true" },
    { "RingProgrammingCurrentStep", "Unit" },
    { "RingSectionPosition4", "-1.000000" },
    { "RingCreateIrisEnd", "22.000000" },
    { "DiopterMinFocus", "1.000000" },
    { "DiopterDistanceEditMinor", "-1.000000" },
    { "AppConfigKeeperLogLevel", "LogAll" },
    { "AppDiopterLogLevel", "LogAll" },
};

// An opened shared-memory object and its length in bytes, size word included. An fd of -1 with
// length 0 means it could not be opened; otherwise whoever receives it closes the descriptor.
struct Object {
    int fd;
    uint64_t length;
};

// The name goes through host::ipcName, so the lookup stays within the namespace of this test run.
// Without O_CREAT a block that the settings manager did not create shows up as a failure instead
// of as a new empty object.
Object openObject(const char* block)
{
    const int fd = shm_open(host::ipcName(std::string("/") + block).c_str(), O_RDWR, 0);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) < 0)
        return { -1, 0 };
    return { fd, uint64_t(status.st_size) };
}

// Copies the whole object, size word first, through a descriptor of its own and without the
// client's mapping. A missing object gives an empty vector, which the size checks of the tests
// then report.
std::vector<uint8_t> contentOf(const char* block)
{
    const Object object = openObject(block);
    std::vector<uint8_t> bytes(object.length);
    if (object.fd >= 0) {
        // A failed or short read gives an empty result too, so a partly filled buffer is never
        // compared as if it were the block.
        if (pread(object.fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
            bytes.clear();
        close(object.fd);
    }
    return bytes;
}

// The first four bytes in the machine's own byte order, or 0 when there are fewer than four.
// Copying them out avoids reading a uint32_t through a byte pointer.
uint32_t sizeWord(const std::vector<uint8_t>& bytes)
{
    uint32_t word = 0;
    if (bytes.size() >= sizeof word)
        std::memcpy(&word, bytes.data(), sizeof word);
    return word;
}

// An object of that name as a crashed run could leave it: of some length, full of 0xAB.
void leaveBehind(const char* block, size_t length)
{
    // There is no O_EXCL, so an object that already has this name is reused and then overwritten.
    const int fd = shm_open(host::ipcName(std::string("/") + block).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // No junk byte is zero, so a single byte left uncleared fails the zero check, and a size word
    // left as it was reads 0xABABABAB.
    const std::vector<uint8_t> junk(length, 0xAB);
    // A new shared-memory object has length 0; this gives it the wanted length and also cuts a
    // longer one down.
    ASSERT_EQ(ftruncate(fd, off_t(length)), 0);
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), ssize_t(junk.size()));
    close(fd);
}

} // namespace

TEST_F(KeeperTest, EveryBlockHasItsDataSizeInItsSizeWord)
{
    Keeper keeper;
    for (const BlockSize& block : blockSizes) {
        SCOPED_TRACE(block.name);
        const std::vector<uint8_t> bytes = contentOf(block.name);
        // Length and size word are checked apart: for MemLensMarkers the object must be 19 bytes
        // long and its first word must say 15.
        EXPECT_EQ(bytes.size(), block.dataSize + 4u);
        EXPECT_EQ(sizeWord(bytes), block.dataSize);
    }
    // Stopping by hand instead of through the destructor lets the test check the exit status as
    // well.
    EXPECT_EQ(keeper.stop(), 0);
}

TEST_F(KeeperTest, VariablesReadTheirDefaultsThroughTheSchema)
{
    // The keeper comes first because the client opens blocks that the keeper creates. Destruction
    // runs the other way round, so the client lets go of the blocks before the keeper is stopped.
    Keeper keeper;
    Client client;
    for (const Default& row : defaults)
        EXPECT_EQ(client.text(row.variable), row.text) << row.variable;
}

TEST_F(KeeperTest, RecordsAndLogLevelsHoldTheirDefaults)
{
    Keeper keeper;
    Client client;
    const gen::MemMotors& motors = client.block<gen::MemMotors>();
    // Pointers keep the loop on the records in shared memory instead of on copies.
    for (const gen::Motor* motor : { &motors.FocusMotor, &motors.IrisMotor, &motors.ZoomMotor, &motors.AUXMotor,
                                     &motors.ZVJMotor, &motors.CinefadeMotor }) {
        // A failure is labelled with the record's distance from FocusMotor, counted in Motor
        // records, so 0 is the focus motor.
        SCOPED_TRACE(motor - &motors.FocusMotor);
        EXPECT_EQ(motor->GearTeethAuto, 1);
        EXPECT_EQ(motor->Side, gen::MotorSide::Right);
        EXPECT_EQ(motor->SoftBndUpperNorm, 2.0f);
        EXPECT_EQ(motor->SoftBndLowerNorm, -1.0f);
        EXPECT_EQ(motor->SkipCalib, gen::SkipCalibration::None);
        EXPECT_EQ(motor->GearTeethAct, 0);
        EXPECT_EQ(motor->State, gen::MotorStatus(0));
    }
    for (const gen::RadioStruct& radio : client.block<gen::MemPersistent>().RadioModuleList) {
        EXPECT_EQ(radio.Channel, 4);
        // The records in the list start with Select, unlike the variable RadioRegion, which reads
        // World in the table above.
        EXPECT_EQ(radio.Region, gen::RadioRegion::Select);
    }
    const gen::MemApp& app = client.block<gen::MemApp>();
    // The block is viewed as a plain array of log levels, so a level added to it is checked
    // without a change here. This holds only while MemApp consists of nothing but LogLevel fields.
    const auto* levels = reinterpret_cast<const gen::LogLevel*>(&app);
    EXPECT_TRUE(std::all_of(levels, levels + sizeof app / sizeof *levels,
                            [](gen::LogLevel level) { return level == gen::LogLevel::LogAll; }));
}

TEST_F(KeeperTest, ObjectsLeftBehindHoldTheDefaultsAgain)
{
    // One too short, one too long, the others of their own length; all full of junk.
    leaveBehind("MemPersistent", 100);
    // The right length is 140228 bytes, so this object is too long, while the 100 bytes above fall
    // short of the 1720 of MemPersistent.
    leaveBehind("MemCamera", 200000);
    for (const char* block : zeroBlocks) {
        const auto row = std::find_if(std::begin(blockSizes), std::end(blockSizes),
                                      [&](const BlockSize& size) { return std::strcmp(size.name, block) == 0; });
        // With the length already right, only the content can give the old object away; a keeper
        // that looked at the size alone would leave the junk in place.
        leaveBehind(block, row->dataSize + 4);
    }

    // Started only now, so that it finds the junk objects at start-up.
    Keeper keeper;
    for (const char* block : zeroBlocks) {
        SCOPED_TRACE(block);
        const std::vector<uint8_t> bytes = contentOf(block);
        // An assertion that ends the test, because the check below starts four bytes into the
        // vector.
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(sizeWord(bytes) + 4, bytes.size());
        EXPECT_TRUE(std::all_of(bytes.begin() + 4, bytes.end(), [](uint8_t byte) { return byte == 0; }));
    }
    // The size word has to be written anew, since the object held nothing but junk before.
    EXPECT_EQ(sizeWord(contentOf("MemPersistent")), 1716u);
    // The surplus must be gone: 200000 bytes shrink to 140228.
    EXPECT_EQ(contentOf("MemCamera").size(), 140224u + 4);

    Client client;
    // Nonzero defaults must also come back in the blocks that had the wrong length, not just the
    // zeros checked above.
    EXPECT_EQ(client.text("KnobAssignment"), "Focus");
    EXPECT_EQ(client.text("CamState"), "Unknown");
    EXPECT_EQ(client.text("CamWhiteBalanceCustomSet"), "5600");
}
