// diopter as a process: the real program with the real broker and settings manager, diopter
// files written by python3 into the diopter folders of the test root, this process playing
// the GUI (browser, key pad, diopter settings) and the lens manager through the blocks and the
// broker; once the real lens manager activating a lens file.

#include "DiopterApp.h"
#include "DiopterWorld.h"
#include "TabPeerRun.h"
#include "TestProgram.h"
#include "TestRoot.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using testing::ElementsAreArray;

namespace dptest {
namespace {

// Reads by the count the caller names, not by `DiopterCurveSize`, so a test can still look at the
// stored values after a clear has set the size to 0. The caller keeps the count within the array.
std::vector<float> curve(const gen::MemDiopter& diopter, int count)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(diopter.DiopterCurve[i].CurveValue);
    return values;
}

// Builds a JSON list of consecutive numbers as text. `valueList(101, 10)` gives "[10.000000,
// 11.000000, ..., 110.000000]", because `std::to_string` writes a float with six decimals. A count
// of 0 gives "[]".
std::string valueList(int count, float first)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i ? ", " : "") + std::to_string(first + float(i));
    return list + "]";
}

// ---- Program ---------------------------------------------------------------------------------

class DiopterProgram : public DiopterWorld {};

TEST_F(DiopterProgram, TheSubscriptionsAreTheDiopterServicesInTheirOrderWithTheShimTwice)
{
    // The order and the repetition both count: `ElementsAreArray` compares position by position,
    // so the second 563, twentieth of the 25 ids, fails the test if it is dropped or moved.
    const uint32_t expected[] = { 563,  561, 143, 139, 567, 1255, 1256, 1260, 1257, 1267, 1270, 1279, 1281,
                                  1282, 558, 559, 560, 584, 557,  563,  130,  717,  665,  154,  155 };
    EXPECT_THAT(diopterEvents(), ElementsAreArray(expected));
}

TEST_F(DiopterProgram, AnUnknownOptionPrintsTheUsageWithTheArgumentsAndEnds)
{
    testsupport::ProgramCommand command = testsupport::programCommand(DIOPTER_BINARY, { "-x", "lens" });
    std::string line;
    // The line goes through a shell, so each word is put in single quotes to stay one argument.
    // This holds as long as no word contains a single quote itself.
    for (const std::string& word : command.argv)
        line += "'" + word + "' ";
    // Both output streams are merged into the pipe, so the expected text matches whichever of them
    // the usage goes to.
    FILE* pipe = popen((line + "2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    // `pclose` returns a wait status, not an exit code. The exit code may be taken from it only
    // once the program is known to have ended by itself rather than by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The last two words are the options "-x" and "lens", so the third from the end is the program
    // itself, even if the command puts other words in front of it.
    const std::string name = command.argv[command.argv.size() - 3];
    EXPECT_EQ(output, "Usage: " + name + " [-r]\n" + name + " -x lens \n");
}

TEST_F(DiopterProgram, ARearDiopterReloadsItsRememberedFileAtStartAndStaysAsStored)
{
    const std::string file
        = writeModel(internalFolder(), "Rear.dpt", R"({"multiplier": 1.5, "model": "Torvane II", "data-start": 2})");
    // The remembered state has to be in the block before the program starts, since it is the start
    // that reads it. No event is posted for these writes.
    persistent.DiopterType = gen::DiopterType::Rear;
    persistent.DiopterActive = 1;
    sharedtext::write(persistent.DiopterActiveFileName, file);
    startProgram();
    EXPECT_EQ(text(diopter.DiopterModel), "Torvane II");
    EXPECT_EQ(text(diopter.DiopterName), "Rear");
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.5f);
    EXPECT_EQ(persistent.DiopterActive, 1);
    // The reload at the start is not a request from the GUI, so a successful one leaves the
    // command result alone. Compare the -r start in the next test, where the reload fails and does
    // report.
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::NoResult);
}

TEST_F(DiopterProgram, OptionREmptiesTheInternalFolderAndTheRememberedFileThenFailsCleanly)
{
    const std::string file = writeModel(internalFolder(), "Rear.dpt", R"({"multiplier": 1.5, "data-start": 2})");
    // A file in a subfolder, so that emptying the folder has to go deeper than its top level. The
    // file in the defaults folder is the counterpart that must survive.
    writeModel(internalFolder() + "sub", "Other.dpt", R"({"multiplier": 1, "data-start": 0})");
    writeModel(defaultsFolder(), "Factory.dpt", R"({"multiplier": 1, "data-start": 0})");
    persistent.DiopterType = gen::DiopterType::Rear;
    persistent.DiopterActive = 1;
    sharedtext::write(persistent.DiopterActiveFileName, file);
    startProgram({ "-r" });
    EXPECT_TRUE(fs::exists(internalFolder()));
    EXPECT_TRUE(fs::is_empty(internalFolder()));
    EXPECT_TRUE(fs::exists(defaultsFolder() + "Factory.dpt"));
    EXPECT_TRUE(program->running());
    // The remembered file lay in the folder that -r has just emptied, so the reload finds nothing.
    // That ends as a reported failure with the diopter switched off and the multiplier at 1, while
    // the program keeps running.
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Invalid file");
    EXPECT_EQ(persistent.DiopterActive, 0);
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.0f);

    // A damaged remembered file at the next start is the same.
    program->signal(SIGTERM);
    // The first run has to be over before the file and the block are prepared again. Otherwise it
    // could still react to or write the same state.
    EXPECT_EQ(program->wait(), 0);
    writeRaw(internalFolder(), "Rear.dpt", "{\"multiplier\": ");
    // The failed run set this to 0 and left a Failure behind. Both are put back, since the checks
    // below would otherwise pass on what the first run left.
    persistent.DiopterActive = 1;
    gui.LastCommandResult = gen::CommandResult::NoResult;
    startProgram();
    EXPECT_TRUE(program->running());
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(persistent.DiopterActive, 0);
}

