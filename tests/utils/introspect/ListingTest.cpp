// Listing blocks and variables, the usage text, names on the command line and the start-up.

#include "IntrospectHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

using namespace introspecttest;

namespace {

// Runs introspect as a process of its own against blocks this test program owns, and holds its
// listings, usage text, name lookup and start-up failure to exact text. A test writes a few fields
// through blocks().get(), passes an argument list to introspect() and checks the output, error
// text and exit status in the Result. SetUp zeroes the blocks, so a test may count on zero
// wherever it has set nothing: a flag then reads false and a log level DebugAll. Expected listings
// are put together from valueLine and memoryNames, which hold the layout in one place.
class Listing : public testing::Test {
protected:
    void SetUp() override { blocks().clear(); }
};

// Compared as a whole, line ends included. The same text is expected on standard output for -h and
// on standard error for a malformed option, so a new option has to be added here before either
// check passes.
const std::string usage = "Usage: introspect [OPTION]...\n"
                          "Access shared memory and events.\n\n"
                          "  -h               print help\n"
                          "  -j               print in json format\n"
                          "  -m               print memories\n"
                          "  -tTEST           run test with name TEST, or code your own\n"
                          "  -vNAME           print variables of memory NAME\n"
                          "  -sMEM.VAR=VALUE|(START STOP STEP DELAY)\n"
                          "    set variable VAR in memory MEM to VALUE or\n"
                          "    change it from START to STOP in STEP increments and DELAY ms\n"
                          "  -gNAME           get value of parameter NAME\n"
                          "  -eEVENT          send event EVENT\n"
                          "  -w[EVENT]        watch for changes, if EVENT is provided, wait for event and quit\n";

// getline drops the line ends, and a final line end adds no empty line: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The lines of the no-argument listing that name a block: the only ones without a blank
// in front.
std::string blockNameLines(const std::string& listing)
{
    std::string names;
    for (const std::string& l : linesOf(listing)) {
        // Without the empty check a blank line would count as a name, because l[0] of an empty
        // string is the null character and not a blank. Values that run over several lines are
        // left out by the indent of their later lines.
        if (!l.empty() && l[0] != ' ')
            names += l + "\n";
    }
    return names;
}

TEST_F(Listing, MemoriesComeInTableOrderAndEndTheRun)
{
    struct Case {
        std::vector<std::string> args;
    };
    // Each further option would show if it ran: -j would change the form, -g would print a value
    // and -s would write the block. In -mgMemApp.AppGuiLogLevel the g is a second option letter in
    // the same argument, with the rest as its name.
    for (const Case& c : { Case { { "-m" } }, Case { { "-m", "-j" } }, Case { { "-mgMemApp.AppGuiLogLevel" } },
                           Case { { "-m", "-sMemApp.AppGuiLogLevel=Warn" } } }) {
        const Result r = introspect(c.args);
        EXPECT_EQ(r.out, memoryNames) << c.args.back();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(blocks().get<gen::MemApp>().AppGuiLogLevel, gen::LogLevel::DebugAll) << "the -s after -m never ran";
}

// An exact name comes first, with or without its leading Mem; failing that, a beginning counts if
// just one block has it when case is ignored. So lensm finds MemLensMarkers, while L fits several
// blocks and gets the same answer as a name that fits none.
TEST_F(Listing, BlockOfMinusVByExactNameOrUniqueBeginning)
{
    // The flag holds 2 and not 1, so the listing has to treat a nonzero value other than 1 as
    // true.
    blocks().get<gen::MemLensMarkers>().LensMarkerIrisNearMark = 2;
    // Alphabetical order puts FocusMarkerClearValue ahead of the names that begin with Lens. The
    // near mark of the iris is the one value set above; the others are false from the clearing.
    const std::string markers = valueLine("FocusMarkerClearValue", "false")
        + valueLine("LensMarkerFocusAddValue", "false") + valueLine("LensMarkerFocusClearAllValue", "false")
        + valueLine("LensMarkerFocusMaxReached", "false") + valueLine("LensMarkerFocusNearMark", "false")
        + valueLine("LensMarkerIrisAddValue", "false") + valueLine("LensMarkerIrisClearAllValue", "false")
        + valueLine("LensMarkerIrisClearValue", "false") + valueLine("LensMarkerIrisMaxReached", "false")
        + valueLine("LensMarkerIrisNearMark", "true") + valueLine("LensMarkerZoomAddValue", "false")
        + valueLine("LensMarkerZoomClearAllValue", "false") + valueLine("LensMarkerZoomClearValue", "false")
        + valueLine("LensMarkerZoomMaxReached", "false") + valueLine("LensMarkerZoomNearMark", "false");
    struct Case {
        const char* arg;
        std::string out;
        int status;
    };
    const Case cases[] = {
        { "-vlensm", markers, 0 },
        { "-vLensMarkers", markers, 0 },
        { "-vMemLensMarkers", markers, 0 },
        // Case counts in the exact lookup; ignoring it, Memlens begins three names.
        { "-vlens", "No such memory lens, possible values are:\n" + memoryNames, 1 },
        { "-vmemlens", "No such memory memlens, possible values are:\n" + memoryNames, 1 },
        { "-vL", "No such memory L, possible values are:\n" + memoryNames, 1 },
        { "-vNothing", "No such memory Nothing, possible values are:\n" + memoryNames, 1 },
    };
    for (const Case& c : cases) {
        // The -g behind -v must stay silent. If the run went on after the listing or after the
        // failed lookup, DebugAll would follow and the exact comparison would fail.
        const Result r = introspect({ c.arg, "-gMemApp.AppGuiLogLevel" });
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(r.status, c.status) << c.arg;
    }

    // MemLens by its exact name although two other blocks begin with it.
    const Result lens = introspect({ "-vLens" });
    EXPECT_EQ(lens.status, 0);
    EXPECT_EQ(lens.out, introspect({ "-vMemLens" }).out);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with that line; a plain find would accept it further down.
    EXPECT_EQ(lens.out.rfind(valueLine("ActivateLensFileName", "\"\""), 0), 0u) << lens.out.substr(0, 200);
    EXPECT_NE(lens.out.find(valueLine("ScaleClassListSize", "0")), std::string::npos);
}

TEST_F(Listing, WithoutOptionsEveryBlockBriefly)
{
    // The path has 39 characters, 41 with its quotes, which is over the limit of 35. The 32 that
    // are kept are the opening quote and 31 characters of the path, so the cut falls inside
    // "forty". strcpy checks no size: a text written this way must fit the field together with its
    // final null.
    std::strcpy(blocks().get<gen::MemPersistent>().LensFileFavouriteFolder, "/home/root/MVR/a-folder-of-forty-chars/");
    std::strcpy(blocks().get<gen::MemPersistent>().ProductName, "JQ6");
    const Result r = introspect({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(blockNameLines(r.out), memoryNames);
    EXPECT_EQ(r.out.rfind("MemPersistent\n", 0), 0u);
    // Over 35 characters (the quotes included): the first 32 and "...".
    EXPECT_NE(r.out.find(valueLine("LensFileFavouriteFolder", "\"/home/root/MVR/a-folder-of-fort...")),
              std::string::npos);
    EXPECT_NE(r.out.find(valueLine("ProductName", "\"JQ6\"")), std::string::npos);
    // The line break and the indent count toward the 32 as well: bracket, break and eight blanks
    // take 10, and the remaining 22 end at the v of "value".
    EXPECT_NE(r.out.find(valueLine("ScaleClassList", "[\n        {\"ScaleClassName\": {\"v...")), std::string::npos);
    EXPECT_NE(r.out.find(valueLine("AppIntrospectLogLevel", "DebugAll")), std::string::npos);

    // -v shows the same long text whole.
    EXPECT_NE(introspect({ "-vMemPersistent" })
                  .out.find(valueLine("LensFileFavouriteFolder", "\"/home/root/MVR/a-folder-of-forty-chars/\"")),
              std::string::npos);
}

TEST_F(Listing, JsonFormIsOneDocumentWithEachVariablesTypeLimitsAndValue)
{
    // Texts that a JSON writer must escape, in a plain variable and in a record's field.
    std::strcpy(blocks().get<gen::MemPersistent>().LensFileFavouriteFolder, "/a \"quoted\"\\ name\n");
    // A quote and a tab inside a record's field; the plain variable above covers the quote, the
    // backslash and the line break.
    std::strcpy(blocks().get<gen::MemLens>().ScaleClassList[1].ScaleClassName, "Ring \"B\"\t2");
    blocks().get<gen::MemPersistent>().Language = gen::Language::German;
    blocks().get<gen::MemPersistent>().FocusTorque = 3;
    blocks().get<gen::MemPersistent>().RadioModuleList[2].Channel = 42;
    const Result r = introspect({ "-j" });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // accept only answers yes or no, so malformed output ends the test here with its beginning
    // shown. parse would throw instead.
    ASSERT_TRUE(nlohmann::ordered_json::accept(r.out)) << r.out.substr(0, 2000);
    // ordered_json keeps the keys in the order of the document. The plain json type sorts them,
    // and the comparison with memoryNames would then no longer see the tool's order.
    const auto all = nlohmann::ordered_json::parse(r.out);

    // The blocks in memory-table order, each with every variable of -v, one per line.
    std::string names;
    for (const auto& [name, variables] : all.items())
        names += name + "\n";
    EXPECT_EQ(names, memoryNames);
    size_t listed = 0;
    // A variable's line has two blanks and a name 30 wide, so " = " stands at column 32 and the
    // value begins at 35. Later lines of a long value lack it there and are not counted. The size
    // check must come first, since compare throws when its position lies beyond the end of the
    // string.
    for (const std::string& l : linesOf(introspect({ "-vMemPersistent" }).out))
        listed += l.size() > 35 && l.compare(32, 3, " = ") == 0;
    EXPECT_EQ(all["MemPersistent"].size(), listed);
    // Parsing hides the layout, so the raw text is searched too: one variable to a line, indented
    // by four, with limits and value written as strings.
    EXPECT_NE(r.out.find("\n    \"FocusTorque\": {\"max\":\"4\",\"min\":\"1\",\"type\":\"int\",\"value\":\"3\"},\n"),
              std::string::npos);

    struct Case {
        nlohmann::ordered_json value;
        nlohmann::ordered_json expected;
    };
    // Texts must come back from the parser as the very bytes stored above. Australia is the
    // region's zero entry, read from an element nothing was written to, and 42 lies in the last of
    // the three elements, so the array has to be written to its end.
    const Case cases[] = {
        { all["MemPersistent"]["FocusTorque"], { { "max", "4" }, { "min", "1" }, { "type", "int" }, { "value", "3" } } },
        { all["MemPersistent"]["LensFileFavouriteFolder"]["value"], "/a \"quoted\"\\ name\n" },
        { all["MemPersistent"]["LensFileFavouriteFolder"]["type"], "string" },
        { all["MemPersistent"]["Language"]["value"], "German" },
        { all["MemPersistent"]["Language"]["type"], "Language" },
        { all["MemPersistent"]["RadioModuleList"].size(), 3 },
        { all["MemPersistent"]["RadioModuleList"][2]["Channel"],
          { { "max", "99" }, { "min", "0" }, { "type", "int" }, { "value", "42" } } },
        { all["MemPersistent"]["RadioModuleList"][0]["Region"]["value"], "Australia" },
        { all["MemLens"]["ScaleClassList"][1]["ScaleClassName"]["value"], "Ring \"B\"\t2" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.expected;
    const auto& texts = all["MemPersistent"]["Language"]["textid"];
    // Counting instead of finding makes a name that is listed twice fail as well.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "German"), 1) << texts;
}

TEST_F(Listing, UsageAndMalformedOptions)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Help asked for goes to standard output, and nothing else is done.
    for (const std::vector<std::string>& args :
         { std::vector<std::string> { "-h" }, { "-gMemApp.AppGuiLogLevel", "-h", "-gMemApp.AppGuiLogLevel" } }) {
        // In the second list a -g stands on each side of -h and neither may print: the output has
        // to be the usage text and nothing more.
        const Result r = introspect(args);
        EXPECT_EQ(r.out, usage) << args.size();
        EXPECT_EQ(r.err, "") << args.size();
        EXPECT_EQ(r.status, 0) << args.size();
    }
    // An unknown letter and a missing argument get a line of their own ahead of the usage. A -s
    // without "=", a ramp without its closing parenthesis and a ramp with fewer than four parts
    // get the usage alone.
    const Case cases[] = {
        { { "-x" }, "introspect: invalid option -- 'x'\n" + usage },
        { { "-g" }, "introspect: option requires an argument -- 'g'\n" + usage },
        { { "-sMemApp.AppGuiLogLevel" }, usage },
        { { "-sMemPersistent.FocusTorque=(1 3 1 0" }, usage },
        { { "-sMemPersistent.FocusTorque=(1 3 1)" }, usage },
        { { "-sMemPersistent.FocusTorque=(1)" }, usage },
    };
    for (const Case& c : cases) {
        const Result r = introspect(c.args);
        EXPECT_EQ(r.err, c.err) << c.args[0];
        // Status 1 stands for a command line the tool cannot follow, apart from 2 for a refused
        // value and 3 when no running system is found.
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    // The three ramps start at 1, which is within the variable's limits of 1 to 4, so even a
    // single step carried out would have replaced the 0.
    EXPECT_EQ(blocks().get<gen::MemPersistent>().FocusTorque, 0) << "a malformed ramp sets nothing";
}

TEST_F(Listing, NamesOnTheCommandLine)
{
    blocks().get<gen::MemApp>().AppIntrospectLogLevel = gen::LogLevel::Error;
    blocks().get<gen::MemLens>().ScaleClassListSize = 7;
    // Element 99 is the last of 100. The cases below refuse 100, -1 and 4294967296; the last is 2
    // to the power of 32, which would turn into a valid 0 if it were cut to 32 bits before the
    // check.
    std::strcpy(blocks().get<gen::MemLens>().ScaleClassList[99].ScaleClassName, "last");
    struct Case {
        const char* arg;
        std::string out;
        std::string err;
    };
    // The block part gets Mem put in front unless it already begins with it in that very case: app
    // becomes Memapp and finds MemApp, while memapp becomes Memmemapp and finds nothing. The
    // variable part may be a beginning in either case. An empty one begins every name, so
    // "MemLens." lists all of that block's variables.
    const Case cases[] = {
        { "-gMemApp.AppIntrospectLogLevel", "Error\n", "" },
        { "-gApp.appintrospectloglevel", "Error\n", "" },
        { "-gapp.AppIntrospect", "Error\n", "" },
        { "-gMemApp.AppD", "", "@ Multiple variables start with AppD: AppDiopterLogLevel, AppDofSolverLogLevel, "
                               "AppDriveCheckLogLevel\n" },
        // An exact name wins over the longer names it begins.
        { "-gMemLens.ScaleClassList[99]", "{\"ScaleClassName\": {\"value\":\"last\", \"type\": \"string\" }}\n", "" },
        { "-gMemLens.ScaleClassListS", "7\n", "" },
        { "-gMemLens.", "",
          "@ Multiple variables start with : ActivateLensFileName, GenerateGenericScales, GenerateMissingScale, "
          "LensClearMvr, LensFileAcceptSaveFileName, LensFileInvalidFile, LensFileInvalidMark, "
          "LensFileOverwriteFile, LensFileSave, LensFileSaveSuccessful, LensTableDescription, "
          "LensTableFocusImperial, LensTableFocusMeter, LensTableIris, LensTableZoom, LensZoomMaxValue, "
          "LensZoomMinValue, LoadLensFileName, ScaleClassIsFirst, ScaleClassIsLast, ScaleClassList, "
          "ScaleClassListSize, ScaleClassName\n" },
        { "-gMemApp.Nothing", "", "@ No variable starts with Nothing\n" },
        { "-gAppIntrospectLogLevel", "", "@ No MEM.VAR pair found.\n" },
        { "-gL.X", "", "@ Multiple names start with MemL\n" },
        { "-gmemapp.AppGuiLogLevel", "", "@ No memory starts with Memmemapp\n" },
        { "-gMemLens.ScaleClassList[100]", "", "@ Index exceeds limit\n" },
        { "-gMemLens.ScaleClassList[-1]", "", "@ Index exceeds limit\n" },
        { "-gMemLens.ScaleClassList[4294967296]", "", "@ Index exceeds limit\n" },
        { "-gMemApp.AppGuiLogLevel[1]", "", "@ Index exceeds limit\n" },
    };
    for (const Case& c : cases) {
        // A failing -g drops only itself.
        const Result r = introspect({ c.arg, "-gMemApp.AppGuiLogLevel" });
        EXPECT_EQ(r.out, c.out + "DebugAll\n") << c.arg;
        // located() takes out the source position, so these messages survive a change of line
        // numbers in the tool.
        EXPECT_EQ(located(r.err), c.err) << c.arg;
        // A name that cannot be resolved leaves the status at 0, unlike a refused value of -s.
        EXPECT_EQ(r.status, 0) << c.arg;
    }
}

// Without the running system (variables unset, or pointing elsewhere) the tool says where it
// looked and how to point it at a host run, and logs nothing, wherever the log is.
TEST_F(Listing, WithoutTheRunningSystemItSaysHowToFindOneAndLogsNothing)
{
    // A log apart from programs.log, so that text in it can only come from the two runs below.
    const std::string log = root() + "/nosystem.log";
    struct Case {
        const char* what;
        Environment environment;
        std::string missing;
    };
    // Each case moves one thing away. A foreign prefix hides the blocks, and the message then
    // names the socket under the unchanged root as well; a foreign root keeps the blocks in reach,
    // and the socket path is what the test looks for.
    const Case cases[] = {
        { "no blocks", { { "HU_IPC_PREFIX", "noblocks." }, { "HU_LOG", log } },
          "shared memory /noblocks.MemPersistent, broker socket " + root() + "/var/volatile/event-hub.socket" },
        { "no broker", { { "HU_ROOT", root() + "/elsewhere" }, { "HU_LOG", log } },
          "broker socket " + root() + "/elsewhere/var/volatile/event-hub.socket" },
    };
    for (const Case& c : cases) {
        // -m prints names that do not depend on what the blocks hold, yet even it must print
        // nothing: the look for a running system comes before the option takes effect.
        const Result r = introspect({ "-m" }, c.environment);
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find("No running system found ("), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.missing), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("set HU_ROOT, HU_IPC_PREFIX and HU_LOG as scripts/run prints them"), std::string::npos)
            << c.what;
        EXPECT_EQ(r.status, 3) << c.what;
        EXPECT_EQ(readFile(log), "") << c.what;
    }
}

} // namespace
