// Reading, storing and deleting files of the data folders: round trips of every size the
// records cut at, the answers of each failure, names that would leave the folder or do not fit
// the file system, stores that fail without leaving a partial file under the real name, and the
// partial files of stores cut short removed at start.

#include "AppHarness.h"
#include "BrokerProcess.h"
#include "TestRoot.h"

#include "gen/Paths.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using apptest::readFile;
using apptest::root;
using apptest::writeFile;

std::string lensFolder() { return root() + "/home/root/MVR"; }

std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) % 256);
    return data;
}

// The names in a folder tree, for showing that nothing else was touched.
std::vector<std::string> tree(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(it->path().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ZrmAppFiles : public apptest::AppTest { };

TEST_F(ZrmAppFiles, StoredFilesReadBackByteForByte)
{
    // Around the largest record content, up to the largest lens table.
    for (const size_t size : { size_t(0), size_t(1), size_t(65528), size_t(65529), size_t(512 * 1024),
                               gen::paths::lensTableExtensionMaxBytes }) {
        const std::string content = pattern(size);
        EXPECT_EQ(call("PUT", "/lenstables/file/sub/dir/lens.tab", content).body(), "{\"result\": \"Success\" }") << size;
        EXPECT_TRUE(readFile(lensFolder() + "/sub/dir/lens.tab") == content) << size;
        const apptest::Answer answer = call("GET", "/lenstables/file/sub/dir/lens.tab");
        EXPECT_TRUE(answer.body() == content) << size;
        EXPECT_EQ(answer.ends, 1);
    }
    // No temporary file is left beside the stored one.
    EXPECT_EQ(tree(lensFolder() + "/sub/dir"), std::vector<std::string> { lensFolder() + "/sub/dir/lens.tab" });
}

TEST_F(ZrmAppFiles, EachRouteHasItsFolderAndNewFoldersAreNotWorldWritable)
{
    const mode_t saved = ::umask(0);
    for (const auto& [route, folder, name] : std::vector<std::tuple<std::string, std::string, std::string>> {
             { "/lenstables", "MVR", "b.tab" }, { "/focusrings", "RINGS", "b.rng" }, { "/setups", "SETUPS", "b.stp" } }) {
        EXPECT_EQ(call("PUT", route + "/file/a/" + name, "data").body(), "{\"result\": \"Success\" }");
        EXPECT_EQ(readFile(root() + "/home/root/" + folder + "/a/" + name), "data");
        for (const std::string& made : { root() + "/home/root/" + folder, root() + "/home/root/" + folder + "/a" }) {
            struct stat status {};
            ASSERT_EQ(::stat(made.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0755u) << made;
        }
    }
    ::umask(saved);
}

TEST_F(ZrmAppFiles, FailuresAnswerWhatWentWrong)
{
    EXPECT_EQ(call("GET", "/setups/file/none.stp").body(), "{\"result\": \"No such file\" }");
    fs::create_directories(root() + "/home/root/SETUPS/folder.stp");
    EXPECT_EQ(call("PUT", "/setups/file/folder.stp", "x").body(), "{\"result\": \"Open error\" }\r\n");
    writeFile(root() + "/home/root/SETUPS/plain", "p");
    const std::string through = call("PUT", "/setups/file/plain/inner.stp", "x").body();
    EXPECT_TRUE(through.starts_with("{\"result\": \"mkdir: ")) << through;
    EXPECT_NE(through.find("plain"), std::string::npos) << through;
    for (const std::string method : { "POST", "get", "" })
        EXPECT_EQ(call(method, "/setups/file/plain").body(), "{\"result\": \"Unknown request\" }") << method;
    EXPECT_EQ(readFile(root() + "/home/root/SETUPS/plain"), "p");
    // The client's name in the description is escaped: the answer stays JSON.
    writeFile(root() + "/home/root/SETUPS/say \"x\"\\", "p");
    EXPECT_EQ(call("PUT", "/setups/file/say \"x\"\\/inner.stp", "x").body(),
              "{\"result\": \"mkdir: Not a directory: " + root() + "/home/root//SETUPS/say \\u0022x\\u0022\\u005c\" }");
    // A folder reads as no bytes.
    EXPECT_EQ(call("GET", "/setups/file/folder.stp").body(), "");
    // A FIFO is no file: read like one, it would hold the service for every client for good
    // (here until the alarm breaks the wait).
    ASSERT_EQ(mkfifo((root() + "/home/root/SETUPS/pipe.stp").c_str(), 0644), 0);
    static volatile sig_atomic_t waited = 0;
    struct sigaction alarmed {};
    alarmed.sa_handler = [](int) { waited = 1; };
    struct sigaction previous {};
    sigaction(SIGALRM, &alarmed, &previous);
    alarm(20);
    EXPECT_EQ(call("GET", "/setups/file/pipe.stp").body(), "{\"result\": \"No such file\" }");
    alarm(0);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_FALSE(waited) << "the GET waited for a writer";
}

TEST_F(ZrmAppFiles, DeleteRemovesFilesAndWholeSubfolders)
{
    writeFile(lensFolder() + "/one.tab", "1");
    writeFile(lensFolder() + "/old/a.tab", "a");
    writeFile(lensFolder() + "/old/deeper/b.tab", "b");
    EXPECT_EQ(call("DELETE", "/lenstables/file/one.tab").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(call("DELETE", "/lenstables/file/old").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(call("DELETE", "/lenstables/file/never-there").body(), "{\"result\": \"Success\" }");
    EXPECT_TRUE(tree(lensFolder()).empty());
    EXPECT_TRUE(fs::is_directory(lensFolder()));
}

TEST_F(ZrmAppFiles, NamesThatWouldLeaveTheFolderAreRefusedAndTouchNothing)
{
    writeFile(lensFolder() + "/keep.tab", "keep");
    writeFile(lensFolder() + "/sub/keep.tab", "keep");
    writeFile(root() + "/home/root/outside/secret", "secret");
    fs::create_directory_symlink(root() + "/home/root/outside", lensFolder() + "/escape");
    fs::create_symlink(root() + "/home/root/outside/secret", lensFolder() + "/secret-link");
    const std::vector<std::string> before = tree(root() + "/home/root");
    const std::vector<std::string> names = {
        "",                      // the folder itself
        "/",
        "/.",
        "/./",
        "/sub/..",
        "/../x",
        "/a/../../x",
        "/..",
        "//etc/passwd",          // absolute
        "/escape/secret",        // through a link out of the folder
        "/escape/new",
        "/escape/deeper/new",
        std::string("/keep.tab\0x", 11),
    };
    for (const std::string& name : names) {
        for (const std::string method : { "GET", "PUT", "DELETE" }) {
            const apptest::Answer answer = call(method, "/lenstables/file" + name, "overwritten");
            EXPECT_EQ(answer.body(), "{\"result\": \"Unknown request\" }") << method << " '" << name << "'";
            EXPECT_TRUE(answer.text.starts_with("Status: 404 Not Found\r\n")) << method << " '" << name << "'";
        }
    }
    EXPECT_EQ(call("GET", "/lenstables/file/secret-link").body(), "{\"result\": \"Unknown request\" }");
    EXPECT_EQ(tree(root() + "/home/root"), before);
    EXPECT_EQ(readFile(root() + "/home/root/outside/secret"), "secret");
    EXPECT_EQ(readFile(lensFolder() + "/keep.tab"), "keep");

    // A link inside the folder is removed itself, never what it leads to; names with dots
    // that are no ".." piece are ordinary.
    EXPECT_EQ(call("DELETE", "/lenstables/file/escape/").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(call("DELETE", "/lenstables/file/secret-link").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(readFile(root() + "/home/root/outside/secret"), "secret");
    EXPECT_FALSE(fs::exists(fs::symlink_status(lensFolder() + "/escape")));
    EXPECT_EQ(call("PUT", "/lenstables/file/a..b.tab", "dots").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(call("GET", "/lenstables/file/a..b.tab").body(), "dots");
    EXPECT_EQ(call("PUT", "/lenstables/file/a.../x.TAB", "three").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(readFile(lensFolder() + "/a.../x.TAB"), "three");
}

// A file is stored only under a name the lists show: none of its pieces hidden, its name
// ending in its type's extension. What is there under another name is still read and removed.
TEST_F(ZrmAppFiles, NamesNoListShowsAreNotStored)
{
    writeFile(lensFolder() + "/.old", "old");
    const std::vector<std::string> before = tree(root() + "/home/root");
    for (const char* name : { "/.x", "/.x.tab", "/.hidden/x.tab", "/sub/.hidden/x.tab", "/x", "/x.rng", "/x.tab/",
                              "/.tab", "/tab" }) {
        EXPECT_EQ(call("PUT", std::string("/lenstables/file") + name, "data").body(), "{\"result\": \"Unknown request\" }")
            << name;
    }
    EXPECT_EQ(tree(root() + "/home/root"), before);
    EXPECT_EQ(call("GET", "/lenstables/file/.old").body(), "old");
    EXPECT_EQ(call("DELETE", "/lenstables/file/.old").body(), "{\"result\": \"Success\" }");
}

TEST_F(ZrmAppFiles, AStoreThatFailsKeepsTheOldFile)
{
    writeFile(lensFolder() + "/lens.tab", "old content");
    ZrmApp::Settings settings;
    settings.maxFileBytes = 100 * 1024;
    makeApp(settings);
    // Over the limit, whether the body arrives in one record or in many.
    for (const size_t size : { size_t(100 * 1024 + 1), size_t(2 * 1024 * 1024) }) {
        EXPECT_EQ(call("PUT", "/lenstables/file/lens.tab", pattern(size)).body(), "{\"result\": \"File too large\" }");
        EXPECT_EQ(readFile(lensFolder() + "/lens.tab"), "old content");
        EXPECT_EQ(tree(lensFolder()), std::vector<std::string> { lensFolder() + "/lens.tab" });
    }
    EXPECT_EQ(call("PUT", "/lenstables/file/lens.tab", pattern(100 * 1024)).body(), "{\"result\": \"Success\" }");
}

TEST_F(ZrmAppFiles, AStoreTakesTheLimitOfItsFileType)
{
    // What every program refuses to read is refused with its reason and leaves the old file.
    const struct {
        const char* route;
        const char* folder;
        const char* name;
        size_t maxBytes;
    } types[] = {
        { "/focusrings", "RINGS", "ring.rng", gen::paths::ringExtensionMaxBytes },
        { "/setups", "SETUPS", "user.stp", gen::paths::setupExtensionMaxBytes },
        { "/lenstables", "MVR", "lens.tab", gen::paths::lensTableExtensionMaxBytes },
    };
    for (const auto& type : types) {
        SCOPED_TRACE(type.route);
        const std::string folder = root() + "/home/root/" + type.folder;
        const std::string target = folder + "/" + type.name;
        const std::string route = std::string(type.route) + "/file/" + type.name;
        fs::create_directories(folder);
        writeFile(target, "old content");
        for (const size_t size : { type.maxBytes + 1, size_t(5 * 1024 * 1024) }) {
            EXPECT_EQ(call("PUT", route, pattern(size)).body(), "{\"result\": \"File too large\" }") << size;
            EXPECT_EQ(readFile(target), "old content");
            EXPECT_EQ(tree(folder), std::vector<std::string> { target });
        }
        EXPECT_EQ(call("PUT", route, pattern(type.maxBytes)).body(), "{\"result\": \"Success\" }");
        EXPECT_EQ(fs::file_size(target), type.maxBytes);
    }
}

TEST_F(ZrmAppFiles, AStoreCutShortLeavesTheOldFileAndNoRemains)
{
    writeFile(lensFolder() + "/lens.tab", "old content");
    cutShort({ { "SCRIPT_NAME", "/zrmapp/v1" }, { "PATH_INFO", "/lenstables/file/lens.tab" }, { "REQUEST_METHOD", "PUT" } },
             pattern(768 * 1024), 512 * 1024);
    EXPECT_EQ(readFile(lensFolder() + "/lens.tab"), "old content");
    EXPECT_EQ(tree(lensFolder()), std::vector<std::string> { lensFolder() + "/lens.tab" });
}

TEST_F(ZrmAppFiles, AMissingDataRootIsCreatedWithTheFolder)
{
    fs::remove_all(root() + "/home/root");
    EXPECT_EQ(call("PUT", "/setups/file/user.stp", "setup").body(), "{\"result\": \"Success\" }");
    EXPECT_EQ(readFile(root() + "/home/root/SETUPS/user.stp"), "setup");
    EXPECT_NE(readFile(testsupport::TestRoot::process().logFile()).find("Could not create directory"), std::string::npos);
}

TEST_F(ZrmAppFiles, ANameThatFitsTheFileSystemIsStoredAndALongerOneIsRefused)
{
    struct Case {
        std::string name;
        std::string answer;
    };
    const std::string a255 = std::string(251, 'a') + ".tab";
    const Case cases[] = {
        { std::string(240, 'n') + ".tab", "Success" },
        { std::string(251, 'n') + ".tab", "Success" }, // 255 bytes, the most a name has
        { "sub/" + std::string(200, 'd') + "/" + a255, "Success" },
        { std::string(252, 'n') + ".tab", "Name too long" },
        { std::string(300, 'n') + ".tab", "Name too long" },
        { std::string(256, 'd') + "/lens.tab", "Name too long" }, // a folder's name as well
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call("PUT", "/lenstables/file/" + c.name, "content").body(), "{\"result\": \"" + c.answer + "\" }")
            << c.name.size();
        if (c.answer == "Success") {
            EXPECT_EQ(call("GET", "/lenstables/file/" + c.name).body(), "content") << c.name.size();
        }
    }
    // The refused ones created nothing, and no temporary stayed anywhere.
    std::vector<std::string> stored;
    for (const std::string& path : tree(lensFolder()))
        stored.push_back(path.substr(lensFolder().size()));
    EXPECT_EQ(stored, (std::vector<std::string> { "/" + std::string(240, 'n') + ".tab", "/" + std::string(251, 'n') + ".tab",
                                                  "/sub", "/sub/" + std::string(200, 'd'),
                                                  "/sub/" + std::string(200, 'd') + "/" + a255 }));
}

TEST_F(ZrmAppFiles, PartialStoresThatAPowerCutLeftAreRemovedWhenTheServiceStarts)
{
    const std::vector<std::string> partials = {
        lensFolder() + "/.lens.tab.part-a1B2c3",
        lensFolder() + "/sub/deeper/." + std::string(200, 'n') + ".part-ZZZZZZ",
        root() + "/home/root/RINGS/.ring.rng.part-000000",
        root() + "/home/root/SETUPS/.user.stp.part-q9q9q9",
        root() + "/update/file-from-app",
        root() + "/update/.file-from-app.part-Ab12Cd",
        root() + "/update/.file-from-app.part-000000",
    };
    // The user's own files, some named almost like a temporary, and what a link leads to.
    const std::vector<std::string> kept = {
        lensFolder() + "/lens.tab",
        lensFolder() + "/.lens.tab.part-a1B2c",
        lensFolder() + "/lens.tab.part-a1B2c3",
        lensFolder() + "/.lens.tab.part-a1B2c3.old",
        lensFolder() + "/.part-abcdef",
        root() + "/home/root/outside/.x.part-abcdef",
        root() + "/update/host.swu",
        root() + "/update/.host.swu.part-abcdef",
        root() + "/update/.file-from-app.part-abc",
    };
    for (const std::string& path : partials)
        writeFile(path, "partial");
    for (const std::string& path : kept)
        writeFile(path, "kept");
    fs::create_directory_symlink(root() + "/home/root/outside", lensFolder() + "/link");
    makeApp();
    for (const std::string& path : partials)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_EQ(readFile(path), "kept") << path;
}

} // namespace
