// lcd-probe as the bench runs it: the real tool in a temporary root with the display's SPI
// node served by the sensor simulator (which reports each transfer with its speed and bits
// per word), the backlight and GPIO files, and the framebuffer file. The test reads what the
// tool prints, the transfers the node saw, the files and the framebuffer.

#include "ChildProgram.h"
#include "HostFramebuffer.h"
#include "SensorSimulator.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::eventually;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr int W = 240;
constexpr int H = 400;

// The line as the tool prints it, with the plain system path even though the tool works inside the
// temporary root. Tests that give no -b expect the value 255.
const std::string backlightLine(int value)
{
    return "sh -c 'for i in /sys/class/leds/backlight?; do echo " + std::to_string(value)
        + " > $i/brightness; done'\n";
}

// Splits at any whitespace and yields no empty entries, so blank text gives an empty list.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;)
        all.push_back(word);
    return all;
}

// Unlike words(), this keeps blank lines and trailing spaces. The test of the start-byte sequences
// recognises its hex lines by that trailing space.
std::vector<std::string> lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

class LcdProbeTest : public ::testing::Test {
protected:
    LcdProbeTest()
    {
        // The tool runs as a child process and takes over the environment as it is at its start,
        // so this comes first.
        root.exportEnvironment();
        // Every LED starts at 3, a value no test asks for, so an untouched file can be told from a
        // written one. backlight12 and run_r are there to be left alone: the shell's ? stands for
        // exactly one character.
        for (const char* led : { "backlight0", "backlight1", "backlight12", "run_r" })
            writeFile(root.path(std::string("/sys/class/leds/") + led + "/brightness"), "3\n");
        writeFile(root.path("/sys/class/gpio/export"), "");
        // The shell the tool runs its line with: the system's, noting each line it is given.
        writeFile(root.path("/bin/sh"), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$0.runs\"\nexec /bin/sh \"$@\"\n");
        // The script is run as a program, so it needs the execute permission that a plainly
        // written file lacks.
        std::filesystem::permissions(root.path("/bin/sh"), std::filesystem::perms::owner_all);
        // The script appends to this file, named after its own path plus .runs, so lines from an
        // earlier test must go first.
        std::filesystem::remove(root.path("/bin/sh.runs"));
        // Starts as 1 so that the ramp test can see the tool write 0.
        writeFile(root.path("/sys/class/graphics/fb0/blank"), "1\n");
        std::filesystem::create_directories(root.path("/dev"));
        hostfb::createFile(root.path("/dev/fb0"), W, H, 32, 2);
        simulator = std::make_unique<sensortest::SensorSimulator>(root.folder());
    }
    // Patterns 0 and 1 do not end by themselves, and a failed assertion can leave the tool running
    // or stopped. SIGKILL also ends a stopped process, where SIGTERM would stay pending until it
    // is resumed.
    ~LcdProbeTest() override
    {
        if (program && program->running()) {
            program->signal(SIGKILL);
            program->wait();
        }
    }

