// Ring images against the independent peer, byte for byte both ways, and what a damaged or
// short image does.

#include "Host.h"
#include "RingContent.h"
#include "RingTestSupport.h"

#include "gen/Enums.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace ringtest;

namespace {

RingContent readBytes(const std::string& bytes)
{
    std::istringstream in(bytes);
    RingContent ring;
    ring.read(in);
    return ring;
}

// The signing date an image carries: the word after head and data.
uint16_t signDateOf(const RingContent& ring)
{
    // The part of an image before any extension ends in two words, the date and then the CRC, so
    // the date starts 4 bytes before that end. In a focus ring of 10 bytes this is offset 6,
    // behind 4 bytes of head and 2 of data.
    return wordAt(bytesOf(ring), ring.imageSize(true) - 4);
}

// Focus values are reciprocal metres, so this ring runs from infinity (0.0) over 4 m, 2 m and 1 m
// to 0.5 m (2.0). updateCustomCrc() has to come last, since the extension's CRC covers the points
// and flags set before it.
RingContent threePointCustom()
{
    RingContent ring;
    ring.initCustom(gen::Axis::Focus, false, false, 0.0f, 2.0f, true, "Cine3");
    ring.addPoint(16000, 0.25f);
    ring.addPoint(32000, 0.5f);
    ring.addPoint(50000, 1.0f);
    ring.setPointFlag(0, true);
    ring.setPointFlag(2, true);
    ring.updateCustomCrc();
    return ring;
}

// Flags 0x45 are the section labels 0 and 2 (0x01 and 0x04) plus 0x40 for metric, as
// threePointCustom() sets them. A change to one description must be made in the other too, or the
// byte comparison fails.
const json threePointRecipe = { { "kind", "custom" }, { "axis", 1 }, { "start", 0.0 },
                              { "points", { { 16000, 0.25 }, { 32000, 0.5 }, { 50000, 1.0 } } },
                              { "end", 2.0 }, { "flags", 0x45 }, { "name", "Cine3" } };

// build is a function and not a finished ring, so that each image is made inside the loop, after
// the test has noted the date.
struct Golden {
    const char* what;
    std::function<RingContent()> build;
    json recipe; // the peer's description of the same image, without its signing date
    int type;
    size_t size;
    const char* label;
};

} // namespace

