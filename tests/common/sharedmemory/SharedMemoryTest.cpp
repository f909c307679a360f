/*
 * Checks SharedMemory against real POSIX shared memory objects: names, layout, mapping, size
 * mismatches and removal. The cases call create() or open() first and address() after it, since
 * address() does the mapping and the size check. The helpers look at the same objects from outside
 * the class, through shm_open, /proc/self/maps and the log file. An object is a 4-byte size word
 * followed by the data, so its length is the requested size plus 4. The cases share three block
 * names, which the fixture unlinks after each of them.
 */
#include "SharedMemory.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The host contract reads its variables once: the process's test root, with its private IPC
// prefix and its log file to look at, is set before any test runs.
const std::string prefix = testsupport::TestRoot::process().ipcPrefix();
const std::string logFile = testsupport::TestRoot::process().logFile();

std::string objectName(const std::string& block)
{
    return "/" + prefix + block;
}

// Returns the whole log, lines of earlier cases included, so callers compare its end.
std::string readLog()
{
    std::ifstream in(logFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opens without O_CREAT, so the probe never makes the object it asks about.
bool exists(const std::string& block)
{
    const int fd = shm_open(objectName(block).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Length of the whole object, size word included: 19 for a block of 15 bytes. The block must
// exist.
off_t objectLength(const std::string& block)
{
    const int fd = shm_open(objectName(block).c_str(), O_RDONLY, 0);
    struct stat info {};
    fstat(fd, &info);
    ::close(fd);
    return info.st_size;
}

// An object made by hand, as a broken or foreign creator would leave it.
void makeObject(const std::string& block, off_t length, const void* bytes = nullptr, size_t count = 0)
{
    // Without O_EXCL or O_TRUNC an object already there is reused, and ftruncate then sets its
    // length. Bytes that a new object gains this way read as zero.
    const int fd = shm_open(objectName(block).c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    if (count) {
        ASSERT_EQ(pwrite(fd, bytes, count, 0), ssize_t(count));
    }
    ::close(fd);
}

// The size word in front of a block's data.
uint32_t sizeWord(const void* data)
{
    // The pointer must be one that address() returned, because the four bytes in front of it are
    // read.
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const char*>(data) - 4, 4);
    return word;
}

// How many mappings of the block this process holds.
int mappingCount(const std::string& block)
{
    // The kernel lists one line per mapping, so a creator and an opener in this process would
    // count separately.
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/dev/shm/" + prefix + block) != std::string::npos)
            ++count;
    }
    return count;
}

// Only runtime_error is turned into text; another exception leaves the helper and fails the test.
std::string errorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

bool endsWith(const std::string& text, const std::string& end)
{
    // The length check comes first: with a shorter text the unsigned subtraction would wrap
    // around.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class SharedMemoryTest : public ::testing::Test {
protected:
    // Runs after the test body's own objects are destroyed, also when an assertion ended the case
    // early. Unlinking a name that is already gone does no harm here.
    void TearDown() override
    {
        for (const char* block : { "MemDynamic", "MemLensMarkers", "MemTest" })
            shm_unlink(objectName(block).c_str());
    }
};

} // namespace

TEST_F(SharedMemoryTest, NameIsTheBlockNameBehindOneSlashAndThePrefix)
{
    SharedMemory block("MemDynamic", 492);
    EXPECT_EQ(block.name(), "/" + prefix + "MemDynamic");
    EXPECT_FALSE(exists("MemDynamic")) << "construction touches nothing";
}

TEST_F(SharedMemoryTest, CreatorWritesTheSizeWordAndOpenersSeeTheSameData)
{
    // Programs of other users open the blocks for writing, whatever the creator's umask.
    const mode_t previousMask = umask(022);
    SharedMemory creator("MemLensMarkers", 15);
    creator.create();
    // The umask belongs to the whole process, so it is put back as soon as the object is made.
    umask(previousMask);
    {
        const int fd = shm_open(objectName("MemLensMarkers").c_str(), O_RDONLY, 0);
        struct stat info {};
        fstat(fd, &info);
        ::close(fd);
        // Creation with mode 0666 under umask 022 gives only 0644, so create() has to set the mode
        // beyond that.
        EXPECT_EQ(info.st_mode & 0777, 0666u);
    }
    auto* data = static_cast<unsigned char*>(creator.address());
    EXPECT_EQ(objectLength("MemLensMarkers"), 19);
    EXPECT_EQ(sizeWord(data), 15u);

    SharedMemory opener("MemLensMarkers", 15);
    opener.open();
    auto* seen = static_cast<unsigned char*>(opener.address());
    EXPECT_EQ(sizeWord(seen), 15u) << "the data starts right after the size word";
    data[14] = 0x5a;
    EXPECT_EQ(seen[14], 0x5a);

    // Another process writing through its own opener.
    const pid_t child = fork();
    if (child == 0) {
        SharedMemory other("MemLensMarkers", 15);
        other.open();
        static_cast<unsigned char*>(other.address())[0] = 0xa5;
        // Skips destructors and exit handlers: the child holds a copy of creator, whose
        // destruction would remove the name the parent still uses.
        _exit(0);
    }
    int status = 0;
    // Waiting also orders the child's write before the read of data[0] below.
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(data[0], 0xa5);
}

TEST_F(SharedMemoryTest, AddressMapsOnce)
{
    SharedMemory creator("MemDynamic", 492);
    creator.create();
    void* first = creator.address();
    EXPECT_EQ(creator.address(), first);
    EXPECT_EQ(mappingCount("MemDynamic"), 1);
    creator.close();
    EXPECT_EQ(mappingCount("MemDynamic"), 0) << "close unmaps the whole block";
}

// What an opener expecting 492 bytes of MemDynamic finds. Objects of the wrong length must be
// refused before they are mapped: touching a short mapping ends the process with SIGBUS.
struct MismatchCase {
    const char* what;
    off_t length;
    uint32_t sizeWord;
    // The size named in the message. A wrong length gives length minus 4 (504 gives 500), an empty
    // object gives 0, and with the right length of 496 the size word decides.
    unsigned reported;
};

TEST_F(SharedMemoryTest, OpenerRefusesABlockOfAnotherSize)
{
    const MismatchCase cases[] = {
        { "larger block from another creator", 504, 500, 500 },
        { "smaller block", 100, 96, 96 },
        { "object never sized", 0, 0, 0 },
        { "right length, wrong size word", 496, 500, 500 },
        { "right length, size word not yet written", 496, 0, 0 },
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(objectName("MemDynamic").c_str());
        // An object shorter than 4 bytes gets no size word, since pwrite would lengthen it and
        // spoil the case.
        makeObject("MemDynamic", c.length, &c.sizeWord, c.length >= 4 ? 4 : 0);
        SharedMemory opener("MemDynamic", 492);
        // Stands outside errorOf because open() accepts the object; the mismatch shows only in
        // address().
        opener.open();
        const std::string error = errorOf([&] { opener.address(); });
        EXPECT_TRUE(endsWith(error, "Memory size missmatch for " + objectName("MemDynamic") +
                                        ", requested 492, is " + std::to_string(c.reported) + "."))
            << error;
        EXPECT_TRUE(endsWith(readLog(), error + "\n")) << "the failure is logged first";
    }
}

TEST_F(SharedMemoryTest, AddressNeedsASuccessfulOpenOrCreate)
{
    SharedMemory never("MemTest", 4);
    EXPECT_TRUE(endsWith(errorOf([&] { never.address(); }), "Call open or create before asking for the address"));

    SharedMemory missing("MemTest", 4);
    EXPECT_TRUE(endsWith(errorOf([&] { missing.open(); }), objectName("MemTest") + ": No such file or directory"));
    // A failed open() leaves the block as if it had never been opened.
    EXPECT_TRUE(endsWith(errorOf([&] { missing.address(); }), "Call open or create before asking for the address"));
}

TEST_F(SharedMemoryTest, CreateTakesOverAStaleObjectAndStartsItZeroFilled)
{
    // Shrinking 504 bytes to 19 would by itself keep 'x' in the data, so the zeros below show that
    // create() clears it.
    const std::string junk(504, 'x');
    makeObject("MemLensMarkers", 504, junk.data(), junk.size());

    SharedMemory creator("MemLensMarkers", 15);
    creator.create();
    auto* data = static_cast<unsigned char*>(creator.address());
    EXPECT_EQ(objectLength("MemLensMarkers"), 19);
    EXPECT_EQ(sizeWord(data), 15u);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(data[i], 0) << "byte " << i;
}

TEST_F(SharedMemoryTest, OnlyTheCreatorRemovesTheName)
{
    // Held by pointer so that reset() runs the destructor between the two checks.
    auto creator = std::make_unique<SharedMemory>("MemTest", 8);
    creator->create();
    creator->address();
    {
        SharedMemory opener("MemTest", 8);
        opener.open();
        opener.address();
    }
    EXPECT_TRUE(exists("MemTest")) << "an opener leaves the block to the others";
    creator.reset();
    EXPECT_FALSE(exists("MemTest"));
}

TEST_F(SharedMemoryTest, CreatorWhoseNameIsAlreadyGoneLogsAndGoesOn)
{
    SharedMemory creator("MemTest", 8);
    creator.create();
    creator.address();
    // Removes only the name; the creator's mapping stays valid until close().
    shm_unlink(objectName("MemTest").c_str());
    creator.close();
    const std::string log = readLog();
    EXPECT_TRUE(endsWith(log, objectName("MemTest") + ": No such file or directory\n")) << log;
    EXPECT_NE(log.rfind("Error       "), std::string::npos);

    // A second close, or a new block of the same name made by someone else, is left alone.
    makeObject("MemTest", 12);
    // The new object bears the same name, so a second unlink here would remove it.
    creator.close();
    EXPECT_TRUE(exists("MemTest"));
}