    // Each run uses the same two files for its output and errors, so a test reads them before it
    // starts the next run.
    void start(const std::vector<std::string>& args)
    {
        program = std::make_unique<testsupport::ChildProgram>(LCD_PROBE_BINARY, args, root.path("/lcd-probe.log"),
                                                              root.path("/out"), root.path("/err"));
    }
    // Waits for the tool to end, so it suits only arguments with which the tool finishes by
    // itself. The endless patterns use start() and a signal instead.
    int run(const std::vector<std::string>& args)
    {
        start(args);
        return program->wait();
    }
    std::string output() const { return readFile(root.path("/out")); }
    std::string errors() const { return readFile(root.path("/err")); }
    // The node's transfers since the last ask, each "<speed>/<bits>/<hex>".
    std::vector<std::string> transfers()
    {
        // The reply is "ok" followed by one word per transfer. Asking also empties the simulator's
        // list, so a test that runs the tool twice must ask in between to keep the runs apart.
        // at(0) throws on an empty reply instead of reading past its end.
        std::vector<std::string> all = words(simulator->request("transfers spidev3.0"));
        EXPECT_EQ(all.at(0), "ok");
        all.erase(all.begin());
        return all;
    }
    std::string led(const char* name) const
    {
        return readFile(root.path(std::string("/sys/class/leds/") + name + "/brightness"));
    }
    // Copies the first page out of the file. While the tool is drawing, the copy can mix two
    // frames, which is why expectFrame() stops the tool first.
    std::vector<uint32_t> page() const
    {
        std::vector<uint32_t> pixels(size_t(W) * H);
        const int fd = ::open(root.path("/dev/fb0").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, pixels.data(), pixels.size() * 4, hostfb::dataOffset), ssize_t(pixels.size() * 4));
        ::close(fd);
        return pixels;
    }
    // Stops the tool where it is; it shows a whole frame unless it was drawing just then.
    void pause()
    {
        // kill() returns before the process has really stopped, so the state in /proc is polled
        // until it reads T. The program name stands in parentheses and may itself contain spaces
        // or a ')', so the search runs from the last one: in "12 (x) T 1" the state is two
        // characters after it.
        program->signal(SIGSTOP);
        ASSERT_TRUE(eventually([&] {
            const std::string stat = readFile("/proc/" + std::to_string(program->pid()) + "/stat");
            const size_t close = stat.rfind(')');
            return close != std::string::npos && stat.compare(close + 2, 1, "T") == 0;
        }));
    }
    // Looks at frames until one passes the check (a frame caught mid-draw fails it).
    void expectFrame(const std::function<std::string(const std::vector<uint32_t>&)>& check)
    {
        std::string failure;
        for (int attempt = 0; attempt < 50; ++attempt) {
            pause();
            failure = check(page());
            // Sent before the result is looked at, so the tool runs again on success too.
            // Otherwise the SIGTERM that the tests send next would stay pending and wait() would
            // not return.
            program->signal(SIGCONT);
            if (failure.empty())
                return;
            // Lets the tool go on past the frame it was caught in (on a loaded machine it may
            // not have run at all between a resume and the next stop).
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Reached only after 50 failed looks; the message is that of the last one.
        ADD_FAILURE() << failure;
    }

    // Members are built in this order and destroyed in reverse, so the root outlives the simulator
    // and the child that work in its folder.
    testsupport::TestRoot root { "lcd-probe" };
    std::unique_ptr<sensortest::SensorSimulator> simulator;
    std::unique_ptr<testsupport::ChildProgram> program;
};

// A 9-bit word takes two bytes in an SPI buffer, here low byte first, so each word is four hex
// digits. "2900" is the single word 0x029, and "3a007001" is 0x03a followed by 0x170, whose ninth
// bit is set.
std::string nine(const std::string& hex)
{
    return "1000000/9/" + hex;
}

TEST_F(LcdProbeTest, OnAndOffAreOneNineBitWordEach)
{
    ASSERT_EQ(run({ "-c", "on" }), 0) << errors();
    EXPECT_EQ(output(), backlightLine(255));
    EXPECT_EQ(transfers(), std::vector<std::string> { nine("2900") });
    // The transfers of the first run were already taken, so the list below holds this run's alone.
    ASSERT_EQ(run({ "-b", "0", "-c", "off" }), 0) << errors();
    EXPECT_EQ(transfers(), std::vector<std::string> { nine("2800") });
    // Still empty, as set up: neither command touches the reset line.
    EXPECT_EQ(readFile(root.path("/sys/class/gpio/export")), "");
}