// Each ring goes both ways: our bytes must equal what the peer builds from the recipe, the peer
// must decode our bytes, and a ring read from the peer's bytes must give them back unchanged.
TEST(RingImage, GoldenImagesMatchThePeerBothWays)
{
    auto focus = [](bool leftHand, bool reverse, bool metric, float value) {
        return [=] {
            RingContent ring;
            ring.setFocus(leftHand, reverse, metric, value);
            return ring;
        };
    };
    auto iris = [](int flags) {
        return [=] {
            RingContent ring;
            ring.setIris(1000, 9000, flags, "T1-32");
            return ring;
        };
    };
    // The close focus is stored in whole small units: 0.45 m is 450 millimetres, and 30 inches are
    // 300 tenths of an inch.
    auto focusRecipe = [](int type, int close) { return json { { "kind", "focus" }, { "type", type }, { "close", close } }; };
    auto irisRecipe = [](int flags) {
        return json { { "kind", "iris" }, { "open", 1000 }, { "end", 9000 }, { "flags", flags }, { "name", "T1-32" } };
    };
    // The sizes add up from fixed parts: a focus image is 4 + 2 + 4 = 10 bytes, and a custom ring
    // adds an extension of 7 + 12 bytes and 6 for each point. Three points give 10 + 19 + 18 = 47,
    // none gives 29.
    const Golden cases[] = {
        { "metric 0.45 m", focus(false, false, true, 0.45f), focusRecipe(1, 450), 1, 10, "0.45m" },
        { "imperial 30 inches", focus(false, false, false, 30.0f), focusRecipe(2, 300), 2, 10, "2'6" },
        { "left-hand metric", focus(true, false, true, 0.45f), focusRecipe(6, 450), 6, 10, "0.45mL" },
        { "left-hand imperial", focus(true, false, false, 30.0f), focusRecipe(7, 300), 7, 10, "2'6L" },
        { "reverse metric", focus(false, true, true, 0.45f), focusRecipe(8, 450), 8, 10, "0.45mR" },
        { "reverse imperial", focus(false, true, false, 30.0f), focusRecipe(9, 300), 9, 10, "2'6R" },
        { "iris without close", iris(0), irisRecipe(0), 4, 22, "T1-32" },
        { "iris with close", iris(1), irisRecipe(1), 4, 22, "T1-32" },
        { "custom with 3 points", threePointCustom, threePointRecipe, 3, 47, "Cine3" },
        { "empty custom",
          [] {
              RingContent ring;
              ring.setEmptyCustom();
              return ring;
          },
          json { { "kind", "empty-custom" } }, 3, 29, "" },
    };

    // The rings are signed with the current day, so a run across midnight may see either of two
    // dates. The one noted here and the one asked for again at the check cover both.
    const uint16_t before = peerToday();
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.what);
        const RingContent ours = c.build();
        const std::string bytes = bytesOf(ours);
        const uint16_t date = signDateOf(ours);
        EXPECT_TRUE(date == before || date == peerToday()) << "signed today, not on " << date;

        json recipe = c.recipe;
        // The peer signs with the date read from our image and not with its own, so a change of
        // day can't upset the byte comparison.
        recipe["signDate"] = date;
        const std::string theirs = peerImage(recipe);
        EXPECT_EQ(bytes, theirs) << "our image and the peer's";
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(ours.type(), c.type);
        EXPECT_EQ(ours.label(false), c.label);

        // The peer reads our bytes.
        const json decoded = peerDecode(bytes);
        EXPECT_EQ(decoded["type"], c.type);
        EXPECT_EQ(decoded["leadIn"], 0x4321);
        EXPECT_TRUE(decoded["crcOk"]);
        if (ours.isCustom() && !ours.isCustomEmpty()) {
            EXPECT_TRUE(decoded["customCrcOk"]);
        }

        // We read the peer's bytes into the same ring.
        const RingContent back = readBytes(theirs);
        EXPECT_TRUE(back.validate());
        EXPECT_FALSE(back.isTruncated());
        EXPECT_EQ(bytesOf(back), theirs);
        EXPECT_EQ(back.label(false), c.label);
    }
}

TEST(RingImage, FieldsOfTheGoldenImages)
{
    const RingContent focus = metricFocus(0.45f);
    const std::string bytes = bytesOf(focus);
    // 450 is 0x01C2 and is stored low byte first, as C2 01. The CRC at the end of the image goes
    // the other way, high byte first.
    EXPECT_EQ(uint8_t(bytes[4]), 0xC2);
    EXPECT_EQ(uint8_t(bytes[5]), 0x01);
    EXPECT_EQ(wordAt(bytes, 2) & 0x3FF, 10) << "length field";
    EXPECT_EQ(focus.closeFocus(), 0.45f);
    EXPECT_TRUE(focus.isFocus() && focus.isMetric() && !focus.isLeftHand() && !focus.isReverse());
    EXPECT_STREQ(focus.kindName(), "Focus");
    EXPECT_STREQ(focus.directionName(), "Regular");

    RingContent iris;
    iris.setIris(1000, 9000, 1, "T1-32");
    EXPECT_TRUE(iris.isIris());
    EXPECT_EQ(iris.irisOpen(), 1000.0f);
    EXPECT_EQ(iris.irisEnd(), 9000.0f);
    EXPECT_TRUE(iris.irisHasClose());
    iris.setIris(1000, 9000, 0, "T1-32");
    EXPECT_FALSE(iris.irisHasClose());

    const RingContent custom = threePointCustom();
    ASSERT_EQ(custom.pointCount(), 3u);
    EXPECT_EQ(custom.point(2).position, 50000);
    EXPECT_EQ(custom.point(2).value, 1.0f);
    EXPECT_TRUE(custom.isCustomFocus());
    // Index 6 is not a point: the flags share one byte, and its bit 6 is the metric mark, so
    // pointFlag(6) is true for this ring.
    EXPECT_TRUE(custom.pointFlag(0) && !custom.pointFlag(1) && custom.pointFlag(2) && custom.pointFlag(6));
    EXPECT_EQ(custom.customBytes().size(), 37u) << "extension of 3 points";

    const RingContent empty = readBytes(bytesOf([] {
        RingContent ring;
        ring.setEmptyCustom();
        return ring;
    }()));
    EXPECT_TRUE(empty.isCustomEmpty());
    EXPECT_EQ(empty.pointCount(), 0u);
    EXPECT_TRUE(empty.validate());
}