TEST_F(DiopterProgram, AnEventNobodyHandlesGivesOneWarningAndTheRecentListsEventsNone)
{
    const std::string file = writeModel(internalFolder(), "A.dpt", R"({"multiplier": 1, "data-start": 0})");
    startProgram();
    // The mark is set after the start and before the event, so that the counts below are about the
    // event and the load.
    testsupport::LogMark log(program->logFile());
    post(gen::VarFileBrowserDirectoryChanged, 0, 0);
    settle();
    // A load changes the recent list, whose events come back to the program.
    const std::vector<uint32_t> ids = load(file);
    EXPECT_GE(count(ids, gen::VarMruDiopterFileListChanged), 1);
    // The two counts belong together: one unhandled event of any kind, and it is the posted one.
    // So the recent list's event, which the line above shows did arrive, caused no warning.
    EXPECT_EQ(log.count("Unhandled event"), 1) << log.text();
    EXPECT_EQ(log.count("Unhandled event VarFileBrowserDirectoryChanged"), 1) << log.text();
    EXPECT_EQ(log.count("Error"), 0) << log.text();
}

// ---- Activation ------------------------------------------------------------------------------

class DiopterActivation : public DiopterWorld {};

// One row of the activation table: the state before a load, then what the load must leave behind.
// A refused activation is no failed load, so the table has no column for the command result.
struct ActivationCase {
    const char* what;
    gen::DiopterType type;
    const char* lensText; // after the brand "KOVA"
    const char* model;
    // The thickness the user has set, written to the persistent block. The next field is the
    // thickness the diopter file asks for, written as its "shim" member.
    float shim;
    float target;
    // Focal length and T-stop can each come from the camera or from a manual entry, with 0 for
    // absent. The row "manual inputs" has only the manual pair and still activates.
    float camFocal, manualFocal, camTStop, manualTStop;
    // The activation state before the load. The rows that set it show that a refusal also switches
    // off a diopter that was already on.
    bool wasActive;
    // Expected.
    bool active;
    gen::Message message;
    bool matches;
    bool shimValid;
};

TEST_F(DiopterActivation, TheChecksOfALoadedDiopterFollowTheirRulesInOrder)
{
    using M = gen::Message;
    using T = gen::DiopterType;
    // The lens text decides the series: "TR" and "TM" lenses take the model "Torvane II", "VN"
    // lenses "Ambrel Series". Series 1 and 2 refuse a shim of 2.2 although the file asks for just
    // that. Series 3 takes 2.2 against 2.1 (0.1 apart), refuses 2.2 against 2.0 (0.2 apart), and
    // refuses 3.1 even with no difference at all. Focal length and T-stop are demanded of a rear
    // diopter, not of the front and none rows.
    const ActivationCase cases[] = {
        { "wrong model for series 1", T::Rear, "TR 50", "Ambrel Series", 1, 1, 50, 0, 2.8f, 0, false, false,
          M::DiopterLensWrongCombo, false, true },
        { "wrong model, already active", T::Rear, "TR 50", "Ambrel Series", 1, 1, 50, 0, 2.8f, 0, true, false,
          M::DiopterLensWrongCombo, false, true },
        { "lens of no series", T::Rear, "Prime 50", "Torvane II", 1, 1, 50, 0, 2.8f, 0, false, false,
          M::DiopterLensWrongCombo, false, true },
        { "model names are exact", T::Rear, "TR 50", "torvane II", 1, 1, 50, 0, 2.8f, 0, false, false,
          M::DiopterLensWrongCombo, false, true },
        { "shim 2.2 on series 1", T::Rear, "TR 50", "Torvane II", 2.2f, 2.2f, 50, 0, 2.8f, 0, false, false,
          M::DiopterShimLimits, true, false },
        { "shim 2.2 on series 2", T::Rear, "TM 19-80", "Torvane II", 2.2f, 2.2f, 50, 0, 2.8f, 0, false, false,
          M::DiopterShimLimits, true, false },
        { "shim 2.2 on series 2, already active", T::Rear, "TM 19-80", "Torvane II", 2.2f, 2.2f, 50, 0, 2.8f, 0, true,
          false, M::DiopterShimLimits, true, false },
        { "series 3 within 0.155", T::Rear, "VN 35", "Ambrel Series", 2.2f, 2.1f, 50, 0, 2.8f, 0, false, true, M::None,
          true, true },
        { "series 3 beyond 0.155", T::Rear, "VN 35", "Ambrel Series", 2.2f, 2.0f, 50, 0, 2.8f, 0, false, false,
          M::DiopterShimLimits, true, false },
        { "series 3 above 3 mm", T::Rear, "VN 35", "Ambrel Series", 3.1f, 3.1f, 50, 0, 2.8f, 0, false, false,
          M::DiopterShimLimits, true, false },
        { "no focal length", T::Rear, "TR 50", "Torvane II", 1, 1, 0, 0, 2.8f, 0, false, false,
          M::DiopterInputMissing, true, true },
        { "no T-stop", T::Rear, "TR 50", "Torvane II", 1, 1, 50, 0, 0, 0, false, false, M::DiopterInputMissing, true,
          true },
        { "manual inputs", T::Rear, "TR 50", "Torvane II", 1, 1, 0, 50, 0, 4000, false, true, M::None, true, true },
        { "front: any model, any shim", T::Front, "Prime 50", "Other", 5, 0, 0, 0, 0, 0, false, true, M::None, true,
          true },
        { "none", T::None, "TR 50", "Other", 5, 0, 0, 0, 0, 0, false, true, M::None, true, true },
    };
    startProgram();
    int k = 0;
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // One program runs through all rows, so the message of the row before has to go. Rows that
        // expect `None` would fail on it, and rows that expect the same message again would pass
        // without a new one.
        gui.MessageShow = gen::Message::None;
        // Plain writes post no event. The program picks these values up when the load further down
        // makes it check the diopter.
        persistent.DiopterActive = c.wasActive;
        persistent.DiopterType = c.type;
        persistent.DiopterShimThickness = c.shim;
        camera.CamFocalLength = c.camFocal;
        gui.ManualFocalLength = c.manualFocal;
        camera.CamTStopRaw = c.camTStop;
        gui.ManualTStop = c.manualTStop;
        setLens("KOVA", c.lensText);
        const std::string model = std::string(R"({"multiplier": 1.1, "data-start": 1, "model": ")") + c.model
                                  + R"(", "shim": )" + std::to_string(c.target) + "}";
        // A new name for each row (Case0.dpt, Case1.dpt and so on), so no row reloads the file of
        // the row before.
        load(writeModel(internalFolder(), "Case" + std::to_string(k++) + ".dpt", model));
        // The file is valid in every row, so the load succeeds even where the activation is
        // refused. The refusal shows in the message and the flags instead.
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
        EXPECT_EQ(persistent.DiopterActive, c.active);
        EXPECT_EQ(gui.MessageShow, c.message);
        EXPECT_EQ(diopter.DiopterMatchesLens, c.matches);
        EXPECT_EQ(gui.DiopterShimValid, c.shimValid);
    }
}