TEST_F(LcdProbeTest, InitPulsesTheResetAndSendsItsMessagesThenOn)
{
    // The export file here is an ordinary file, so writing 68 to it makes no gpio68 folder. The
    // three writes after it therefore fail and are reported, yet the tool goes on, sends the whole
    // sequence and ends with 0.
    ASSERT_EQ(run({ "-c", "init" }), 0) << errors();
    EXPECT_EQ(output(), backlightLine(255) + "echo 68 > /sys/class/gpio/export\n"
                            "echo out > /sys/class/gpio/gpio68/direction\n"
                            "error executing echo out > /sys/class/gpio/gpio68/direction: No such file or directory\n"
                            "echo 0 > /sys/class/gpio/gpio68/value\n"
                            "error executing echo 0 > /sys/class/gpio/gpio68/value: No such file or directory\n"
                            "echo 1 > /sys/class/gpio/gpio68/value\n"
                            "error executing echo 1 > /sys/class/gpio/gpio68/value: No such file or directory\n");
    EXPECT_EQ(readFile(root.path("/sys/class/gpio/export")), "68\n");
    const std::vector<std::string> sequence { nine("2900"),     nine("1100"),     nine("36000001"), nine("3a007001"),
                                              nine("b0000001"), nine("b0000301"), nine("2900") };
    EXPECT_EQ(transfers(), sequence);

    // Once the line is exported the tool finds it and drives it; imx-tb has its own line.
    for (const char* file : { "direction", "value" }) {
        writeFile(root.path(std::string("/sys/class/gpio/gpio68/") + file), "");
        writeFile(root.path(std::string("/sys/class/gpio/gpio137/") + file), "");
    }
    ASSERT_EQ(run({ "-c", "init", "-b", "9" }), 0) << errors();
    // With the gpio68 folder present the export step is left out, and so are the error lines.
    EXPECT_EQ(output(), backlightLine(9) + "echo out > /sys/class/gpio/gpio68/direction\n"
                                           "echo 0 > /sys/class/gpio/gpio68/value\n"
                                           "echo 1 > /sys/class/gpio/gpio68/value\n");
    EXPECT_EQ(readFile(root.path("/sys/class/gpio/gpio68/direction")), "out\n");
    // The file keeps only the last write, so the 0 of the pulse shows in the output alone.
    EXPECT_EQ(readFile(root.path("/sys/class/gpio/gpio68/value")), "1\n");
    EXPECT_EQ(transfers(), sequence);
    ASSERT_EQ(run({ "-t", "imx-tb", "-c", "inittouch" }), 0) << errors();
    EXPECT_NE(output().find("echo 1 > /sys/class/gpio/gpio137/value\n"), std::string::npos) << output();
    EXPECT_EQ(readFile(root.path("/sys/class/gpio/gpio137/value")), "1\n");
    const std::vector<std::string> touch = transfers();
    // An ASSERT, because the lines below index up to touch[12].
    ASSERT_EQ(touch.size(), 13u);
    EXPECT_EQ(touch[0], nine("2800"));
    EXPECT_EQ(touch[1], nine("b900ff01830163" "01"));
    EXPECT_EQ(touch[2], nine("b1008101240104010201020103011001100134013c013f013f01"));
    // Differs from touch[2] only in its second word, 0x178 in place of 0x181.
    EXPECT_EQ(touch[7], nine("b1007801240104010201020103011001100134013c013f013f01"));
    // The prefix with speed and word size has 10 characters and the message 31 words of four
    // digits, 134 characters together.
    EXPECT_EQ(touch[11].size(), std::string("1000000/9/").size() + 4 * 31);
    EXPECT_EQ(touch[12], nine("2900"));
}

