// The recent list and the favourites: insertion order and limits, the favourite list from the
// favourite folder or from the recent files, its display text, and the choice of a favourite.

#include "FacadeWorld.h"

#include "SharedText.h"

#include <algorithm>

namespace facadetest {
namespace {

using F = FileBrowserFunction;
using gen::CommandResult;

class RecentTest : public FacadeTest {
protected:
    // A file of the Internal folder as the shared variables name it.
    std::string path(const std::string& name) const { return (deviceInternal / name).string(); }

    std::string display() const { return sharedtext::read(gui.DiopterFavouriteFolderDisplay); }
    std::string favouriteFolder() const { return sharedtext::read(persistent.DiopterFavouriteFolder); }
    bool favouriteActive() const { return persistent.DiopterFavouriteActive != 0; }

    std::vector<std::string> paths(std::initializer_list<const char*> names) const
    {
        std::vector<std::string> result;
        for (const char* name : names)
            result.push_back(path(name));
        return result;
    }

    // Adds through the facade, as a program does when it loads or saves a file.
    std::vector<Notify> add(Host& host, const std::string& entry)
    {
        EXPECT_EQ(host.ask("add " + entry), "ok");
        return settle();
    }

    std::vector<Notify> chooseFavourite(int index)
    {
        set(gui.FileBrowserFavouriteHighlightIndex, gen::VarFileBrowserFavouriteHighlightIndexChanged,
            int32_t(index));
        return guiFunction(FileBrowserGuiFunction::SetFavouriteFileName);
    }
};

TEST_F(RecentTest, NewestFirstAtMostTenWithoutDuplicates)
{
    Host& host = start();
    for (const char* name : { "a", "b", "c" })
        add(host, path(name));
    EXPECT_EQ(recentList(), paths({ "c", "b", "a" }));

    // The third moves to the front; the size stays.
    std::vector<Notify> records = add(host, path("a"));
    EXPECT_EQ(recentList(), paths({ "a", "c", "b" }));
    ASSERT_EQ(count(records, gen::VarMruDiopterFileListChanged), 1u);
    ASSERT_EQ(count(records, gen::VarMruDiopterFileListSizeChanged), 1u);
    const auto at = [&records](uint32_t id) {
        return std::find_if(records.begin(), records.end(), [id](const Notify& r) { return r.id == id; });
    };
    EXPECT_LT(at(gen::VarMruDiopterFileListChanged), at(gen::VarMruDiopterFileListSizeChanged)) << "list, then size";

    // An eleventh drops the oldest.
    for (const char* name : { "d", "e", "f", "g", "h", "i", "j", "k" })
        add(host, path(name));
    EXPECT_EQ(recentList(), paths({ "k", "j", "i", "h", "g", "f", "e", "d", "a", "c" }));

    // The tenth of a full list comes first, once.
    add(host, path("c"));
    EXPECT_EQ(recentList(), paths({ "c", "k", "j", "i", "h", "g", "f", "e", "d", "a" }));

    // Another spelling of the same file is the same entry.
    add(host, (folder / "home/root//DIOPTERS/./e").string());
    const std::vector<std::string> respelt = recentList();
    EXPECT_EQ(respelt.size(), 10u);
    EXPECT_EQ(std::count_if(respelt.begin(), respelt.end(),
                            [this](const std::string& entry) { return fs::path(entry).lexically_normal() == deviceInternal / "e"; }),
              1);

    // Removing what is not there posts nothing.
    EXPECT_EQ(host.ask("remove " + path("nothing")), "ok");
    records = settle();
    EXPECT_EQ(count(records, gen::VarMruDiopterFileListChanged), 0u);
    EXPECT_EQ(host.ask("remove " + path("k")), "ok");
    records = settle();
    EXPECT_EQ(count(records, gen::VarMruDiopterFileListSizeChanged), 1u);
    const std::vector<std::string> shorter = recentList();
    EXPECT_EQ(shorter.size(), 9u);
    EXPECT_EQ(std::count(shorter.begin(), shorter.end(), path("k")), 0);
}

TEST_F(RecentTest, ASizeSetByOthersIsNeverTrustedBeyondTheList)
{
    writeFile(internal / "a.dpt");
    writeFile(internal / "b.dpt");
    Host& host = start();
    semiPersistent.MruDiopterFileListSize = 50;
    for (gen::File& entry : semiPersistent.MruDiopterFileList)
        sharedtext::write(entry.FileName, path("a.dpt"));
    show();
    on(0, F::ExpandCurrent);
    EXPECT_EQ(texts().size(), 1u + 10u + 2u) << "heading, ten items, Default and Internal";
    add(host, path("b.dpt"));
    EXPECT_EQ(semiPersistent.MruDiopterFileListSize, 10);
    EXPECT_EQ(recentList().front(), path("b.dpt"));
}

TEST_F(RecentTest, RecentFilesAreTheFavouritesWithoutAFavouriteFolder)
{
    writeFile(internal / "a.dpt");
    writeFile(internal / "sub/b.dpt");
    writeFile(defaults / "factory.dpt");
    Host& host = start();
    for (const std::string& entry : { path("gone.dpt"), (defaults / "factory.dpt").string(), path("sub/b.dpt"),
                                      path("a.dpt"), path("missing.dpt") })
        add(host, entry);
    persistent.DiopterFavouriteActive = 1;
    show();
    on(0, F::ExpandCurrent);
    // Files that are gone leave the recent list.
    const std::vector<std::string> kept { path("a.dpt"), path("sub/b.dpt"), (deviceDefaults / "factory.dpt").string() };
    EXPECT_EQ(recentList(), kept);
    EXPECT_EQ(favouriteList(), kept);
    EXPECT_EQ(display(), "Recent");
    EXPECT_EQ(rows(), (std::vector<Row> { { "▸Recent", "★" },
                                          { "┣a.dpt", "" },
                                          { "┣b.dpt", "" },
                                          { "┣factory.dpt", "" },
                                          { "▸Default", "" },
                                          { "▸Internal", "" } }));

    // A recent item is used by the path it holds; moved to the front, it keeps the highlight,
    // so that using the highlighted favourite again uses the same file.
    chooseFavourite(1);
    EXPECT_EQ(host.line(), "use " + path("sub/b.dpt"));
    EXPECT_EQ(recentList().front(), path("sub/b.dpt"));
    EXPECT_EQ(favouriteList().front(), path("sub/b.dpt"));
    EXPECT_EQ(gui.FileBrowserFavouriteHighlightIndex, 0);
    guiFunction(FileBrowserGuiFunction::SetFavouriteFileName);
    EXPECT_EQ(host.line(), "use " + path("sub/b.dpt"));
    EXPECT_EQ(recentList(), (std::vector<std::string> { path("sub/b.dpt"), path("a.dpt"), (deviceDefaults / "factory.dpt").string() }));
}

// What the variables hold is the device's paths, so a settings file outlives the root of the run
// that wrote it: entries and a favourite folder kept so serve under this root, and ones kept with a
// root in front still do.
TEST_F(RecentTest, KeptPathsAreTheDevicesAndServeUnderAnyRoot)
{
    writeFile(internal / "a.dpt");
    writeFile(internal / "sub/b.dpt");
    Host& host = start();
    add(host, (internal / "a.dpt").string());
    EXPECT_EQ(recentList(), (std::vector<std::string> { "/home/root/DIOPTERS/a.dpt" }));
    // As a settings file of another run left them: the device's path, and one with its root.
    semiPersistent.MruDiopterFileListSize = 2;
    sharedtext::write(semiPersistent.MruDiopterFileList[1].FileName, (internal / "sub/b.dpt").string());
    announce(gen::VarMruDiopterFileListChanged);
    show();
    EXPECT_EQ(favouriteList(), (std::vector<std::string> { path("a.dpt"), (internal / "sub/b.dpt").string() }));
    chooseFavourite(1);
    EXPECT_EQ(host.line(), "use " + path("sub/b.dpt"));
    EXPECT_EQ(recentList(), (std::vector<std::string> { path("sub/b.dpt"), path("a.dpt") })) << "one file, one entry";

    persistent.DiopterFavouriteActive = 1;
    setText(persistent.DiopterFavouriteFolder, sizeof persistent.DiopterFavouriteFolder,
            gen::VarDiopterFavouriteFolderChanged, "/home/root/DIOPTERS/sub");
    EXPECT_EQ(favouriteList(), (std::vector<std::string> { "b.dpt" }));
    EXPECT_EQ(display(), "Internal/sub");
    chooseFavourite(0);
    EXPECT_EQ(host.line(), "use " + path("sub/b.dpt"));
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionPath), path("sub"));
}