TEST_F(DiopterActivation, AShimChangeOrALensChangeIsCheckedAgain)
{
    rearWithInputs();
    startProgram();
    setLens("KOVA", "TR 50");
    load(writeModel(internalFolder(), "T.dpt", R"({"multiplier": 1, "data-start": 1, "model": "Torvane II", "shim": 1})"));
    ASSERT_EQ(persistent.DiopterActive, 1);

    set(persistent.DiopterShimThickness, gen::VarDiopterShimThicknessChanged, 1.1f);
    // The program answers the event in its own process, so the blocks may be read only after this
    // wait. The shim is now 0.1 from the file's target of 1, which is accepted; the 0.2 of the
    // next step is not.
    settle();
    EXPECT_EQ(persistent.DiopterActive, 1);
    EXPECT_EQ(gui.DiopterShimValid, 1);
    set(persistent.DiopterShimThickness, gen::VarDiopterShimThicknessChanged, 1.2f);
    settle();
    EXPECT_EQ(persistent.DiopterActive, 0);
    EXPECT_EQ(gui.MessageShow, gen::Message::DiopterShimLimits);

    // Another series: the match goes with it; switching on again is refused.
    set(persistent.DiopterShimThickness, gen::VarDiopterShimThicknessChanged, 1.0f);
    // The shim is back at the target by now, so only the change of lens series can be what is
    // refused from here on.
    setLens("KOVA", "VN 35");
    settle();
    EXPECT_EQ(diopter.DiopterMatchesLens, 0);
    set(persistent.DiopterActive, gen::VarDiopterActiveChanged, 1);
    settle();
    EXPECT_EQ(persistent.DiopterActive, 0);
    // The message on show before this step was the one about the shim limits, so this value can
    // only come from the refused switching on.
    EXPECT_EQ(gui.MessageShow, gen::Message::DiopterLensWrongCombo);
}

TEST_F(DiopterActivation, AFrontOrNoDiopterHasAValidShimAndNoneEmptiesTheLimitText)
{
    persistent.DiopterType = gen::DiopterType::Rear;
    // Too thick for a rear diopter here, which the assertion below confirms first. Without that
    // the later "valid" would not show that the type made the difference.
    persistent.DiopterShimThickness = 2.5f;
    persistent.DisplayUnit = gen::DisplayUnit::Meter;
    persistent.DiopterDistance = 0.35f;
    persistent.DiopterPower = 2;
    startProgram();
    setLens("KOVA", "TR 50");
    settle();
    ASSERT_EQ(gui.DiopterShimValid, 0);
    set(persistent.DiopterType, gen::VarDiopterTypeChanged, gen::DiopterType::Front);
    settle();
    EXPECT_EQ(gui.DiopterShimValid, 1);
    // The first line is the near limit, "-" when there is none, and the second the far limit:
    // distance plus one over the power, 0.35 + 1 / 2 = 0.85 m.
    EXPECT_EQ(text(diopter.DiopterLimitString), "-\n0.85m");
    set(persistent.DiopterType, gen::VarDiopterTypeChanged, gen::DiopterType::Rear);
    settle();
    EXPECT_EQ(gui.DiopterShimValid, 0);
    set(persistent.DiopterType, gen::VarDiopterTypeChanged, gen::DiopterType::None);
    settle();
    EXPECT_EQ(gui.DiopterShimValid, 1);
    EXPECT_EQ(text(diopter.DiopterLimitString), "");
    // Only the limit text is emptied for no diopter. The distance text is still written, 0.35 m as
    // 35.0 centimetres.
    EXPECT_EQ(text(diopter.DiopterDistanceString), "35.0");
}

// ---- Texts and the key pad -------------------------------------------------------------------

class DiopterTexts : public DiopterWorld {};

// The distance is in metres whatever the unit. The expected limits hold two lines, near and far;
// the expected distance text is in centimetres for metric, and in feet and inches for imperial.
struct TextCase {
    gen::DisplayUnit unit;
    float distance;
    float power;
    const char* limits;
    const char* distanceText;
};

TEST_F(DiopterTexts, TheLimitAndDistanceTextsOfAFrontDiopter)
{
    using U = gen::DisplayUnit;
    // No focus table is set up here, so the near line stays "-". The far line is distance + 1 /
    // power: 1.5 + 0.5 = 2.00 m, and 0.1 + 0.5 = 0.6 m = 23.62 inches, shown as 1' 11.6. A power
    // of 0 makes it infinite, written "infm" in metric and "∞" in imperial. Metric distances keep
    // three digits (5.00, 35.0, 150), and below one foot only inches are shown (3.9").
    const TextCase cases[] = {
        { U::Meter, 0.35f, 2, "-\n0.85m", "35.0" },
        { U::Meter, 1.5f, 2, "-\n2.00m", "150" },
        { U::Meter, 0.05f, 2, "-\n0.55m", "5.00" },
        { U::Meter, 0.35f, 0, "-\ninfm", "35.0" },
        { U::Feet, 0.1f, 2, "-\n1' 11.6", "3.9\"" },
        { U::Feet, 2.0f, 2, "-\n8' 2.4", "6' 6.7" },
        { U::Feet, 0.35f, 0, "-\n∞", "1' 1.8" },
    };
    persistent.DiopterType = gen::DiopterType::Front;
    startProgram();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " m, power " + std::to_string(c.power));
        // Unit and power are written without an event; the distance change that follows makes the
        // program write the texts anew from all three. Each row's distance differs from that of
        // the row before, so it is a real change each time.
        persistent.DisplayUnit = c.unit;
        persistent.DiopterPower = c.power;
        set(persistent.DiopterDistance, gen::VarDiopterDistanceChanged, c.distance);
        settle();
        EXPECT_EQ(text(diopter.DiopterLimitString), c.limits);
        EXPECT_EQ(text(diopter.DiopterDistanceString), c.distanceText);
    }
}

