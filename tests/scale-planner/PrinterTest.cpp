// The SVG template printer on the project's two ring templates and on broken copies of them.

#include "Printer.h"
#include "TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string templates = SCALE_PLANNER_TEMPLATES;

// A file that cannot be opened gives an empty string, which then fails the caller's search or
// match.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // printer loads it.
    std::ofstream(path) << text;
}

// Changes the first occurrence only, in its own copy of the text. If the template no longer holds
// the searched text, the test fails here instead of going on unnoticed with an unbroken template.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // An EXPECT, since a fatal assertion can only be used in a function that returns void.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class PrinterTest : public ::testing::Test {
protected:
    testsupport::TestRoot root { "printer" };
    // Read afresh for each test; the tests derive their broken variants from it and leave the
    // template file itself untouched.
    std::string normal { readFile(templates + "/custom-ring-template.svg") };

    // The message of the load of a template text.
    std::string loadError(const std::string& text)
    {
        // Each call overwrites the same file, whose name also appears in the expected message for
        // unparsable text.
        const std::string path = root.folder() + "/broken.svg";
        writeFile(path, text);
        Printer printer(12, 6);
        try {
            printer.load(path.c_str());
        } catch (const std::exception& error) {
            return error.what();
        }
        // A load that succeeds gives an empty message, which matches none of the expected endings.
        return "";
    }
};

TEST_F(PrinterTest, LineFormsGiveTheSameLine)
{
    // Relative and absolute commands, a coordinate pair without a command letter, and commas,
    // blanks, line feeds or carriage returns as separators all mean the line from 10,20 to 15,20.
    // In the relative form the second pair is an offset: 10 + 5 = 15.
    for (const char* d : { "M 10,20 h 5", "M 10,20 H 15", "m 10,20 5,0", "M10,20 15,20", "M 10 20\n15\r20" }) {
        const Printer::Line line = Printer::parseLine(d);
        EXPECT_FLOAT_EQ(line.start.x, 10.0f) << d;
        EXPECT_FLOAT_EQ(line.start.y, 20.0f) << d;
        EXPECT_FLOAT_EQ(line.end.x, 15.0f) << d;
        EXPECT_FLOAT_EQ(line.end.y, 20.0f) << d;
    }
    // Lower case v adds to the start, 20 - 5 = 15, while upper case V names the end itself, 5.
    EXPECT_FLOAT_EQ(Printer::parseLine("m 10,20 v -5").end.y, 15.0f);
    EXPECT_FLOAT_EQ(Printer::parseLine("M 10,20 V 5").end.y, 5.0f);
}

TEST_F(PrinterTest, ArcsAreCirclesThroughTheirEnds)
{
    // The path gives only the ends, the radius and the flags, so the centre has to be computed.
    // The ends lie 340 above and below y 560, and the root of 680² - 340² is 588.897, which puts
    // the centre at x 188.897 - 588.897 = -400. The other circle through both ends has its centre
    // on the right, so the flags matter too.
    for (const char* d : { "M 188.897,900 A 680,680 0 0 0 188.897,220", "m 188.897,900 a 680,680 0 0 0 0,-680" }) {
        const Printer::Arc arc = Printer::parseArc(d);
        EXPECT_NEAR(arc.centre.x, -400.0f, 0.01f) << d;
        EXPECT_NEAR(arc.centre.y, 560.0f, 0.01f) << d;
        EXPECT_FLOAT_EQ(arc.radius, 680.0f);
    }
}