TEST_F(LcdProbeTest, TheStartByteSequencesWriteTheirRegisterTables)
{
    ASSERT_EQ(run({ "-c", "initold" }), 0) << errors();
    std::vector<std::string> hex;
    std::vector<std::string> sleeps;
    // Sorts the output by form: "SLEEP 96" gives its number, and a line ending in a space, such as
    // "70 e2 ", is a printed transfer. Anything else, such as the backlight line, is skipped.
    for (const std::string& line : lines(output())) {
        if (line.rfind("SLEEP ", 0) == 0)
            sleeps.push_back(line.substr(6));
        else if (line.size() && line.back() == ' ')
            hex.push_back(line);
    }
    // 110 lines are 55 pairs, each an index and its data.
    ASSERT_EQ(hex.size(), 110u);
    EXPECT_EQ(hex[0], "70 e2 ");
    EXPECT_EQ(hex[1], "72 15 ");
    EXPECT_EQ(sleeps, (std::vector<std::string> { "96", "10", "16", "16", "5", "5", "48", "48" }));
    std::vector<std::string> sent = transfers();
    ASSERT_EQ(sent.size(), 110u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // The bytes printed are the bytes sent, in 8-bit words; index and data alternate.
        std::string printed = hex[i];
        printed.erase(std::remove(printed.begin(), printed.end(), ' '), printed.end());
        EXPECT_EQ(sent[i], "1000000/8/" + printed);
        // The bytes start at character 10, after "1000000/8/". Even positions carry the start byte
        // 70 and odd ones 72.
        EXPECT_EQ(sent[i].substr(10, 2), i % 2 ? "72" : "70");
    }
    EXPECT_EQ(sent[109], "1000000/8/723c");

    ASSERT_EQ(run({ "-c", "initxoq" }), 0) << errors();
    sent = transfers();
    // An odd count: the sequence ends with an index, sent[108], that no data follows. Its values
    // take two bytes after the start byte, where initold sends one.
    ASSERT_EQ(sent.size(), 109u);
    EXPECT_EQ(sent[0], "1000000/8/700000");
    EXPECT_EQ(sent[1], "1000000/8/721509");
    EXPECT_EQ(sent[107], "1000000/8/720173");
    EXPECT_EQ(sent[108], "1000000/8/700202");
    EXPECT_NE(output().find("SLEEP 1\n"), std::string::npos);
    EXPECT_NE(output().find("SLEEP 50\n"), std::string::npos);
    const std::string printed = output();
    // Each SLEEP line holds one capital S and nothing else printed may hold one, so 2 means that
    // the two sleeps found above are the only ones.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), 'S'), 2) << printed;
}

TEST_F(LcdProbeTest, TheBacklightIsEveryBacklightWithOneMoreCharacter)
{
    ASSERT_EQ(run({ "-b", "7" }), 0) << errors();
    EXPECT_EQ(output(), backlightLine(7));
    EXPECT_EQ(led("backlight0"), "7\n");
    EXPECT_EQ(led("backlight1"), "7\n");
    // Two characters follow "backlight" here, so the single ? does not match and the starting
    // value stays.
    EXPECT_EQ(led("backlight12"), "3\n");
    EXPECT_EQ(led("run_r"), "3\n");
    // Without -c nothing is sent to the display; setting the backlight is the whole run.
    EXPECT_TRUE(transfers().empty());
    // The line printed is the line run, on the root's LEDs.
    EXPECT_EQ(readFile(root.path("/bin/sh.runs")),
              "-c for i in " + root.path("/sys/class/leds") + "/backlight?; do echo 7 > $i/brightness; done\n");
}

TEST_F(LcdProbeTest, NoBacklightLedIsAFailure)
{
    // backlight12 would not match the pattern anyway; taking it away as well leaves no backlight
    // of any name, only run_r.
    for (const char* led : { "backlight0", "backlight1", "backlight12" })
        std::filesystem::remove_all(root.path(std::string("/sys/class/leds/") + led));
    // The failed backlight ends the run before the command: the transfer list checked below stays
    // empty despite -c on.
    EXPECT_EQ(run({ "-b", "7", "-c", "on" }), 1);
    // rfind with position 0 tests for a prefix. The line is printed before it is run, so it
    // appears even when it fails.
    EXPECT_EQ(output().rfind(backlightLine(7) + "error executing sh -c '", 0), 0u) << output();
    EXPECT_NE(errors().find("No backlight LED: /sys/class/leds/backlight? matches nothing\n"), std::string::npos)
        << errors();
    EXPECT_EQ(led("run_r"), "3\n");
    EXPECT_TRUE(transfers().empty());
}