TEST_F(DiopterTexts, TheNearLimitComesFromTheSmallestNumberedEntryOfTheFocusTableInUse)
{
    persistent.DiopterType = gen::DiopterType::Front;
    persistent.DiopterPower = 1;
    persistent.DiopterDistance = 0.1f;
    // Metric from the camera's unit.
    persistent.DisplayUnit = gen::DisplayUnit::Default;
    camera.CamUnit = gen::LenUnit::Meter;
    gen::LensTable& table = lens.LensTableFocusMeter;
    table.TableActive = 1;
    // The engraved values are in millimetres. The smallest is 200, but its entry is only a line
    // without a number, so 500 is the one to use. Taking 200 would give a near limit of 0.19m
    // instead of the expected 0.39m.
    table.LensTableValueListSize = 4;
    table.LensTableValueList[0] = { 4, 100, 200.0f, "", "", {}, 0 };        // a line only
    table.LensTableValueList[1] = { 6, 200, 800.0f, "0.8", "", {}, 0 };
    table.LensTableValueList[2] = { 6, 300, 500.0f, "0.5", "", {}, 0 };
    table.LensTableValueList[3] = { 6, 400, 4294967296.0f, "∞", "", {}, 0 };
    startProgram();
    // 0.1 + 1 / (1 / 0.4 + 1) and 0.1 + 1 / 1.
    EXPECT_EQ(text(diopter.DiopterLimitString), "0.39m\n1.10m");

    // Now the first entry counts as numbered, with the value 0, and becomes the smallest. Less the
    // diopter distance of 0.1 m that lies below zero, so there is no near limit, while the far
    // limit does not depend on the table and stays.
    table.LensTableValueList[0].TableEntryFlags = 6;
    table.LensTableValueList[0].EngravedValue = 0;
    set(camera.CamUnit, gen::VarCamUnitChanged, gen::LenUnit::Meter);
    // The camera unit posted before this wait has not changed its value. It is sent because the
    // writes to the table post nothing, and the texts are to be worked out again.
    settle();
    EXPECT_EQ(text(diopter.DiopterLimitString), "-\n1.10m");

    // Imperial shows the imperial table, which is not active.
    set(camera.CamUnit, gen::VarCamUnitChanged, gen::LenUnit::Feet);
    settle();
    // The metric table is still active but is not consulted for imperial, so the near line is "-".
    // The far limit is the same 1.1 m as before: 43.31 inches, or 3' 7.3.
    EXPECT_EQ(text(diopter.DiopterLimitString), "-\n3' 7.3");
    EXPECT_EQ(text(diopter.DiopterDistanceString), "3.9\"");
}

TEST_F(DiopterTexts, ACommittedKeyPadEntryBecomesTheDistanceInMetres)
{
    persistent.DiopterType = gen::DiopterType::Front;
    persistent.DisplayUnit = gen::DisplayUnit::Meter;
    startProgram();
    // In metric the major part is centimetres: 250 becomes 2.5 m. It is written before the commit,
    // since the commit's event makes the program read it.
    diopter.DiopterDistanceEditMajor = 250;
    set(diopter.DiopterDistanceEditCommit, gen::VarDiopterDistanceEditCommitChanged, 1);
    settle();
    EXPECT_FLOAT_EQ(persistent.DiopterDistance, 2.5f);
    // The program takes the commit flag down itself once the entry is used, so that the next
    // commit is a change again.
    EXPECT_EQ(diopter.DiopterDistanceEditCommit, 0);
    EXPECT_EQ(text(diopter.DiopterDistanceString), "250");

    persistent.DisplayUnit = gen::DisplayUnit::Feet;
    // The fraction of the feet is dropped: 6 feet 6 inches are 78 inches, times 0.0254 gives
    // 1.9812 m. With the 0.9 kept it would be about 2.26 m.
    diopter.DiopterDistanceEditMajor = 6.9f; // whole feet
    diopter.DiopterDistanceEditMinor = 6;
    set(diopter.DiopterDistanceEditCommit, gen::VarDiopterDistanceEditCommitChanged, 1);
    settle();
    EXPECT_FLOAT_EQ(persistent.DiopterDistance, 1.9812f);
    EXPECT_EQ(text(diopter.DiopterDistanceString), "6' 6.0");

    // The reset's own event is no request.
    diopter.DiopterDistanceEditMajor = 1;
    // The flag is 0 at this point, as after the program's own reset. Had the event alone counted
    // as a commit, 1 foot 6 inches would have made the distance 0.4572 m.
    post(gen::VarDiopterDistanceEditCommitChanged, 0, 0);
    settle();
    EXPECT_FLOAT_EQ(persistent.DiopterDistance, 1.9812f);
}

// ---- Model files -----------------------------------------------------------------------------

class DiopterFiles : public DiopterWorld {
protected:
    // A refused file leaves the loaded model, the remembered file and the activation alone.
    void expectRefused(const std::string& path)
    {
        SCOPED_TRACE(path);
        // The whole block is compared, not single fields, so that a value taken over from a file
        // before its fault was found shows up, whichever field it is. The request's file name lies
        // there too and has to be empty again.
        const std::vector<uint8_t> before = block<gen::MemDiopter>().snapshot();
        const std::string remembered = text(persistent.DiopterActiveFileName);
        const uint8_t active = persistent.DiopterActive;
        // Cleared so that the Failure checked below is the answer to this load and not to the one
        // before.
        gui.LastCommandResult = gen::CommandResult::NoResult;
        load(path);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "Invalid file");
        EXPECT_TRUE(block<gen::MemDiopter>().snapshot() == before);
        EXPECT_EQ(text(persistent.DiopterActiveFileName), remembered);
        EXPECT_EQ(persistent.DiopterActive, active);
    }
};

