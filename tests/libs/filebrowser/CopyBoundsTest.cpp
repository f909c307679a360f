// A folder copy whose source grows while it runs: a local process that writes the stick moves
// a tree deeper, or a folder larger, than any copy takes into a folder the walk has not reached
// yet. The copy holds it to the same bounds as what it measured before it began.

#include "FileCopy.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int subfolders = 40;

// The deepest chain of folders below folder.
size_t depthBelow(const fs::path& folder)
{
    size_t deepest = 0;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error))
        deepest = std::max(deepest, size_t(entry.depth()) + 1);
    return deepest;
}

size_t entriesBelow(const fs::path& folder)
{
    size_t count = 0;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); !error && entry != fs::end(entry);
         entry.increment(error))
        ++count;
    return count;
}

class GrowingSourceTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        sandbox::clear();
        source = sandbox::root() / "stick" / "tree";
        destination = sandbox::root() / "unit" / "tree";
        fs::create_directories(destination.parent_path());
        for (int j = 0; j < subfolders; ++j)
            sandbox::writeFile(source / ("s" + std::to_string(j)) / "f.dpt", std::string(64 * 1024, 'x'));
    }

    // The grown tree that the peer moves in, of the kind the case names.
    void prepareGrown(const fs::path& where)
    {
        if (std::string(GetParam()) == "deep") {
            ::close(sandbox::makeChain(where, 100));
        } else {
            fs::create_directories(where);
            for (int n = 0; n < 20'001; ++n)
                ::close(::open((where / std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
    }

    // Once the copy has begun writing its staging folder, moves the grown tree into the first
    // source folder the staging folder does not hold yet, from the last one backwards.
    void peer(const fs::path& grown, std::atomic<bool>& stop, std::atomic<bool>& moved)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        fs::path staging;
        while (!stop && staging.empty() && std::chrono::steady_clock::now() < end) {
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(destination.parent_path(), error))
                if (entry.path().filename().string().rfind(".tree.part-", 0) == 0)
                    staging = entry.path();
        }
        for (int j = subfolders - 1; j >= 0 && !staging.empty() && !moved; --j) {
            const std::string name = "s" + std::to_string(j);
            if (!fs::exists(staging / name))
                moved = ::rename(grown.c_str(), (source / name / "grown").c_str()) == 0;
        }
    }

    fs::path source;
    fs::path destination;
};

// The copy is refused with the reason of the bound it went past and leaves nothing behind, or,
// where the tree came too late for the walk, arrives within the bounds: never a copy past them.
TEST_P(GrowingSourceTest, WhatIsMovedInDuringTheWalkIsHeldToTheBounds)
{
    const std::error_code reason
        = std::string(GetParam()) == "deep" ? filecopy::folderTooDeepCode() : filecopy::tooManyEntriesCode();
    int refused = 0;
    // Bounded in count: until the tree came in time for the walk a few times.
    for (int round = 0; round < 30 && refused < 3; ++round) {
        SCOPED_TRACE(round);
        const fs::path grown = sandbox::root() / "grown";
        fs::remove_all(grown);
        prepareGrown(grown);
        for (int j = 0; j < subfolders; ++j)
            fs::remove_all(source / ("s" + std::to_string(j)) / "grown");
        fs::remove_all(destination);
        std::atomic<bool> stop { false };
        std::atomic<bool> moved { false };
        std::thread mover([&] { peer(grown, stop, moved); });
        std::error_code failure;
        try {
            filecopy::copyReplacingOlder(source, destination, {});
        } catch (const fs::filesystem_error& error) {
            failure = error.code();
        }
        stop = true;
        mover.join();
        if (failure) {
            ASSERT_EQ(failure, reason) << failure.message();
            EXPECT_FALSE(fs::exists(destination));
            ++refused;
        } else {
            ASSERT_LE(depthBelow(destination), 64u + 1);
            ASSERT_LE(entriesBelow(destination), 20'000u + 2 * subfolders);
        }
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(destination.parent_path(), error))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
    EXPECT_GT(refused, 0) << "the tree never came in time for the walk";
}

INSTANTIATE_TEST_SUITE_P(Grown, GrowingSourceTest, ::testing::Values("deep", "wide"));

} // namespace