TEST(RingImage, LabelsOfFocusRings)
{
    struct Case {
        bool metric;
        float value;
        const char* label;
    };
    // Trailing zeros are dropped, and inches are split at 12: 10 stays as it is, 24 is 2 feet with
    // no inches shown, and 30 is 2 * 12 + 6, so 2'6.
    const Case cases[] = {
        { true, 0.45f, "0.45m" }, { true, 0.5f, "0.5m" }, { true, 1.0f, "1m" },
        { false, 10.0f, "10\"" }, { false, 24.0f, "2'" }, { false, 30.0f, "2'6" },
    };
    for (const Case& c : cases) {
        RingContent ring;
        ring.setFocus(false, false, c.metric, c.value);
        EXPECT_EQ(ring.label(false), c.label) << c.value;
    }

    RingContent ring = metricFocus(0.45f);
    ring.setLabelPrefix("K ");
    EXPECT_EQ(ring.label(true), "K 0.45m");
    EXPECT_EQ(ring.label(false), "0.45m");
}

TEST(RingImage, BuildersRefuseWhatNoRingCanBe)
{
    RingContent ring;
    EXPECT_EQ(failure([&] { ring.setFocus(true, true, true, 0.45f); }),
              "Left Hand and Reverse not supported for premarked rings");
    EXPECT_EQ(failure([&] { ring.initCustom(gen::Axis::Off, false, false, 0, 1, true, "x"); }), "Axis Off not supported");
    EXPECT_EQ(failure([&] { ring.initCustom(gen::Axis::AUX, false, false, 0, 1, true, "x"); }), "Axis AUX not supported");
}

// The infinity sign takes 3 bytes in UTF-8. One sign leaves 2 of the custom name's 5 bytes over,
// too few for a second. In the iris name, T and one sign make 4 bytes, and a second sign would end
// at 7, past the 6 there are.
TEST(RingImage, NamesAreCutWithoutSplittingACharacter)
{
    RingContent ring;
    ring.initCustom(gen::Axis::Focus, false, false, 0, 1, true, "∞∞");
    EXPECT_EQ(ring.label(false), "∞") << "5 bytes hold one infinity sign, not two";
    ring.initCustom(gen::Axis::Focus, false, false, 0, 1, true, "abcdefg");
    EXPECT_EQ(ring.label(false), "abcde");
    ring.setIris(1000, 2000, 0, "T∞∞x");
    EXPECT_EQ(ring.label(false), "T∞") << "6 bytes";
}

// The lead-in bytes are flipped too, and they give the same message as the others. So validate()
// must report a wrong checksum before it judges whether the ring is supported.
TEST(RingImage, EveryFlippedByteFailsTheChecksum)
{
    RingContent iris;
    iris.setIris(1000, 9000, 1, "T1-32");
    const RingContent images[] = { metricFocus(0.45f), iris, threePointCustom() };
    for (const RingContent& image : images) {
        const std::string bytes = bytesOf(image);
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::string damaged = bytes;
            damaged[i] = char(damaged[i] ^ 0xFF);
            EXPECT_EQ(failure([&] { readBytes(damaged).validate(); }), "Checksum error")
                << "byte " << i << " of the " << image.kindName() << " ring";
        }
    }
}