TEST_F(DiopterFiles, OnlyTheTwoRequiredMembersLoad)
{
    startProgram();
    const std::string file = writeModel(internalFolder(), "Bare.dpt", R"({"multiplier": 1.25, "data-start": 3})");
    const std::vector<uint32_t> ids = load(file);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.25f);
    EXPECT_FLOAT_EQ(diopter.DiopterCurveIrisStart, 3.0f);
    // Members the file leaves out get neutral values: no model, a shim target of 0 and no curve.
    // They are not needed for the load to succeed.
    EXPECT_EQ(text(diopter.DiopterModel), "");
    EXPECT_FLOAT_EQ(diopter.DiopterShimThicknessTarget, 0.0f);
    EXPECT_EQ(diopter.DiopterCurveSize, 0);
    EXPECT_EQ(text(diopter.DiopterName), "Bare");
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(file));
    EXPECT_EQ(persistent.DiopterActive, 1);
    // One load publishes each of these once, not once for a reset and again for the new value. The
    // multiplier of 1.25 and the start of 3 differ from the 1 and 0 of a cleared model, so both
    // are true changes.
    for (const uint32_t id : { gen::VarDiopterMultiplierChanged, gen::VarDiopterCurveIrisStartChanged,
                               gen::VarDiopterNameChanged, gen::VarDiopterActiveFileNameChanged,
                               gen::VarDiopterActiveChanged, gen::VarLastCommandResultChanged })
        EXPECT_EQ(count(ids, id), 1) << id;
}

// A null `json` stands for the document with the 70-character model, which the loop builds. A null
// `model` then stands for what is expected of it, the first 63 characters.
struct FileCase {
    const char* what;
    const char* json;
    float multiplier;
    const char* model;
    float shim;
    float start;
    std::vector<float> curve;
};

TEST_F(DiopterFiles, MembersOfEveryNumberTypeAndShapeLoad)
{
    const std::string seventy(70, 'm');
    // The order of the rows matters too: the row with wrong types follows one that set a shim of 1
    // and three curve values, and expects 0 and none. A member that cannot be used is therefore
    // reset, not kept from the file before. True and false count as 1 and 0, and an object's
    // values are taken in the order of its keys, "a" before "b".
    const FileCase cases[] = {
        { "all members", R"({"model": "Torvane II", "shim": 1.5, "data": [0.5, 1, 2], "data-start": 2, "multiplier": 1.5})",
          1.5f, "Torvane II", 1.5f, 2, { 0.5f, 1, 2 } },
        { "one number as data", R"({"multiplier": 2, "data-start": -2, "data": 5})", 2, "", 0, -2, { 5 } },
        { "an object as data, by its keys", R"({"multiplier": 2, "data-start": 0, "data": {"b": 2, "a": 1}})", 2, "",
          0, 0, { 1, 2 } },
        { "booleans as numbers", R"({"multiplier": true, "shim": true, "data-start": false, "data": [true, false, 2]})",
          1, "", 1, 0, { 1, 0, 2 } },
        { "wrong types of the optional members", R"({"multiplier": 3, "data-start": 1, "model": 7, "shim": "x", "data": null})",
          3, "", 0, 1, {} },
        { "an unsigned integer and unknown members", R"({"multiplier": 18446744073709551615, "data-start": 1, "extra": [1]})",
          18446744073709551615.0f, "", 0, 1, {} },
        { "a model of 70 characters", nullptr, 1, nullptr, 0, 0, {} },
    };
    startProgram();
    int k = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json
            = c.json ? c.json : R"({"multiplier": 1, "data-start": 0, "model": ")" + seventy + "\"}";
        load(writeModel(internalFolder(), "F" + std::to_string(k++) + ".dpt", json));
        ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
        EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, c.multiplier);
        // A model name that is too long is cut to 63 characters and does not fail the load.
        EXPECT_EQ(text(diopter.DiopterModel), c.model ? c.model : seventy.substr(0, 63));
        EXPECT_FLOAT_EQ(diopter.DiopterShimThicknessTarget, c.shim);
        EXPECT_FLOAT_EQ(diopter.DiopterCurveIrisStart, c.start);
        EXPECT_EQ(diopter.DiopterCurveSize, int(c.curve.size()));
        EXPECT_EQ(curve(diopter, int(c.curve.size())), c.curve);
    }
}

TEST_F(DiopterFiles, OnlyTheLastExtensionLeavesTheName)
{
    startProgram();
    // Only ".dpt" is taken off "lens.old.dpt", so the dot inside the name survives.
    const std::string file = writeModel(defaultsFolder(), "lens.old.dpt", R"({"multiplier": 1, "data-start": 0})");
    load(file);
    EXPECT_EQ(text(diopter.DiopterName), "lens.old");
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(file));
}

