// Update uploads: where the file lands, the shared variables and events that announce it,
// the refused forms, and the status that follows a host upload.

#include "AppHarness.h"
#include "AppParts.h"
#include "Log.h"

#include "gen/EventIds.h"

#include <filesystem>

namespace {

using apptest::readFile;
using apptest::root;
using apptest::writeFile;

// The boundary has four dashes of its own, so a delimiter line starts with six.
const std::string boundary = "----upload-7f3a";

// The parts go out in the order given, which lets a test choose whether the device or the file
// arrives first. Names are not escaped.
std::string form(const std::vector<std::pair<std::string, std::string>>& parts)
{
    std::string body;
    for (const auto& [name, content] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (name == "file")
            body += "; filename=\"update.bin\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

class ZrmAppUpload : public apptest::AppTest {
protected:
    // The default type names the boundary that form() uses. Tests of refusal pass another type
    // with the same body.
    apptest::Answer upload(const std::string& body, const std::string& type = "multipart/form-data; boundary=" + boundary)
    {
        return exchange({ { "SCRIPT_NAME", "/zrmapp/v1" },
                          { "PATH_INFO", "/device/update" },
                          { "REQUEST_METHOD", "POST" },
                          { "CONTENT_TYPE", type } },
                        body);
    }
    // Paths are given as the program sees them, such as "/update/host.swu", and are looked up
    // below the test's root. A file that is not there reads as "<missing>".
    std::string file(const char* path) { return readFile(root() + path); }
    // The upload files left in the update folder, blank separated.
    std::string uploadsLeft()
    {
        std::string names;
        // With the error code, a missing update folder, or a file in its place, gives an empty
        // list instead of an exception. Some tests below ask in just that state.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root() + "/update", error)) {
            const std::string name = entry.path().filename().string();
            // Finished updates such as host.swu and client.xjq have other names and are not
            // counted as left behind.
            if (name.find("file-from-app") != std::string::npos)
                names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }
};

std::string bytes(size_t size)
{
    std::string data(size, '\0');
    // The i / 7 keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 36.
    // A block stored twice or in the wrong place is then likely to show.
    for (size_t i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) % 256);
    return data;
}

TEST_F(ZrmAppUpload, AnUploadForTheUnitItselfBecomesTheHostImageAndItsStatusStartsIt)
{
    const std::string content = bytes(3 * 1024 * 1024 + 5); // beyond the in-memory body limit
    EXPECT_EQ(upload(form({ { "deviceid", "Jq-6-12345" }, { "file", content } })).body(), "{\"taskid\": \"Jq-6-12345\" }");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(file("/update/host.swu") == content);
    EXPECT_EQ(uploadsLeft(), "");
    EXPECT_STREQ(media().HostUpdateFileName, "/update/host.swu");
    EXPECT_TRUE(app->hostUpdate());
    // Taking the events also empties the list, so each later check sees only what came after this
    // one.
    EXPECT_EQ(takeEvents(), std::vector<uint32_t> { gen::VarHostUpdateFileNameChanged });

    // The same again announces nothing new.
    upload(form({ { "deviceid", "Jq-6-12345" }, { "file", "x" } }));
    // The file is replaced, but its name in the shared variable is the same as before, and an
    // unchanged value posts no event.
    EXPECT_TRUE(takeEvents().empty());

    // The test plays the updater's part here and sets the state directly, which posts no event of
    // its own.
    media().HostUpdateFileState = gen::UpdateState::CheckingFile;
    EXPECT_EQ(call("GET", "/device/status").body(), "{\"status\": \"CheckingFile\", \"progress\": 0 }");
    media().HostUpdateFileState = gen::UpdateState::FileValid;
    EXPECT_EQ(call("GET", "/device/status").body(), "{\"status\": \"Rebooting\", \"progress\": 0 }");
    // The status request itself started the update: once the file is found valid, asking for the
    // status sets this variable and answers "Rebooting".
    EXPECT_EQ(media().HostUpdateStart, 1);
    call("GET", "/device/status");
    // One event for all the status requests: the one during CheckingFile started nothing, and the
    // last one found the start already set.
    EXPECT_EQ(takeEvents(), std::vector<uint32_t> { gen::VarHostUpdateStartChanged });
}

TEST_F(ZrmAppUpload, ABusDeviceUploadIsAnnouncedWithNameAndSerialBeforeItsFileName)
{
    // Values left over from an earlier update. Without them the reset to NoFileSelected and 0
    // would change nothing and post no events.
    devices().VLinkUpdateState = gen::UpdateState::Failed;
    devices().VLinkUpdateProgress = 40;
    const std::string content = "line one\r\nline two\n\r\n";
    EXPECT_EQ(upload(form({ { "deviceid", "motor-12-345" }, { "file", content }, { "extra", "x" } })).body(),
              "{\"taskid\": \"motor-12-345\" }");
    EXPECT_EQ(file("/update/client.xjq"), content);
    EXPECT_EQ(devices().VLinkUpdateState, gen::UpdateState::NoFileSelected);
    EXPECT_EQ(devices().VLinkUpdateProgress, 0);
    // The id is split at its last hyphen, so "motor-12-345" is the device "motor-12" with the
    // serial 345.
    EXPECT_EQ(devices().VLinkUpdateDeviceSerial, 345);
    EXPECT_STREQ(devices().VLinkUpdateDeviceName, "motor-12");
    EXPECT_STREQ(devices().VLinkUpdateFileName, "/update/client.xjq");
    // The file name was empty: emptying it posts nothing, setting it posts once.
    EXPECT_EQ(takeEvents(), (std::vector<uint32_t> { gen::VarVLinkUpdateStateChanged, gen::VarVLinkUpdateProgressChanged,
                                                     gen::VarVLinkUpdateDeviceSerialChanged,
                                                     gen::VarVLinkUpdateDeviceNameChanged,
                                                     gen::VarVLinkUpdateFileNameChanged }));
    EXPECT_FALSE(app->hostUpdate());

    // The same device again: only the file name is announced, emptied and set.
    upload(form({ { "deviceid", "motor-12-345" }, { "file", "again" } }));
    // The path is the same for each bus upload, so setting it again would post nothing. It is
    // emptied first, which makes the second upload noticeable. The other variables already hold
    // their values and stay silent.
    EXPECT_EQ(takeEvents(), (std::vector<uint32_t> { gen::VarVLinkUpdateFileNameChanged,
                                                     gen::VarVLinkUpdateFileNameChanged }));
    EXPECT_EQ(file("/update/client.xjq"), "again");
}

TEST_F(ZrmAppUpload, TheSerialIsReadAsANumberAndTheNameIsCutToItsField)
{
    const std::string longName(60, 'd');
    // The number is read up to the first character that is no digit, so "12x" gives 12, and a
    // blank before it is skipped. A name of 60 characters keeps its first 49, while the task id in
    // the answer stays uncut.
    const std::vector<std::tuple<std::string, int32_t, std::string>> accepted = {
        { "motor-12x", 12, "motor" },
        { "a-b-c- 42", 42, "a-b-c" },
        { longName + "-7", 7, longName.substr(0, 49) },
    };
    for (const auto& [id, serial, name] : accepted) {
        EXPECT_EQ(upload(form({ { "deviceid", id }, { "file", "f" } })).body(), "{\"taskid\": \"" + id + "\" }");
        EXPECT_EQ(devices().VLinkUpdateDeviceSerial, serial) << id;
        EXPECT_EQ(devices().VLinkUpdateDeviceName, name) << id;
    }
    // The accepted uploads left events and a client.xjq behind. Both are cleared here, so that
    // whatever is found later comes from a refused id.
    takeEvents();
    std::filesystem::remove(root() + "/update/client.xjq");
    // In order: no digit after the hyphen, nothing after it, a number beyond 2147483647, no
    // hyphen, and an empty id. The empty id is a field that is present, so it gets this answer and
    // not the one for a missing field.
    for (const std::string id : { "motor-x12", "motor-", "motor-99999999999", "motor12", "" }) {
        EXPECT_EQ(upload(form({ { "deviceid", id }, { "file", "f" } })).body(),
                  "{\"result\": \"'deviceid' has to be in the form DEVICE-SERIAL.\" }")
            << id;
        EXPECT_EQ(file("/update/client.xjq"), "<missing>") << id;
        EXPECT_EQ(uploadsLeft(), "") << id;
    }
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ZrmAppUpload, RefusedFormsAnswerWhyAndAnnounceNothing)
{
    const std::string mandatory = "{\"result\": \"'deviceid' and 'file' are mandatory, but at least one is missing.\" }";
    const std::string invalid = "{\"result\": \"Invalid content type\" }";
    // A refused upload leaves nothing in the update folder.
    EXPECT_EQ(upload(form({ { "file", "refused" } })).body(), mandatory);
    EXPECT_EQ(uploadsLeft(), "");
    EXPECT_EQ(upload(form({ { "deviceid", "motor-1" } })).body(), mandatory);
    // The third type has the right boundary and fails on its capitals alone; the last is the right
    // type without a boundary.
    for (const std::string& type : std::vector<std::string> { "text/plain", "", "Multipart/Form-Data; boundary=" + boundary,
                                                                 "multipart/form-data" }) {
        EXPECT_EQ(upload(form({ { "deviceid", "motor-1" }, { "file", "x" } }), type).body(), invalid) << type;
        EXPECT_EQ(uploadsLeft(), "") << type;
    }
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_STREQ(devices().VLinkUpdateFileName, "");
}

TEST_F(ZrmAppUpload, AnUploadThatIsNotStoredWholeIsAFailureNotATask)
{
    // The stored upload cannot be made: the update folder's place is taken by a file.
    std::filesystem::remove_all(root() + "/update");
    writeFile(root() + "/update", "in the way");
    EXPECT_EQ(upload(form({ { "deviceid", "motor-1-2" }, { "file", "data" } })).body(), "{\"result\": \"Write error\" }");
    // The folder is put back so that the next case fails for its size and not for the same reason
    // again.
    std::filesystem::remove(root() + "/update");
    std::filesystem::create_directories(root() + "/update");

    // Over the size limit: refused, and the partial file is not left behind.
    ZrmApp::Settings settings;
    settings.maxUploadBytes = 64 * 1024;
    // The limits are handed over when the app is made, so a new one is needed for them to apply.
    makeApp(settings);
    const apptest::Answer refused = upload(form({ { "deviceid", "motor-1-2" }, { "file", bytes(200 * 1024) } }));
    EXPECT_EQ(refused.body(), "{\"result\": \"Upload too large\" }");
    // rfind with position 0 can match at the very start only, so this says that the answer begins
    // with the 413 status.
    EXPECT_EQ(refused.text.rfind("Status: 413 ", 0), 0u) << refused.text.substr(0, 80);
    EXPECT_EQ(uploadsLeft(), "");

    // No folder for the upload at all: the move fails with its description.
    std::filesystem::remove_all(root() + "/update");
    const std::string answer = upload(form({ { "deviceid", "motor-1-2" }, { "file", "data" } })).body();
    // The description of the error comes from the system and is not compared; it is enough that
    // the answer is a result and not a task.
    EXPECT_TRUE(answer.starts_with("{\"result\": \"")) << answer;
    EXPECT_EQ(answer.find("taskid"), std::string::npos) << answer;
    EXPECT_EQ(file("/update/client.xjq"), "<missing>");
    EXPECT_TRUE(takeEvents().empty());
    // Still the initial value: nothing about the device is set before its file is in place.
    EXPECT_EQ(devices().VLinkUpdateDeviceSerial, 0);
}

// A bus device's update file has a limit of its own, whether the form names the device before
// the file (held while it arrives) or after it; the unit's own image keeps the larger one.
TEST_F(ZrmAppUpload, ABusDeviceFileOverItsLimitIsRefusedWhereTheUnitsImageIsNot)
{
    ZrmApp::Settings settings;
    settings.maxBusUpdateBytes = 64 * 1024;
    makeApp(settings);
    const std::string content = bytes(200 * 1024);
    struct Case {
        std::vector<std::pair<std::string, std::string>> parts;
        const char* answer;
    };
    // The third case has exactly 64 KiB and is accepted, so the limit itself is still allowed. The
    // fourth sends the same 200 KiB that the first two are refused for, but for the unit itself.
    const Case cases[] = {
        { { { "deviceid", "motor-1-2" }, { "file", content } }, "{\"result\": \"Upload too large\" }" },
        { { { "file", content }, { "deviceid", "motor-1-2" } }, "{\"result\": \"Upload too large\" }" },
        { { { "deviceid", "motor-1-2" }, { "file", bytes(64 * 1024) } }, "{\"taskid\": \"motor-1-2\" }" },
        { { { "deviceid", "Jq-6-12345" }, { "file", content } }, "{\"taskid\": \"Jq-6-12345\" }" },
    };
    for (const Case& c : cases) {
        const apptest::Answer answer = upload(form(c.parts));
        EXPECT_EQ(answer.body(), c.answer) << c.parts.front().first;
        // A refusal has the status of one, as nginx's own for a larger upload.
        EXPECT_EQ(answer.text.rfind("Status: 413 ", 0) == 0, std::string(c.answer).find("too large") != std::string::npos)
            << answer.text.substr(0, 80);
        EXPECT_EQ(uploadsLeft(), "");
    }
    // What is left of the loop: the bus file is from the third case, the only accepted one, and
    // the host image from the fourth.
    EXPECT_EQ(file("/update/client.xjq").size(), 64u * 1024);
    EXPECT_TRUE(file("/update/host.swu") == content);
}

TEST_F(ZrmAppUpload, AnUploadCutShortLeavesNothingAndAnnouncesNothing)
{
    // An earlier update is already in place, and a broken upload must not replace it.
    writeFile(root() + "/update/client.xjq", "the last update");
    const std::string body = form({ { "deviceid", "motor-1-2" }, { "file", bytes(3 * 1024 * 1024) } });
    // The body is a little over 3 MiB and ends after 2 MiB, in the middle of the file. The device
    // id has arrived whole by then, so knowing the device must not be enough to announce anything.
    cutShort({ { "SCRIPT_NAME", "/zrmapp/v1" },
               { "PATH_INFO", "/device/update" },
               { "REQUEST_METHOD", "POST" },
               { "CONTENT_TYPE", "multipart/form-data; boundary=" + boundary } },
             body, 2 * 1024 * 1024);
    EXPECT_EQ(file("/update/client.xjq"), "the last update");
    EXPECT_EQ(uploadsLeft(), "");
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(ZrmAppUpload, TheRawBodyIsKeptOnlyAtTheLowestLogLevel)
{
    // The threshold is a pointer shared by the whole program. It is aimed at a local variable here
    // and has to be put back before the test ends, or later logging would read a variable that is
    // gone.
    const int32_t* saved = logThreshold;
    int32_t level = LogLight;
    logThreshold = &level;
    const std::string body = form({ { "deviceid", "motor-1-2" }, { "file", "abc" } });
    upload(body);
    EXPECT_EQ(file("/tmp/post-data"), "<missing>");
    // The level is read through the pointer, so the change takes effect with the next upload and
    // the app need not be made again.
    level = DebugAll;
    upload(body);
    EXPECT_EQ(file("/tmp/post-data"), body);
    upload("not a form", "text/plain");
    // A body refused for its type is kept as well, and it replaces the earlier copy instead of
    // being added to it.
    EXPECT_EQ(file("/tmp/post-data"), "not a form");
    // A body beyond the in-memory limit goes through a sink, which the connection keeps until
    // its next request: the copy is whole once the body is, not when the sink goes.
    const std::string large = form({ { "deviceid", "motor-1-2" }, { "file", bytes(3 * 1024 * 1024) } });
    // The sink is made directly, with a limit of 8 MiB so that the body of about 3 MiB fits. It is
    // still alive when the copy is compared.
    zrmapp::UploadSink sink(boundary, root() + "/update/.file-from-app.part-XXXXXX", 8 * 1024 * 1024);
    sink.take(large);
    sink.finish();
    EXPECT_TRUE(file("/tmp/post-data") == large) << file("/tmp/post-data").size() << " of " << large.size();
    logThreshold = saved;
}

} // namespace