TEST_F(RecentTest, TheFavouriteFolderGivesItsFilesAndItsDisplay)
{
    writeFile(internal / "top.dpt");
    for (const char* name : { "b.dpt", "a.dpt", ".x.dpt", "n.txt", "inner/deep.dpt" })
        writeFile(internal / "sub" / name);
    Host& host = start();
    show();
    EXPECT_EQ(display(), "Recent");
    on(2, F::ExpandCurrent);
    on(rowOf("┣▸sub"), F::ExpandCurrent);

    // The folder of a row becomes the favourite folder and is switched on.
    on(rowOf("┃┣a.dpt"), F::FavouriteCurrent);
    EXPECT_EQ(favouriteFolder(), path("sub"));
    EXPECT_TRUE(favouriteActive());
    EXPECT_EQ(display(), "Internal/sub");
    EXPECT_EQ(favouriteList(), (std::vector<std::string> { "a.dpt", "b.dpt" }));
    EXPECT_EQ(rows(), (std::vector<Row> { { "▹Recent", "" },
                                          { "▹Default", "" },
                                          { "▸Internal", "" },
                                          { "┣▸sub", "★" },
                                          { "┃┣▸inner", "" },
                                          { "┃┣a.dpt", "★" },
                                          { "┃┣b.dpt", "★" },
                                          { "┣top.dpt", "" } }));

    // The favourite file is the folder joined with its name.
    chooseFavourite(1);
    EXPECT_EQ(host.line(), "use " + path("sub/b.dpt"));
    EXPECT_EQ(sharedtext::read(gui.FileBrowserSelectionPath), path("sub"));
    // One past the list is no favourite.
    const std::vector<Notify> records = chooseFavourite(2);
    EXPECT_EQ(count(records, gen::VarFileBrowserSelectionNameChanged), 0u);

    // The same folder again switches it off: the list empties, and says so.
    const std::vector<Notify> off = on(rowOf("┃┣a.dpt"), F::FavouriteCurrent);
    EXPECT_FALSE(favouriteActive());
    EXPECT_TRUE(favouriteList().empty());
    EXPECT_GE(count(off, gen::VarFileBrowserFavouriteListChanged), 1u);
    EXPECT_GE(count(off, gen::VarFileBrowserFavouriteListSizeChanged), 1u);
    for (const Row& row : rows())
        EXPECT_EQ(row.marker, "") << row.text;

    // The heading of Internal stands for the folder itself; it lists the files only.
    on(2, F::FavouriteCurrent);
    EXPECT_TRUE(favouriteActive());
    EXPECT_EQ(display(), "Internal");
    EXPECT_EQ(favouriteList(), (std::vector<std::string> { "top.dpt" }));

    // A folder that goes away is forgotten: the recent files are the favourites again.
    on(rowOf("┣▸sub"), F::FavouriteCurrent);
    EXPECT_EQ(display(), "Internal/sub");
    fs::remove_all(internal / "sub");
    settle();
    EXPECT_EQ(favouriteFolder(), "");
    EXPECT_EQ(display(), "Recent");
    EXPECT_EQ(rows().front(), (Row { "▹Recent", "★" }));
}