TEST_F(LcdProbeTest, WrongUseGivesItsLineAndTheUsage)
{
    // backlightWritten tells how far the tool got. A wrong target or option stops it before the
    // backlight, while a wrong command is noticed only after the default 255 has been written.
    struct Case {
        std::vector<std::string> args;
        std::string firstError;
        bool backlightWritten;
    };
    const Case cases[] = {
        { { "-t", "foo", "-c", "on" }, "Unknown target: foo\n", false },
        { { "-c", "foo" }, "Unknown command: foo\n", true },
        { { "-c", "On" }, "Unknown command: On\n", true },
        { { "-b", "-1", "-c", "on" }, "", false },
        { { "-b", "256" }, "", false },
        { { "-b", "abc" }, "", false },
        { { "-x" }, "", false },
        { { "-c" }, "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // A case that got as far as the backlight leaves 255 behind, which would hide whether the
        // next one wrote it.
        writeFile(root.path("/sys/class/leds/backlight0/brightness"), "3\n");
        EXPECT_EQ(run(c.args), 1);
        const std::string text = errors();
        // Compares only as many characters as firstError has, because the usage text follows it.
        EXPECT_EQ(text.compare(0, c.firstError.size(), c.firstError), 0) << text;
        EXPECT_NE(text.find("  -t target           [xoq-tb|imx-tb]     default = xoq-tb\n"), std::string::npos) << text;
        EXPECT_EQ(led("backlight0"), c.backlightWritten ? "255\n" : "3\n");
        EXPECT_TRUE(transfers().empty());
    }
    // Without the SPI node.
    simulator.reset();
    EXPECT_EQ(run({ "-c", "on" }), 1);
    // The backlight is set before the SPI node is opened, so its line appears although the run
    // fails. transfers() cannot be used from here on, as the simulator is gone.
    EXPECT_EQ(output(), backlightLine(255));
    EXPECT_EQ(errors().rfind("SPI open: ", 0), 0u) << errors();
}

TEST_F(LcdProbeTest, ColourRampsAreDrawnOnceFromTheChannelOffsets)
{
    // Pattern 2 draws one picture and ends, so the page can be read without stopping the tool.
    ASSERT_EQ(run({ "-b", "5", "-r", "2" }), 0) << errors();
    EXPECT_EQ(output(), backlightLine(5) + "Framebuffer is 240x400x32\nr = 16/8, g = 8/8, b = 0/8\n");
    EXPECT_EQ(readFile(root.path("/sys/class/graphics/fb0/blank")), "0\n");
    const std::vector<uint32_t> pixels = page();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Integer division rounds down: row 0 gives 0, row 200 gives 127 and the last row,
            // 399, gives 254, so full brightness is not reached.
            const uint32_t v = 255u * uint32_t(y) / H;
            // Four columns of 60 pixels, each moving the value to one channel's printed offset:
            // red at 16, green at 8, blue at 0, then red again. The other bits must stay zero, the
            // top byte included.
            const int shift = x < 60 ? 16 : x < 120 ? 8 : x < 180 ? 0 : 16;
            ASSERT_EQ(pixels[size_t(y) * W + x], v << shift) << x << ", " << y;
        }

    // An index without a pattern: the set-up, then the usage.
    EXPECT_EQ(run({ "-r", "3" }), 1);
    EXPECT_EQ(output(), backlightLine(255) + "Framebuffer is 240x400x32\nr = 16/8, g = 8/8, b = 0/8\n");
    EXPECT_EQ(errors().rfind("Usage: ", 0), 0u) << errors();
}

