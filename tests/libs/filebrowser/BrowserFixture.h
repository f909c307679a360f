#pragma once

// The diopter folders of the unit as the file browser lays them out (Internal on the data
// partition, Default in the factory folder, External on the USB stick), one tree over each,
// and the progress and errors that the trees report.

#include "FileBrowserTree.h"
#include "Rows.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

struct Failure {
    fs::path path;
    std::error_code code;
    std::string what;
};

class BrowserTest : public ::testing::Test {
protected:
    // Joined as plain text, double slashes included, as the programs do.
    const std::string internalText = sandbox::device("/home/root/").string() + "/DIOPTERS/";
    const std::string defaultText = sandbox::device("/usr/share/jq-6/defaults/").string() + "/DIOPTERS/";
    const std::string externalText = sandbox::device("/media/usb/").string() + "KOVA/" + "Unit" + "/DIOPTERS/";
    const fs::path internalRoot = fs::path(internalText).lexically_normal().parent_path();
    const fs::path defaultRoot = fs::path(defaultText).lexically_normal().parent_path();
    const fs::path externalRoot = fs::path(externalText).lexically_normal().parent_path();
    // A folder of the unit that no browser may reach.
    const fs::path outside = sandbox::device("/etc/private");

    std::vector<float> progress;
    std::vector<Failure> failures;

    FileBrowserTree defaults { recordProgress(), recordError() };
    FileBrowserTree internal { recordProgress(), recordError() };
    FileBrowserTree external { recordProgress(), recordError() };

    void SetUp() override
    {
        sandbox::clear();
        for (const fs::path& folder : { internalRoot, defaultRoot, externalRoot, outside })
            fs::create_directories(folder);
        sandbox::writeFile(outside / "secret.dpt", "secret");
        configure(defaults, "Default", defaultText);
        defaults.setReadOnly(true);
        defaults.setInternal(true);
        configure(internal, "Internal", internalText);
        internal.setInternal(true);
        configure(external, "External", externalText);
    }

    void TearDown() override { sandbox::clear(); }

    static void configure(FileBrowserBase& browser, const std::string& name, const std::string& root)
    {
        browser.setName(name);
        browser.setRootPath(root);
        browser.setExtension(".dpt");
    }

    FileBrowserBase::ProgressCallback recordProgress()
    {
        return [this](float value) { progress.push_back(value); };
    }

    FileBrowserBase::ErrorCallback recordError()
    {
        return [this](const fs::path& path, const fs::filesystem_error& error) {
            failures.push_back(Failure { path, error.code(), error.what() });
        };
    }

    // Lists the tree with its heading expanded and every folder named in folders expanded,
    // outermost first.
    static std::vector<Row> expandAndList(FileBrowserTree& tree, const std::vector<std::string>& folders = {})
    {
        tree.expand(0);
        std::vector<Row> rows = rowsOf(tree);
        for (const std::string& folder : folders) {
            tree.expand(unsigned(rowIndex(rows, folder)));
            rows = rowsOf(tree);
        }
        return rows;
    }

    static int rowIndex(const std::vector<Row>& rows, const std::string& name)
    {
        const auto found = std::find_if(rows.begin(), rows.end(), [&name](const Row& row) { return row.name == name; });
        EXPECT_NE(found, rows.end()) << "no row " << name;
        return found == rows.end() ? -1 : found->index;
    }

    // Selects the rows of the given relative paths in the tree's last listing.
    static void select(FileBrowserTree& tree, const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            const auto& entries = tree.entries();
            const auto found = std::find(entries.begin(), entries.end(), name);
            ASSERT_NE(found, entries.end()) << "not listed: " << name;
            tree.toggleSelect(unsigned(found - entries.begin()) + 1);
        }
    }
};