TEST_F(RecentTest, AFolderOnTheStickDisplaysAsItsPath)
{
    writeFile(external / "e.dpt");
    start();
    show();
    connectUsb();
    on(rowOf("▸External"), F::FavouriteCurrent);
    EXPECT_EQ(display(), deviceExternal.string());
    EXPECT_EQ(favouriteList(), (std::vector<std::string> { "e.dpt" }));
}

TEST_F(RecentTest, TheFavouriteListHoldsAtMostAHundred)
{
    for (int i = 0; i < 120; ++i)
        writeFile(internal / "many" / ("f" + std::to_string(1000 + i) + ".dpt"));
    start();
    show();
    on(2, F::ExpandCurrent);
    on(rowOf("┣▸many"), F::FavouriteCurrent);
    const std::vector<std::string> list = favouriteList();
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front(), "f1000.dpt");
    EXPECT_EQ(list.back(), "f1099.dpt");
}

TEST_F(RecentTest, FavouritesSetByOthersStayInTheBrowsersFolders)
{
    writeFile(internal / "a.dpt");
    writeFile(folder / "etc/private/secret.dpt", "secret");
    start();
    show();

    // A favourite folder elsewhere on the unit is dropped at the next refresh.
    const testsupport::LogMark mark;
    persistent.DiopterFavouriteActive = 1;
    setText(persistent.DiopterFavouriteFolder, sizeof persistent.DiopterFavouriteFolder,
            gen::VarDiopterFavouriteFolderChanged, (folder / "etc/private").string());
    EXPECT_EQ(favouriteFolder(), "");
    EXPECT_TRUE(favouriteList().empty());
    EXPECT_NE(mark.text().find("lies outside the browser's folders"), std::string::npos);

    // A favourite name that climbs out of the favourite folder is refused.
    on(2, F::FavouriteCurrent);
    ASSERT_EQ(favouriteList(), (std::vector<std::string> { "a.dpt" }));
    sharedtext::write(gui.FileBrowserFavouriteList[0].FileName, "../../../etc/private/secret.dpt");
    std::vector<Notify> records = chooseFavourite(0);
    EXPECT_EQ(count(records, gen::VarFileBrowserSelectionNameChanged), 0u);
    EXPECT_EQ(gui.LastCommandResult, CommandResult::Failure);

    // A size beyond the list's rows chooses nothing.
    gui.FileBrowserFavouriteListSize = 1000;
    records = chooseFavourite(500);
    EXPECT_EQ(count(records, gen::VarFileBrowserSelectionNameChanged), 0u);
}

TEST_F(RecentTest, AFileDeletedOutsideLeavesTheRecentListWhicheverTypeIsShown)
{
    writeFile(internal / "a.dpt");
    writeFile(internal / "b.dpt");
    writeFile(folder / "home/root/MVR/lens.tab");
    Host& diopters = start(FileBrowserType::DiopterFiles);
    start(FileBrowserType::LensFiles);
    add(diopters, path("a.dpt"));
    add(diopters, "b.dpt");
    show(FileBrowserType::LensFiles);
    on(2, F::ExpandCurrent);
    const std::vector<std::string> lensRows = texts();

    fs::remove(internal / "a.dpt");
    fs::remove(internal / "b.dpt");
    settle();
    EXPECT_TRUE(recentList().empty()) << "full paths and names relative to the folder alike";
    EXPECT_EQ(texts(), lensRows) << "the diopter browser does not write the rows of another type";
}

} // namespace
} // namespace facadetest