// One row of bars: a 32-pixel white run, the rest a single colour of the table or black.
std::string barsRowFault(const uint32_t* row)
{
    static const std::set<uint32_t> table { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF };
    // The column where the bar starts, or -1 while no white pixel has been met.
    int first = -1;
    int white = 0;
    std::set<uint32_t> others;
    for (int x = 0; x < W; ++x) {
        if (row[x] == 0x00FFFFFF) {
            if (first < 0)
                first = x;
            ++white;
        } else {
            others.insert(row[x]);
        }
    }
    // The count is tested first, and this guards the index: with 32 white pixels first is not -1,
    // and first + 31 is still inside the row. A bar wrapped round the edge, say at 0..9 and
    // 218..239, fails because column 31 is not white.
    if (white != 32 || row[first + 31] != 0x00FFFFFF)
        return "a white bar of " + std::to_string(white);
    // Black counts as a colour here, so a row that mixes black with another colour beside its bar
    // fails too.
    if (others.size() > 1 || (others.size() == 1 && !table.count(*others.begin())))
        return "more than one colour beside the bar";
    return "";
}

TEST_F(LcdProbeTest, MovingBarsAndTheScrollingScaleRunUntilStopped)
{
    start({ "-r", "0" });
    // The channel line shows that the framebuffer is set up. Watching for the end of the program
    // as well keeps a failed start from using up the whole waiting time.
    ASSERT_TRUE(eventually([&] { return output().find("r = ") != std::string::npos || !program->running(); }));
    expectFrame([](const std::vector<uint32_t>& pixels) {
        for (int y = 0; y < H; ++y)
            if (std::string fault = barsRowFault(&pixels[size_t(y) * W]); !fault.empty())
                return "row " + std::to_string(y) + ": " + fault;
        return std::string();
    });
    // The pattern has no end of its own, so a signal ends it and wait() reports 128 plus its
    // number.
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 128 + SIGTERM);

    start({ "-r", "1" });
    ASSERT_TRUE(eventually([&] { return output().find("r = ") != std::string::npos || !program->running(); }));
    expectFrame([](const std::vector<uint32_t>& pixels) {
        std::vector<int> left;
        std::vector<int> right;
        for (int y = 0; y < H; ++y) {
            const uint32_t* row = &pixels[size_t(y) * W];
            for (int x = 0; x < W; ++x) {
                const bool inLeft = x < W / 4;
                const bool inRight = x >= 3 * W / 4;
                // The outermost pixel of a row decides for its whole quarter: columns 0..59 follow
                // row[0] and 180..239 follow the last pixel. The middle half must be black in
                // every row. White has its top byte set here, unlike the 0x00FFFFFF of the bars.
                const bool marked = (inLeft && row[0] == 0xFFFFFFFF) || (inRight && row[W - 1] == 0xFFFFFFFF);
                if (row[x] != (marked ? 0xFFFFFFFF : 0u))
                    return "row " + std::to_string(y) + " is not one mark or black";
            }
            if (row[0] == 0xFFFFFFFF)
                left.push_back(y);
            if (row[W - 1] == 0xFFFFFFFF)
                right.push_back(y);
        }
        // Five marks 100 rows apart would need 401 rows, so 400 rows hold four at most. The left
        // side may show one mark or none, depending on where the scrolling was stopped.
        if (left.size() > 1 || right.size() < 3 || right.size() > 4)
            return std::string("marks: ") + std::to_string(left.size()) + " left, " + std::to_string(right.size()) + " right";
        // Rows were collected from top to bottom, so the differences are positive, and the check
        // above ensures at least two of them.
        for (size_t i = 1; i < right.size(); ++i)
            if (right[i] - right[i - 1] != 100)
                return std::string("right marks not 100 rows apart");
        return std::string();
    });
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 128 + SIGTERM);
}

} // namespace
