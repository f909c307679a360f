// The multipart reader of update uploads: fields and the stored file for bodies of every
// shape, and the same outcome however the body is cut into pieces on its way in.

#include "MultipartParser.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string boundary = "XyZ-42";

// A file that cannot be opened reads as an empty string, just like an empty file. Where the
// difference matters, the caller has to check that the file exists.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Multipart : public ::testing::Test {
protected:

    // Everything a test compares is copied in here, because the parser and the file it made are
    // gone when parse() returns.
    struct Outcome {
        FormFields fields;
        std::string path; // the file made, empty when none was
        std::string file;
        bool fileExists;
        bool fileFailed;
        bool fieldCut;
    };

    // The body fed in pieces of `piece` bytes (0: whole).
    Outcome parse(const std::string& body, size_t piece = 0)
    {
        Outcome outcome;
        MultipartParser parser(boundary, outcome.fields, filePath);
        const size_t step = piece ? piece : std::max<size_t>(body.size(), 1);
        // The last piece may be shorter, as substr stops at the end of the body. An empty body
        // feeds nothing, and the parser sees finish() alone.
        for (size_t at = 0; at < body.size(); at += step)
            parser.feed(std::string_view(body).substr(at, step));
        parser.finish();
        // The path is taken only if a file was really made. After a failure the parser still has a
        // path to give, but no file stands behind it.
        outcome.path = parser.fileCreated() ? parser.filePath() : "";
        outcome.fileExists = !outcome.path.empty() && std::filesystem::exists(outcome.path);
        outcome.file = outcome.fileExists ? readAll(outcome.path) : "";
        outcome.fileFailed = parser.fileFailed();
        outcome.fieldCut = parser.fieldCut();
        // The content has been read by now. Removing the file keeps the many runs of one test from
        // filling the folder.
        if (outcome.fileExists)
            std::filesystem::remove(outcome.path);
        return outcome;
    }

    static std::string part(const std::string& name, const std::string& content)
    {
        // The last CR LF belongs to the delimiter that follows, not to the content: part("a", "1")
        // gives the value "1". Content that ends in CR LF of its own therefore has two in a row,
        // and one of them stays.
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content + "\r\n";
    }
    static std::string filePart(const std::string& content)
    {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"u.bin\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
    }
    static std::string closing() { return "--" + boundary + "--\r\n"; }

    // The upload's folder, removed with the test.
    const testsupport::TestRoot scratch { "zrmapp-multipart" };
    // This is initialised from scratch and filePath from this, so the three members have to keep
    // their order.
    const std::string folder = scratch.folder();
    // The X's are replaced by the parser when it makes the file, so the pattern itself never names
    // an upload. It is not const because one test points it at a folder that does not exist.
    std::string filePath = folder + "/upload-XXXXXX";
};