TEST_F(PrinterTest, MalformedPathDataIsRefused)
{
    struct Case {
        bool arc;
        const char* d;
        const char* message;
    };
    // In turn: unequal radii, a line where an arc is due, an arc cut off before its end point, a
    // path that does not begin with a move, and a move with no end.
    for (const Case c : { Case { true, "M 0,0 A 5,6 0 0 0 10,0", "Arc is supposed to be a circle: M 0,0 A 5,6 0 0 0 10,0" },
                          Case { true, "M 0,0 L 5,5", "Invalid arc string expected 'm' and 'a': M 0,0 L 5,5" },
                          Case { true, "M 0,0 A 5,5 0 0", "Invalid arc string expected 'm' and 'a': M 0,0 A 5,5 0 0" },
                          Case { false, "L 0,0 5,5", "Invalid line string expected 'm': L 0,0 5,5" },
                          Case { false, "M 0,0", "Invalid line string expected 'm': M 0,0" } }) {
        try {
            if (c.arc)
                Printer::parseArc(c.d);
            else
                Printer::parseLine(c.d);
            // Reached only when the parser accepted the text.
            ADD_FAILURE() << c.d;
        } catch (const std::runtime_error& error) {
            // Only the ending is compared, so the message may carry a prefix. An exception of
            // another type is not caught here and fails the test.
            EXPECT_THAT(error.what(), EndsWith(c.message));
        }
    }
    // A coordinate that is no number gives std::invalid_argument, which is not a runtime_error and
    // so stands outside the table.
    EXPECT_THROW(Printer::parseLine("M x,0 5,5"), std::invalid_argument);
}

TEST_F(PrinterTest, TemplatesPlaceTheScaleBetweenTheArcs)
{
    const double degrees = M_PI / 180.0;
    struct Case {
        const char* file;
        double infinity;
        double close;
    };
    // Both put the scale's fraction 0 at the top: a ring that runs the other way has its
    // positions mirrored by the export, not by its template as well.
    for (const Case c : { Case { "/custom-ring-template.svg", -30.0, 30.0 },
                          Case { "/custom-ring-template-reverse.svg", -30.0, 30.0 } }) {
        Printer printer(12, 6);
        printer.load((templates + c.file).c_str());
        // Angles are in radians about the arcs' common centre. SVG's y axis points down, so a
        // negative angle lies above the centre.
        EXPECT_NEAR(printer.infinityAngle(), c.infinity * degrees, 1e-4) << c.file;
        EXPECT_NEAR(printer.closeAngle(), c.close * degrees, 1e-4) << c.file;
        EXPECT_NEAR(printer.rightArc().centre.x, -400.0f, 0.01f);
        EXPECT_FLOAT_EQ(printer.rightArc().radius, 830.0f);
        // Along 0 across 0 is the infinity end on the inner arc; along 1 across 1 the close end
        // on the outer one.
        const Printer::Span start = printer.pointAt(0.0f, 0.0f);
        EXPECT_NEAR(start.point.x, 188.897f, 0.01f);
        // On the inner arc, 680 · sin 30° = 340, so the infinity end is at 560 - 340 = 220.
        EXPECT_NEAR(start.point.y, c.infinity < 0 ? 220.0f : 900.0f, 0.01f);
        const Printer::Span end = printer.pointAt(1.0f, 1.0f);
        EXPECT_NEAR(end.point.x, 318.804f, 0.01f);
        // On the outer arc, 830 · sin 30° = 415, so the close end is at 560 + 415 = 975.
        EXPECT_NEAR(end.point.y, c.close < 0 ? 145.0f : 975.0f, 0.01f);
    }
}

TEST_F(PrinterTest, BrokenTemplatesAreRefusedWithTheirReason)
{
    EXPECT_THAT(loadError(replaced(normal, "<g id=\"remove\"", "<g id=\"kept\"")), EndsWith("Search for //svg:g[@id='remove'] failed"));
    EXPECT_THAT(loadError(replaced(normal, "id=\"close\"", "id=\"near\"")), EndsWith("Search for //svg:path[@id='close'] failed"));
    // The renamed path takes an id the template already uses, so the search finds more than one
    // node.
    EXPECT_THAT(loadError(replaced(normal, "id=\"cutInner\"", "id=\"left\"")), EndsWith("Need exactly one node for //svg:path[@id='left']"));
    EXPECT_THAT(loadError(replaced(normal, "<path id=\"textTop\" d=", "<path id=\"textTop\" e=")), EndsWith("Attribute d not found for node //svg:path[@id='textTop']"));
    // Only the second radius changes, so the arc is still valid SVG but no longer a circle.
    EXPECT_THAT(loadError(replaced(normal, "id=\"right\" d=\"M 318.804,975 A 830,830", "id=\"right\" d=\"M 318.804,975 A 830,831")), EndsWith("Arc is supposed to be a circle: M 318.804,975 A 830,831 0 0 0 318.804,145"));
    // Text that cannot be parsed is reported with the same words as a missing file.
    EXPECT_THAT(loadError("<svg"), EndsWith("File " + root.folder() + "/broken.svg not found"));
    Printer printer(12, 6);
    EXPECT_THAT([&] { printer.load((root.folder() + "/none.svg").c_str()); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("none.svg not found")));
}