// The peer builds each image with one thing out of order and the rest consistent, so the message
// tells which check refused it. The fixed signing date keeps the CRC bytes the same in every run.
TEST(RingImage, DamagedImagesFromThePeer)
{
    const json focus = { { "kind", "focus" }, { "type", 1 }, { "close", 450 }, { "signDate", 2514 } };

    json leadIn = focus;
    leadIn["leadIn"] = 0x4322;
    const RingContent otherLeadIn = readBytes(peerImage(leadIn));
    EXPECT_TRUE(otherLeadIn.checkCrc()) << "the CRC is right";
    EXPECT_EQ(failure([&] { otherLeadIn.validate(); }), "Not supported by this ZXQ");

    json lowFirst = focus;
    lowFirst["crcOrder"] = "low-first";
    const std::string swapped = peerImage(lowFirst);
    ASSERT_NE(swapped[8], swapped[9]) << "the two CRC bytes differ, so their order matters";
    EXPECT_EQ(failure([&] { readBytes(swapped).validate(); }), "Checksum error");

    const json typeFive = { { "kind", "raw" }, { "type", 5 }, { "data", "c201" }, { "signDate", 2514 } };
    EXPECT_EQ(failure([&] { readBytes(peerImage(typeFive)).validate(); }), "Not supported by this ZXQ");

    // Only the extension's CRC is swapped here. The CRC of the 10 bytes before it stays right, so
    // the refusal has to come from the extension, whose CRC is the last two bytes of the image.
    json customLowFirst = threePointRecipe;
    customLowFirst["customCrcOrder"] = "low-first";
    customLowFirst["signDate"] = 2514;
    const std::string custom = peerImage(customLowFirst);
    ASSERT_NE(custom[custom.size() - 2], custom[custom.size() - 1]);
    EXPECT_EQ(failure([&] { readBytes(custom).validate(); }), "Checksum error")
        << "the extension's CRC is read high byte first too";
}

// The cuts run from no bytes at all to one byte short. Reading must not throw; the refusal is left
// to validate(), with whatever message fits. A cut image must not report more points than the
// whole one holds either, or a loop over them would run past the data.
TEST(RingImage, EveryTruncationReadsSafelyAndFails)
{
    const std::string bytes = bytesOf(threePointCustom());
    for (size_t length = 0; length < bytes.size(); ++length) {
        const RingContent ring = readBytes(bytes.substr(0, length));
        EXPECT_TRUE(ring.isTruncated()) << length;
        EXPECT_NE(failure([&] { ring.validate(); }), "(nothing thrown)") << "the first " << length << " bytes";
        EXPECT_LE(ring.pointCount(), 3u);
    }
    EXPECT_FALSE(readBytes(bytes).isTruncated());
}

// The ring table has five entries, and the start and end of the ring take two of them, which
// leaves three for points. RingContent itself can hold a fourth with a correct CRC, so the limit
// shows only in validate().
TEST(RingImage, CustomRingsBeyondTheRingTableAreRefused)
{
    RingContent ring;
    ring.initCustom(gen::Axis::Focus, false, false, 0.0f, 2.0f, true, "Four");
    for (uint16_t position : { 10000, 20000, 30000, 40000 })
        ring.addPoint(position, 0.5f);
    ring.updateCustomCrc();
    EXPECT_TRUE(ring.checkCrc());
    // The refusal says that the count is why.
    EXPECT_EQ(failure([&] { ring.validate(); }), "The custom ring holds 4 points, more than the 3 of the ring table");
    EXPECT_EQ(ring.customFault()->text, unsigned(ringtext::TooManyPoints));

    // The same from the peer: a file holds it whole, and the check refuses it.
    json recipe = threePointRecipe;
    recipe["points"].push_back({ 60000, 2.0 });
    recipe["signDate"] = 2514;
    const RingContent four = readBytes(peerImage(recipe));
    EXPECT_EQ(four.pointCount(), 4u);
    EXPECT_EQ(failure([&] { four.validate(); }), "The custom ring holds 4 points, more than the 3 of the ring table");
}