TEST_F(Multipart, FileContentIsStoredByteForByteWhateverItsLinesAndPieces)
{
    std::string longLine(200000, 'a');
    longLine[1000] = '\r';
    std::string binary;
    // 37 is odd, so i * 37 % 256 runs through all 256 byte values before it repeats. The 4096
    // bytes hold each value 16 times, CR, LF and zero among them.
    for (int i = 0; i < 4096; ++i)
        binary += char(i * 37 % 256);
    // The last entries come close to a delimiter. One has a line with both dashes but four
    // characters of the boundary, then a line with the whole boundary behind a single dash. The
    // other has the complete delimiter, but after an "x" and so not at the start of its line. All
    // of it must be stored as content.
    const std::vector<std::pair<const char*, std::string>> contents = {
        { "empty", "" },
        { "one byte", "x" },
        { "bare line feeds", "a\nb\n\nc\n" },
        { "empty lines in CR LF", "\r\n\r\nx\r\n\r\n" },
        { "CR inside lines", "a\rb\r\rc" },
        { "ends with CR", "abc\r" },
        { "ends with LF", "abc\n" },
        { "no line break", std::string(5000, 'z') },
        { "long line without LF", longLine },
        { "all zero bytes", std::string(70000, '\0') },
        { "binary", binary },
        { "almost a delimiter", "--" + boundary.substr(0, 4) + "\r\n-" + boundary + "\r\n--" },
        { "delimiter not at a line start", "x--" + boundary + "\r\n" },
    };
    for (const auto& [what, content] : contents) {
        const std::string body = part("deviceid", "motor-12") + filePart(content) + closing();
        // Pieces of one byte part every CR from its LF and split each delimiter at every place.
        // Pieces of 3 and 7 put the cuts at shifting places, and the large ones hold many lines at
        // once.
        for (const size_t piece : { size_t(0), size_t(1), size_t(3), size_t(7), size_t(4096), size_t(65535) }) {
            const Outcome outcome = parse(body, piece);
            SCOPED_TRACE(std::string(what) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(outcome.file, content);
            EXPECT_EQ(outcome.fields, (FormFields { { "deviceid", "motor-12" }, { "file", outcome.path } }));
            // The name must begin like the pattern yet differ from it, which shows that the X's
            // were replaced.
            EXPECT_TRUE(outcome.path.starts_with(folder + "/upload-") && outcome.path != filePath) << outcome.path;
            EXPECT_FALSE(outcome.fileFailed);
        }
    }
}

TEST_F(Multipart, FieldsOfEveryShape)
{
    struct Case {
        const char* what;
        std::string body;
        FormFields fields;
    };
    // This opens a part whose headers are written out by hand, for shapes that part() cannot make.
    const std::string d = "--" + boundary;
    // A part counts once the delimiter after it has come: with part("a", "v") + part("b", "w") and
    // no close, "a" is kept and "b" is not. Header lines are split at semicolons without regard to
    // quotes, so name="a;b" yields "a".
    const std::vector<Case> cases = {
        { "value over several lines keeps its inner CR LF", part("a", "one\r\ntwo\r\n") + closing(),
          { { "a", "one\r\ntwo\r\n" } } },
        { "a bare LF before the delimiter stays", d + "\r\nContent-Disposition: form-data; name=a\r\n\r\nv\n" + closing(),
          { { "a", "v\n" } } },
        { "the last of two parts with one name", part("a", "1") + part("a", "2") + closing(), { { "a", "2" } } },
        { "no name but a blank line: the empty name", d + "\r\nContent-Type: text/plain\r\n\r\nv\r\n" + closing(),
          { { "", "v" } } },
        { "a name without a blank line: an empty value", d + "\r\nContent-Disposition: form-data; name=a\r\n" + closing(),
          { { "a", "" } } },
        { "headers without content", part("a", "") + closing(), { { "a", "" } } },
        { "preamble and epilogue add nothing", "preamble\r\nname=x\r\n" + part("a", "v") + closing() + "epilogue\r\n\r\nz",
          { { "a", "v" } } },
        { "without the close delimiter the last part is lost", part("a", "v") + part("b", "w"), { { "a", "v" } } },
        { "a quoted name is cut at its semicolon",
          d + "\r\nContent-Disposition: form-data; name=\"a;b\"\r\n\r\nv\r\n" + closing(), { { "a", "v" } } },
        { "the first name piece of the part wins",
          d + "\r\nContent-Disposition: form-data; name=a\r\nX: y; name=b\r\n\r\nv\r\n" + closing(), { { "a", "v" } } },
        { "blank lines after the delimiter are skipped", d + "\r\n\r\n\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n" + closing(),
          { { "a", "v" } } },
        { "no delimiter at all", "just text\r\n", {} },
        { "an empty body", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.body).fields, c.fields);
        // Fed byte by byte, the same body has to give the same fields.
        EXPECT_EQ(parse(c.body, 1).fields, c.fields);
    }
}

TEST_F(Multipart, TwoFilePartsGoIntoOneFileInOrder)
{
    // The field between the two file parts must not end up in the file. Nothing is put between the
    // contents either: the line feed after "first" is its own.
    const Outcome outcome = parse(filePart("first\n") + part("x", "y") + filePart("second") + closing(), 5);
    EXPECT_EQ(outcome.file, "first\nsecond");
    EXPECT_EQ(outcome.fields.at("file"), outcome.path);
    EXPECT_EQ(outcome.fields.at("x"), "y");
}

TEST_F(Multipart, AFilePartWithoutContentLeavesAnEmptyFile)
{
    // The file is made although no byte of content ever arrives.
    const Outcome outcome = parse(filePart("") + closing());
    EXPECT_TRUE(outcome.fileExists);
    EXPECT_EQ(outcome.file, "");
}

TEST_F(Multipart, AFileThatCannotBeCreatedIsReportedAndTheFieldStillNamesIt)
{
    // The parser does not make missing folders, so this path cannot be created. It has to be set
    // before parse(), which hands it to the parser.
    filePath = folder + "/missing/upload-XXXXXX";
    const Outcome outcome = parse(part("deviceid", "a-1") + filePart("data") + closing());
    EXPECT_TRUE(outcome.fileFailed);
    EXPECT_FALSE(outcome.fileExists);
    // The field holds the pattern with its X's still in place. A "file" field is therefore no
    // proof of a stored file, and callers have to ask fileFailed().
    EXPECT_EQ(outcome.fields.at("file"), filePath);
}