TEST_F(DiopterFiles, ABrokenFileIsRefusedWholeAndLeavesTheLoadedModel)
{
    startProgram();
    // A model with all members, so that any of them being reset or replaced by a refused file is
    // noticed. The broken files use a multiplier of 2 against the 1.5 here.
    load(writeModel(internalFolder(), "Good.dpt",
                    R"({"multiplier": 1.5, "model": "Torvane II", "shim": 1.2, "data-start": 1, "data": [1, 2, 3]})"));
    ASSERT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    // Several of these hold a good multiplier in front of the fault, so reading must be finished
    // before anything is published. A required member of the wrong type refuses the file, unlike
    // "model" or "shim". Text in "data" refuses it too, whether as the whole value or as one
    // element, and so does a curve of 101 values.
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        { "start-text.dpt", R"({"multiplier": 2, "model": "Ambrel Series", "shim": 2, "data-start": "1"})" },
        { "no-multiplier.dpt", R"({"model": "Ambrel Series", "data-start": 1})" },
        { "no-start.dpt", R"({"multiplier": 2})" },
        { "trailing.dpt", R"({"multiplier": 2, "data-start": 1} x)" },
        { "two-values.dpt", R"({"multiplier": 2, "data-start": 1} {})" },
        { "comment.dpt", "{\"multiplier\": 2, /* no */ \"data-start\": 1}" },
        { "empty.dpt", "" },
        { "null.dpt", "null" },
        { "list.dpt", "[1, 2]" },
        { "data-text.dpt", R"({"multiplier": 2, "data-start": 1, "data": "1 2"})" },
        { "data-element.dpt", R"({"multiplier": 2, "data-start": 1, "data": [1, "2"]})" },
        { "data-101.dpt", R"({"multiplier": 2, "data-start": 1, "data": )" + valueList(101, 10) + "}" },
    };
    for (const auto& file : broken)
        expectRefused(writeRaw(internalFolder(), file.name, file.bytes));
    expectRefused(internalFolder() + "missing.dpt");
    // The folder itself, a path that exists but is no file.
    expectRefused(internalFolder());

    // 100 values fit.
    load(writeModel(internalFolder(), "Full.dpt", R"({"multiplier": 2, "data-start": 1, "data": )" + valueList(100, 10) + "}"));
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_EQ(diopter.DiopterCurveSize, 100);
    // The last of the 100 places is filled: the list begins at 10, so index 99 holds 10 + 99 =
    // 109.
    EXPECT_FLOAT_EQ(diopter.DiopterCurve[99].CurveValue, 109.0f);
}

// A FIFO named like a diopter file would hold the program for good, and a file far beyond any
// diopter file would be read whole: both are refused at once, the limit to the byte.
TEST_F(DiopterFiles, AFifoOrAFileBeyondADiopterFilesSizeIsRefusedAtOnce)
{
    startProgram();
    const std::string fifo = internalFolder() + "pipe.dpt";
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does so here. An answer at all therefore shows that the program did not wait for one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    expectRefused(fifo);

    // Valid documents, padded to the limit and one byte beyond it.
    const std::string document = R"({"multiplier": 2, "data-start": 1})";
    // The document has 34 characters. Padded with 65503 spaces it comes to 65537 bytes and is
    // refused; with 65502 it is exactly 65536 and loads. Spaces after a JSON document are allowed,
    // so the size is the only difference between the two.
    const size_t limit = 64 * 1024;
    expectRefused(writeRaw(internalFolder(), "padded.dpt", document + std::string(limit + 1 - document.size(), ' ')));
    load(writeRaw(internalFolder(), "full.dpt", document + std::string(limit - document.size(), ' ')));
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_EQ(text(diopter.DiopterName), "full");
}

TEST_F(DiopterFiles, ACurveOfTheSameLengthIsPublishedWhenItsValuesChange)
{
    startProgram();
    const std::string file = writeModel(internalFolder(), "C.dpt", R"({"multiplier": 1, "data-start": 1, "data": [1, 2, 3]})");
    std::vector<uint32_t> ids = load(file);
    EXPECT_EQ(count(ids, gen::VarDiopterCurveChanged), 1);
    EXPECT_EQ(count(ids, gen::VarDiopterCurveSizeChanged), 1);

    // Only the last value differs and the length stays 3, so a change has to be found by comparing
    // the values. The size has not changed and is not published again. The third load, of the same
    // file, publishes no curve at all.
    writeModel(internalFolder(), "C.dpt", R"({"multiplier": 1, "data-start": 1, "data": [1, 2, 4]})");
    ids = load(file);
    EXPECT_EQ(count(ids, gen::VarDiopterCurveChanged), 1);
    EXPECT_EQ(count(ids, gen::VarDiopterCurveSizeChanged), 0);
    EXPECT_EQ(curve(diopter, 3), (std::vector<float> { 1, 2, 4 }));

    ids = load(file);
    EXPECT_EQ(count(ids, gen::VarDiopterCurveChanged), 0);
}

// ---- Load requests and the browser -----------------------------------------------------------

class DiopterRequests : public DiopterWorld {};

TEST_F(DiopterRequests, EveryRequestedFileGoesFirstInTheRecentListAndIsAnswered)
{
    startProgram();
    const std::string bad = writeRaw(internalFolder(), "Bad.dpt", "not json");
    const std::string good = writeModel(internalFolder(), "Good.dpt", R"({"multiplier": 1, "data-start": 0})");
    std::vector<uint32_t> ids = load(bad);
    // The file goes into the recent list before its content has been judged, so one that fails to
    // load is listed as well. A name outside the diopter folders is not, as a later test shows.
    EXPECT_EQ(recent(0), shared(bad));
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Invalid file");
    EXPECT_EQ(text(diopter.LoadDiopterFileName), "");
    EXPECT_EQ(persistent.DiopterActive, 0);

    ids = load(good);
    EXPECT_EQ(semi.MruDiopterFileListSize, 2);
    EXPECT_EQ(recent(0), shared(good));
    EXPECT_EQ(recent(1), shared(bad));
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    // The text still belongs to the earlier failure: a success sets the result and leaves the
    // text. Whoever reads the text has to look at the result first.
    EXPECT_EQ(text(gui.LastCommandResultText), "Invalid file");
    EXPECT_EQ(persistent.DiopterActive, 1);
    // The request and the program's emptying of it; the emptied name's event is no request.
    EXPECT_EQ(count(ids, gen::VarLoadDiopterFileNameChanged), 2);
    EXPECT_EQ(count(ids, gen::VarMruDiopterFileListChanged), 1);
    EXPECT_EQ(count(ids, gen::VarLastCommandResultChanged), 1);
}