TEST_F(PrinterTest, TextsAreEscapedAndTheTitleOfALeftHandRingIsTurned)
{
    Printer printer(12, 6);
    printer.load((templates + "/custom-ring-template.svg").c_str());
    printer.addTitle("A&B <1\">", true);
    // Text made only of characters that XML reserves, so the saved file is well-formed only if
    // they were escaped.
    printer.addText(Printer::End, "<&>", 1, 0.5f, 0.5f, 1.0f, 3.2f, 180.0f);
    printer.addLine(2, 0.5f, 0.3f, 0.25f);
    printer.appendToRoot("<text x='1.00' y='2.00'>ruler</text>\n");
    // appendToRoot takes markup, not plain text: a bare ampersand is not escaped but refused. The
    // document is saved afterwards, so the refusal must leave it usable.
    EXPECT_THAT([&] { printer.appendToRoot("<text>a & b</text>"); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("Could not parse line: <text>a & b</text>")));
    const std::string out = root.folder() + "/out.svg";
    printer.save(out.c_str());

    const std::string saved = readFile(out);
    // xmllint must be on the path; it exits with 0 only if the saved file is well-formed.
    EXPECT_EQ(std::system(("xmllint --noout " + out).c_str()), 0);
    EXPECT_THAT(saved, HasSubstr("&amp;B &lt;1\"&gt;"));
    // Upside down, at the upper text line (y 500), in the middle of it (x 95).
    EXPECT_THAT(saved, HasSubstr("<g transform=\"translate(95.000000,500.000000)\">"));
    EXPECT_THAT(saved, HasSubstr("<text text-anchor=\"middle\" transform=\"rotate(180.000000)\">"));
    EXPECT_THAT(saved, HasSubstr("<tspan font-size=\"5.000000mm\" dy=\"-0.714286mm\">"));
    // Nothing was added to this section, yet its group is written, as an empty element.
    EXPECT_THAT(saved, HasSubstr("<g id=\"Section5Text\"/>"));
    EXPECT_THAT(saved, HasSubstr("<g id=\"Section11Line\"/>"));
    EXPECT_THAT(saved, HasSubstr("stroke-width:0.250000mm;stroke-linecap:butt"));
    EXPECT_THAT(saved, HasSubstr("id=\"lineAt0.500000\""));
    EXPECT_THAT(saved, HasSubstr("ruler"));
    // The group that load insists on finding is a part of the template that must not reach the
    // output.
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("remove")));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("Construction")));

    // The title of a right-hand ring sits upright at the lower line.
    Printer upright(12, 6);
    upright.load((templates + "/custom-ring-template.svg").c_str());
    upright.addTitle("R", false);
    // The same output file is written again; the checks above worked on the copy already read into
    // saved.
    upright.save(out.c_str());
    EXPECT_THAT(readFile(out), HasSubstr("<g transform=\"translate(95.000000,620.000000)\">"));
}

TEST_F(PrinterTest, TemplatesReadNoExternalEntities)
{
    const std::string secret = root.folder() + "/secret.txt";
    writeFile(secret, "hidden-content");
    // A document type must stand before the root element, so the declaration goes in front of the
    // svg tag.
    const std::string text = replaced(normal, "<svg ",
                                      "<!DOCTYPE svg [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n<svg ");
    const std::string path = root.folder() + "/entity.svg";
    // The entity is also referenced, since a declaration alone would bring no content into the
    // document. If the parser expanded it, the file's text would show up in the saved output.
    writeFile(path, replaced(text, "<path id=\"textTop\"", "<desc>&leak;</desc><path id=\"textTop\""));
    Printer printer(12, 6);
    // The load itself has to succeed: an external entity is left unread, not treated as an error.
    printer.load(path.c_str());
    const std::string out = root.folder() + "/entity-out.svg";
    printer.save(out.c_str());
    EXPECT_THAT(readFile(out), ::testing::Not(HasSubstr("hidden-content")));
}

} // namespace