TEST_F(Multipart, BodiesThatOverlapEachWriteAFileOfTheirOwn)
{
    // The first body's file is under way when the second one's is made, written and removed.
    FormFields firstFields;
    MultipartParser first(boundary, firstFields, filePath);
    std::string beginning = filePart("the first upload's beginning, ");
    beginning.resize(beginning.size() - 2); // the part goes on
    first.feed(beginning);
    // The test means something only if the first file exists before the second parse begins, hence
    // the assertion here.
    ASSERT_TRUE(first.fileCreated());
    const Outcome second = parse(filePart("the second upload") + closing());
    EXPECT_EQ(second.file, "the second upload");
    // Both parsers were given the same pattern, so the difference comes from the X's alone.
    EXPECT_NE(second.path, first.filePath());
    first.feed("and its end" + std::string("\r\n") + closing());
    first.finish();
    EXPECT_FALSE(first.fileFailed());
    EXPECT_EQ(readAll(first.filePath()), "the first upload's beginning, and its end");
    EXPECT_EQ(firstFields.at("file"), first.filePath());
    // This parser did not go through parse(), which would have removed the file.
    std::filesystem::remove(first.filePath());
}

TEST_F(Multipart, AFieldOverTheLimitIsCutAndReported)
{
    const std::string big(MultipartParser::maxFieldBytes + 10, 'v');
    // Here the first line fills half the limit and the second goes past it, which shows that the
    // limit holds for the value as a whole and not for each line.
    std::string twoLines(MultipartParser::maxFieldBytes / 2, 'v');
    twoLines.append("\r\n").append(big);
    for (const std::string& value : { big, twoLines }) {
        const Outcome outcome = parse(part("deviceid", value) + closing(), 1000);
        EXPECT_TRUE(outcome.fieldCut);
        // A value too long is cut to exactly the limit, not dropped.
        EXPECT_EQ(outcome.fields.at("deviceid").size(), MultipartParser::maxFieldBytes);
    }
    // Within the limit nothing is reported; a long preamble is dropped without a word.
    const std::string exact(MultipartParser::maxFieldBytes, 'v');
    const Outcome outcome = parse(big + "\r\n" + part("deviceid", exact) + closing());
    EXPECT_FALSE(outcome.fieldCut);
    EXPECT_EQ(outcome.fields.at("deviceid"), exact);
}

TEST(MultipartContentType, TheBoundaryComesFromAMultipartFormOnly)
{
    // The type is compared with regard to case, while blanks around it and around the boundary do
    // not matter. Quotes are taken off, and a blank inside them stays. An empty boundary gives the
    // same answer as none.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "multipart/form-data; boundary=abc", "abc" },
        { "multipart/form-data; boundary=\"abc\"", "abc" },
        { "  multipart/form-data ;boundary = abc ; charset=utf-8", "abc" },
        { "multipart/form-data; boundary=\"a b\"", "a b" },
        { "Multipart/Form-Data; boundary=abc", "" },
        { "", "" },
        { "text/plain; boundary=abc", "" },
        { "multipart/form-data", "" },
        { "multipart/form-data; boundary=", "" },
        { "multipart/form-data; boundary=\"\"", "" },
    };
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(multipartBoundary(type), expected) << type;
}

TEST(MultipartSplitLine, PiecesAreTrimmedAndTheFirstValueOfAKeyStays)
{
    FormFields map;
    splitHeaderLine(map, "Content-Disposition: form-data; name=\"file\"; filename=\"u.bin\"; name=other");
    EXPECT_EQ(map, (FormFields { { "Content-Disposition: form-data", "" }, { "name", "file" }, { "filename", "u.bin" } }));
    // splitHeaderLine adds to the map it is given and keeps the keys already there, so the map has
    // to be emptied between the cases.
    map.clear();
    splitHeaderLine(map, "");
    EXPECT_EQ(map, (FormFields { { "", "" } }));
    map.clear();
    splitHeaderLine(map, " a = \" x = y \" ;;b");
    // A piece is split at its first equals sign, so the second one stays in the value "x = y",
    // which loses its quotes and outer blanks. The nothing between the two semicolons counts as a
    // piece too and gives the empty key.
    EXPECT_EQ(map, (FormFields { { "a", "x = y" }, { "", "" }, { "b", "" } }));
}

} // namespace