// The test never calls updateCustomCrc(), so toCustom() has to leave a valid extension CRC behind
// by itself.
TEST(RingImage, ToCustom)
{
    RingContent iris;
    iris.setIris(1000, 9000, 1, "T1-32");
    iris.toCustom();
    EXPECT_TRUE(iris.isCustomIris());
    EXPECT_EQ(iris.customStart(), 1000.0f);
    // With a close position the end of the ring is the marker -2 and not an iris value, so the old
    // end, 9000, moves inwards and becomes a point.
    EXPECT_EQ(iris.customEnd(), -2.0f);
    ASSERT_EQ(iris.pointCount(), 1u);
    // 58253 is 65535 * 8 / 9 rounded down: the old range fills eight ninths of the travel, and the
    // last ninth leads to close.
    EXPECT_EQ(iris.point(0).position, 58253);
    EXPECT_EQ(iris.point(0).value, 9000.0f);
    EXPECT_TRUE(iris.pointFlag(0) && iris.pointFlag(1));
    EXPECT_EQ(iris.label(false), "T1-32");
    EXPECT_TRUE(iris.validate());

    RingContent open;
    open.setIris(1000, 9000, 0, "T1-32");
    open.toCustom();
    EXPECT_EQ(open.customEnd(), 9000.0f);
    EXPECT_EQ(open.pointCount(), 0u);
    // Flag 0 labels the section from the start of the ring and flag 1 the one from the first
    // point. Without close there is a single section, so only flag 0 is set.
    EXPECT_TRUE(open.pointFlag(0) && !open.pointFlag(1));

    RingContent focus = metricFocus(0.5f);
    focus.toCustom();
    EXPECT_TRUE(focus.isCustomFocus());
    EXPECT_EQ(focus.customStart(), 0.0f);
    EXPECT_EQ(focus.customEnd(), 2.0f);
    EXPECT_EQ(focus.pointCount(), 0u);
    const std::string extension = focus.customBytes();
    EXPECT_EQ(uint8_t(extension[11]), 0x40) << "metric, and no section label";
    EXPECT_EQ(focus.label(false), "0.5m");
    EXPECT_TRUE(focus.validate());

    // The converted ring is one the peer reads as we meant it.
    const json decoded = peerDecode(bytesOf(focus));
    EXPECT_TRUE(decoded["customCrcOk"]);
    EXPECT_EQ(decoded["axis"], 1);
    EXPECT_EQ(decoded["end"], 2.0);
}

TEST(RingImage, FilesAreWrittenWholeOrNotAtAll)
{
    const std::string folder = host::path("/home/root/RINGS");
    fs::create_directories(folder);
    const std::string path = folder + "/Cine3.rng";
    const RingContent ring = threePointCustom();
    ASSERT_TRUE(ring.save(path));
    RingContent back;
    back.load(path);
    EXPECT_TRUE(back.validate());
    EXPECT_EQ(bytesOf(back), bytesOf(ring));

    // Saving over it replaces it; no temporary file stays behind.
    ASSERT_TRUE(metricFocus(0.45f).save(path));
    back.load(path);
    EXPECT_EQ(back.label(false), "0.45m");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A folder that does not exist: reported, and nothing written.
    EXPECT_FALSE(ring.save(folder + "/missing/Cine3.rng"));
    EXPECT_NE(clientLog().find("Could not save ring file " + folder + "/missing/Cine3.rng"), std::string::npos);

    // A file that is not there reads as the all-zero image.
    RingContent missing = threePointCustom();
    // The ring starts with three points so that content left over from before would be noticed.
    // load() doesn't throw for the missing file, so a caller learns of it here only through
    // validate().
    missing.load(folder + "/none.rng");
    EXPECT_EQ(missing.type(), 0);
    EXPECT_EQ(failure([&] { missing.validate(); }), "Not supported by this ZXQ");
}

TEST(RingImage, ListingShowsBothCrcs)
{
    std::vector<std::string> lines;
    threePointCustom().print([&](const std::string& line) { lines.push_back(line); });
    ASSERT_EQ(lines.size(), 15u) << "6 of the image, 9 of the extension";
    EXPECT_EQ(lines[0], "Lead In:    0x4321");
    EXPECT_EQ(lines[2], "Length:     10(4 + 2 + 4)");
    EXPECT_EQ(lines[3], "Data:       ff ff");
    // The CRC covers the signing date and so changes from day to day. The test takes the stored
    // one from behind the 12 characters of the heading and asks that the calculated one is the
    // same.
    const std::string crc = lines[5].substr(12, 4);
    EXPECT_EQ(lines[5], "CRC:        " + crc + " stored, " + crc + " calculated");
    EXPECT_EQ(lines[7], "  Type:     1(Focus)");
    EXPECT_EQ(lines[8], "  Length:   37(7 + 18 + 12)");
    EXPECT_EQ(lines[10], "  Data[0]:  16000 ->     4") << "a focus point as its distance";
}