TEST_F(DiopterRequests, ABrowserSelectionJoinsFolderAndNameAndLoads)
{
    startProgram();
    writeModel(defaultsFolder(), "Factory.dpt", R"({"multiplier": 1.75, "data-start": 0})");
    // The folder is written first and without an event. The name's event is the request, and the
    // program joins the two when it arrives.
    sharedtext::write(gui.FileBrowserSelectionPath, defaultsFolder());
    setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "Factory.dpt");
    settle();
    // The name is emptied once it is taken, so choosing the same file again is a change again.
    EXPECT_EQ(text(gui.FileBrowserSelectionName), "");
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(defaultsFolder() + "Factory.dpt"));
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.75f);

    // Without the trailing separator, one goes between.
    writeModel(internalFolder() + "sub", "Inner.dpt", R"({"multiplier": 1.5, "data-start": 0})");
    sharedtext::write(gui.FileBrowserSelectionPath, internalFolder() + "sub");
    setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "Inner.dpt");
    settle();
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(internalFolder() + "sub/Inner.dpt"));
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.5f);
}

TEST_F(DiopterRequests, ASelectionWhileTheBrowserShowsAnotherTypeIsIgnored)
{
    startProgram();
    writeModel(internalFolder(), "A.dpt", R"({"multiplier": 1.75, "data-start": 0})");
    gui.FileBrowserType = gen::FileBrowserType::LensFiles;
    sharedtext::write(gui.FileBrowserSelectionPath, internalFolder());
    setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "A.dpt");
    // A clear request after it: once it is reset, the selection was seen.
    set(diopter.DiopterClear, gen::VarDiopterClearChanged, 1);
    // Events are handled in the order they are posted, so the reset flag shows that the selection
    // has been passed over. Without this wait the name below could still be there only because
    // nobody had looked at it yet.
    ASSERT_TRUE(eventually([&] { return diopter.DiopterClear == 0; }));
    EXPECT_EQ(text(gui.FileBrowserSelectionName), "A.dpt");
    EXPECT_EQ(text(persistent.DiopterActiveFileName), "");
    // Going back to the diopter files must not bring the ignored selection to life: no load
    // request follows and the recent list stays empty.
    gui.FileBrowserType = gen::FileBrowserType::DiopterFiles;
    const std::vector<uint32_t> ids = settle();
    EXPECT_EQ(count(ids, gen::VarLoadDiopterFileNameChanged), 0);
    EXPECT_EQ(semi.MruDiopterFileListSize, 0);
}

TEST_F(DiopterRequests, ANameOutsideTheDiopterFoldersIsRefused)
{
    startProgram();
    const std::string elsewhere = root().path("/elsewhere");
    const std::string outside = writeModel(elsewhere, "Out.dpt", R"({"multiplier": 3, "data-start": 0})");
    fs::create_symlink(outside, internalFolder() + "Link.dpt");
    // Four ways to a file that is not in a diopter folder: its own path, a path that starts in the
    // folder and climbs out, a link inside the folder that points elsewhere, and a bare name. What
    // counts is where a name leads, not how it begins. The outside file would set the multiplier
    // to 3, so the 1 below shows that it was not loaded.
    for (const std::string& name :
         { outside, internalFolder() + "../../../elsewhere/Out.dpt", internalFolder() + "Link.dpt",
           std::string("Out.dpt") }) {
        SCOPED_TRACE(name);
        gui.LastCommandResult = gen::CommandResult::NoResult;
        load(name);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
        EXPECT_EQ(text(gui.LastCommandResultText), "Invalid file");
        EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.0f);
    }
    EXPECT_EQ(semi.MruDiopterFileListSize, 0);

    gui.LastCommandResult = gen::CommandResult::NoResult;
    // The same through the browser. Here the refusal comes before a load request is made, so there
    // is no event for the file name, yet the selection is still emptied and answered with a
    // failure.
    sharedtext::write(gui.FileBrowserSelectionPath, elsewhere);
    setText(gui.FileBrowserSelectionName, gen::VarFileBrowserSelectionNameChanged, "Out.dpt");
    const std::vector<uint32_t> ids = settle();
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.FileBrowserSelectionName), "");
    EXPECT_EQ(count(ids, gen::VarLoadDiopterFileNameChanged), 0);
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.0f);
}

TEST_F(DiopterRequests, AClearResetsTheModelButKeepsCurveTargetAndRememberedFile)
{
    startProgram();
    const std::string file = writeModel(
        internalFolder(), "K.dpt",
        R"({"multiplier": 1.5, "model": "Torvane II", "shim": 1.2, "data-start": 2, "data": [1, 2, 3]})");
    load(file);
    ASSERT_EQ(persistent.DiopterActive, 1);
    set(diopter.DiopterClear, gen::VarDiopterClearChanged, 1);
    // The clear sets the curve's size to 0 but leaves the values in the array. Readers of the
    // curve therefore have to go by the size.
    settle();
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.0f);
    EXPECT_EQ(diopter.DiopterCurveSize, 0);
    EXPECT_EQ(persistent.DiopterActive, 0);
    EXPECT_FLOAT_EQ(diopter.DiopterCurveIrisStart, 0.0f);
    EXPECT_EQ(text(diopter.DiopterName), "");
    EXPECT_EQ(text(diopter.DiopterModel), "");
    EXPECT_EQ(diopter.DiopterClear, 0);
    EXPECT_EQ(curve(diopter, 3), (std::vector<float> { 1, 2, 3 }));
    EXPECT_FLOAT_EQ(diopter.DiopterShimThicknessTarget, 1.2f);
    // The remembered file outlives the clear, while the active flag is 0.
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(file));
}

} // namespace
} // namespace dptest

namespace dptest {
namespace {

// ---- With the lens manager -------------------------------------------------------------------

class DiopterWithLensManager : public DiopterWorld {};

TEST_F(DiopterWithLensManager, ALensFileOfTheModelsSeriesMakesTheDiopterMatch)
{
    rearWithInputs();
    startProgram();
    auto lensManager = start(OPTICS_KEEPER_BINARY, "optics-keeper");
    // The lens file is requested by an event later on, so the lens manager has to be connected
    // before the test goes ahead.
    lensManager->waitForLog("Connected", "optics-keeper");

    // No lens yet: the model belongs to no series.
    load(writeModel(internalFolder(), "Torvane.dpt",
                    R"({"multiplier": 1.1, "model": "Torvane II", "shim": 1, "data-start": 1, "data": [1, 2]})"));
    EXPECT_EQ(persistent.DiopterActive, 0);
    EXPECT_EQ(gui.MessageShow, gen::Message::DiopterLensWrongCombo);

    // The lens manager activates a lens of the first series from its lens folder.
    const std::string lensFolder = root().path("/home/root//MVR/");
    fs::create_directories(lensFolder);
    // Brand "KOVA" and name "TR 50" are what put the lens in the first series, the one that
    // "Torvane II" belongs to.
    const nlohmann::json description = { { "description",
                                           { { "version", 15 }, { "index", 4711 }, { "focal", 50 }, { "name", "TR 50" },
                                             { "serial", "" }, { "brand", "KOVA" } } } };
    const nlohmann::json bound0 = { { "tag", 0xF0 }, { "abs", 4000 } };
    const nlohmann::json bound1 = { { "tag", 0xF0 }, { "abs", 60000 } };
    // One numbered mark, "0.45" at 5000, between the two bounds at 4000 and 60000. The limits
    // repeat those bounds.
    const nlohmann::json metric = { { "scale",
                                      { { "type", 1 },
                                        { "entries", { bound0, { { "text", "0.45" }, { "tag", 0xF7 }, { "abs", 5000 } }, bound1 } },
                                        { "kind", 0 },
                                        { "limits", { 4000, 60000 } } } } };
    // The chunks are given as an explicit array, so the single chunk stays a list with one element
    // whatever the braces would otherwise make of it.
    const nlohmann::json recipe
        = { { "end", true }, { "chunks", nlohmann::json::array({ { { "type", 1 }, { "records", { description, metric } } } }) } };
    const std::string recipeFile = root().path("/recipe-series.json");
    // The stream is a temporary and closes at the end of this statement, so the recipe is complete
    // on disk before the next line has it read.
    std::ofstream(recipeFile) << recipe.dump();
    tabpeer::run({ "write", recipeFile, lensFolder + "TR 50.tab" });
    setText(lens.ActivateLensFileName, gen::VarActivateLensFileNameChanged, "TR 50.tab");
    // The answer passes through two processes: the lens manager reads the file and publishes the
    // lens, then diopter compares its model with it. The test therefore polls for the end of that
    // chain.
    ASSERT_TRUE(eventually([&] { return diopter.DiopterMatchesLens == 1; })) << lensManager->log();
    EXPECT_EQ(text(lens.LensTableDescription.LensText), "TR 50");

    // A match alone does not switch the diopter on; it was refused earlier and has to be asked for
    // again. The old message is cleared, so that `None` below means the request was accepted
    // without a new one.
    gui.MessageShow = gen::Message::None;
    set(persistent.DiopterActive, gen::VarDiopterActiveChanged, 1);
    settle();
    EXPECT_EQ(persistent.DiopterActive, 1);
    EXPECT_EQ(gui.MessageShow, gen::Message::None);
    EXPECT_EQ(gui.DiopterShimValid, 1);

    lensManager->signal(SIGTERM);
    EXPECT_EQ(lensManager->wait(), 0);
}

} // namespace
} // namespace dptest

namespace dptest {
namespace {

// A favourite takes one step more than a plain load: the browser's function picks the entry, and
// the file it names is then loaded. The helper waits for the load's result and only then checks
// that the function has been set back.
class DiopterFavourites : public DiopterWorld {
protected:
    // The GUI chooses favourite `index` through the browser's function; the answer is the load.
    void useFavourite(int index)
    {
        // Both writes come before the function's event: the cleared result is what the wait below
        // watches for, and the index is what the program reads when the event arrives.
        gui.LastCommandResult = gen::CommandResult::NoResult;
        gui.FileBrowserFavouriteHighlightIndex = index;
        set(gui.FileBrowserGuiFunction, gen::VarFileBrowserGuiFunctionChanged,
            gen::FileBrowserGuiFunction::UseFavouriteFile);
        ASSERT_TRUE(eventually([&] { return gui.LastCommandResult != gen::CommandResult::NoResult; }))
            << program->log();
        settle();
        EXPECT_EQ(gui.FileBrowserGuiFunction, gen::FileBrowserGuiFunction::NoFunction);
    }
};

TEST_F(DiopterFavourites, AFileOfTheFavouriteFolderIsLoadedThroughTheBrowser)
{
    const std::string folder = internalFolder() + "fav";
    writeModel(folder, "F.dpt", R"({"multiplier": 1.5, "data-start": 0})");
    startProgram();
    // The folder is set before the switch, whose event makes the program list the folder. The
    // entry then holds only the file's name, so the load has to join it with the folder again.
    sharedtext::write(persistent.DiopterFavouriteFolder, folder);
    set(persistent.DiopterFavouriteActive, gen::VarDiopterFavouriteActiveChanged, 1);
    settle();
    ASSERT_EQ(gui.FileBrowserFavouriteListSize, 1);
    ASSERT_EQ(text(gui.FileBrowserFavouriteList[0].FileName), "F.dpt");
    useFavourite(0);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(folder + "/F.dpt"));
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.5f);
}

TEST_F(DiopterFavourites, WithoutAFavouriteFolderTheRecentFilesAreTheFavourites)
{
    const std::string a = writeModel(internalFolder(), "A.dpt", R"({"multiplier": 1.25, "data-start": 0})");
    const std::string b = writeModel(defaultsFolder(), "B.dpt", R"({"multiplier": 1.75, "data-start": 0})");
    startProgram();
    load(a);
    load(b);
    ASSERT_EQ(gui.FileBrowserFavouriteListSize, 2);
    // The newest file comes first, so after loading A and then B index 1 is A. B is the one in use
    // at that moment, so the multiplier going from 1.75 back to 1.25 shows that the chosen entry
    // was loaded.
    useFavourite(1);
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Success);
    EXPECT_EQ(text(persistent.DiopterActiveFileName), shared(a));
    EXPECT_FLOAT_EQ(diopter.DiopterMultiplier, 1.25f);
}

} // namespace
} // namespace dptest
