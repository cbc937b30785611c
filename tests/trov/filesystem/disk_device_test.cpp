// The disk device on a temporary drive root: files, folders, copies and
// moves, listings, names that differ in case, and paths that try to leave
// their root.
#include "trov/filesystem/fs_test_support.h"

#include "trov/filesystem/trov_device_set.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_host_path.h"
#include "platform/base/plt_switches.h"
#include "tests/common/plt_said.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class DiskDeviceTest : public kova_test::TempFileSystem {
protected:
    void SetUp() override
    {
        TempFileSystem::SetUp();
        static const char prefixes[] = "C:\\\0";
        m_pDisk = new Trov::DiskDevice(prefixes, m_Drives.c_str());
        ASSERT_TRUE(m_pDisk->IsRegistered());
    }
    void TearDown() override
    {
        delete m_pDisk;
        TempFileSystem::TearDown();
    }

    Trov::File* Open(const char* path, u32 mode) { return m_pFs->Open(path, mode); }
    // Stops at a false result as well as at a count of 0, since the disk device returns false at
    // the end of a file. A read error therefore looks like the end here and shows only as missing
    // text.
    std::string ReadAll(Trov::File* f)
    {
        std::string out;
        char buf[256];
        u32 n = 0;
        while (Trov::FileSystem::Read(f, sizeof buf, buf, &n) && n)
            out.append(buf, n);
        return out;
    }

    Trov::DiskDevice* m_pDisk = nullptr;
};

TEST_F(DiskDeviceTest, WriteThenReadBack)
{
    Trov::File* w = Open("C:\\a.txt", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(w, nullptr);
    u32 n = 0;
    EXPECT_TRUE(Trov::FileSystem::Write(w, 5, "hello", &n));
    m_pFs->Close(w);
    EXPECT_EQ(ReadHost(OnC("a.txt")), "hello");

    Trov::File* r = Open("c:/a.txt", Trov::FileModeRead | Trov::FileModePositionable);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDevice(), m_pDisk);
    EXPECT_EQ(r->GetSize(), 5u);
    u64 pos = 3;
    EXPECT_TRUE(Trov::FileSystem::SetPosition(r, &pos));
    EXPECT_EQ(ReadAll(r), "lo");
    EXPECT_TRUE(r->IsEndOfFile());
    char c;
    EXPECT_FALSE(Trov::FileSystem::Read(r, 1, &c, &n));  // at the end: false, nothing read
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(Trov::FileSystem::Read(r, 0, &c, &n));
    pos = ~0ull;
    EXPECT_TRUE(Trov::FileSystem::SetPosition(r, &pos));
    EXPECT_EQ(pos, 5u);
    m_pFs->Close(r);
}

// With Append the position starts behind the 3 bytes already there, so de lands after abc. Without
// it, opening alone empties the file: nothing is written to it before it is closed.
TEST_F(DiskDeviceTest, CreateWithAppendKeepsContentCreateAloneTruncates)
{
    WriteHost(OnC("log.txt"), "abc");
    Trov::File* a = Open("C:\\log.txt", Trov::FileModeWrite | Trov::FileModeCreate | Trov::FileModeAppend |
                                            Trov::FileModePositionable);
    ASSERT_NE(a, nullptr);
    u64 pos = 0;
    EXPECT_TRUE(Trov::FileSystem::GetPosition(a, &pos));
    EXPECT_EQ(pos, 3u);
    u32 n;
    Trov::FileSystem::Write(a, 2, "de", &n);
    m_pFs->Close(a);
    EXPECT_EQ(ReadHost(OnC("log.txt")), "abcde");

    Trov::File* t = Open("C:\\log.txt", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(t, nullptr);
    m_pFs->Close(t);
    EXPECT_EQ(ReadHost(OnC("log.txt")), "");
}

// A file without write permission has the mode 0x6D and a writable one 0xFF. Asking to write to
// the first is answered with Unsupported, the same code as for a request that its mode does not
// cover.
TEST_F(DiskDeviceTest, ReadOnlyFileRefusesWriteBeforeOpening)
{
    WriteHost(OnC("ro.txt"), "x");
    ::chmod(OnC("ro.txt").c_str(), 0444);
    u32 mode = 0;
    EXPECT_TRUE(m_pFs->GetFileMode("C:\\ro.txt", &mode));
    EXPECT_EQ(mode, 0x6Du);
    EXPECT_EQ(Open("C:\\ro.txt", Trov::FileModeWrite), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    // No R, W or C wanted: refused as well.
    EXPECT_EQ(Open("C:\\ro.txt", Trov::FileModeBlock), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    WriteHost(OnC("rw.txt"), "x");
    EXPECT_TRUE(m_pFs->GetFileMode("C:\\rw.txt", &mode));
    EXPECT_EQ(mode, 0xFFu);
}

TEST_F(DiskDeviceTest, OpeningAMissingFileReportsFileNotFound)
{
    EXPECT_EQ(Open("C:\\missing.bin", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);
    u32 mode = 0;
    EXPECT_FALSE(m_pFs->GetFileMode("C:\\missing.bin", &mode));
    // The mode is overwritten with 0xFF, the value of a writable file, though the call fails, so
    // only the result tells whether the file is there.
    EXPECT_EQ(mode, 0xFFu);
    fs::create_directories(OnC("dir"));
    EXPECT_EQ(Open("C:\\dir", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::AccessDenied);
}

TEST_F(DiskDeviceTest, CreateDirectoryMakesEveryLevel)
{
    fs::create_directories(OnC("a/b"));  // an existing level is no error
    Trov::Path path("C:\\a\\b\\c\\d");
    EXPECT_TRUE(m_pFs->CreateDirectory(&path));
    EXPECT_TRUE(fs::is_directory(OnC("a/b/c/d")));
    EXPECT_TRUE(m_pFs->IsDirectory(&path));
    EXPECT_FALSE(m_pFs->CreateDirectory(&path));
    EXPECT_EQ(Trov::GetLastError(), Trov::AlreadyExist);
}

TEST_F(DiskDeviceTest, CreateFileAndExistence)
{
    Trov::Path path("C:\\new.bin");
    EXPECT_FALSE(m_pFs->Exist(&path));
    EXPECT_TRUE(m_pFs->CreateFile(&path));
    EXPECT_TRUE(m_pFs->Exist(&path));
    EXPECT_TRUE(m_pDisk->IsFile(&path));
    EXPECT_FALSE(m_pFs->CreateFile(&path));
    EXPECT_EQ(Trov::GetLastError(), Trov::AlreadyExist);
    Trov::Path missing("C:\\nothing");
    EXPECT_FALSE(m_pFs->IsDirectory(&missing));
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
    EXPECT_EQ(m_pDisk->ModificationTime(&missing), -1);
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
}

TEST_F(DiskDeviceTest, TimesAndTouch)
{
    WriteHost(OnC("t.txt"), "x");
    const std::string host = OnC("t.txt");
    // Sets access and modification time far in the past, so Touch makes a difference that shows
    // without waiting. The creation time cannot be set this way, hence the looser check for it
    // below.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, host.c_str(), old, 0);
    Trov::Path path("C:\\t.txt");
    ASSERT_TRUE(m_pFs->ResolvePath(&path));
    EXPECT_EQ(m_pDisk->ModificationTime(&path), 1000000000);
    EXPECT_EQ(m_pDisk->AccessTime(&path), 1000000000);
    EXPECT_GT(m_pDisk->CreationTime(&path), 0);
    EXPECT_TRUE(m_pDisk->Touch(&path));
    EXPECT_GT(m_pDisk->ModificationTime(&path), 1000000000);
}

TEST_F(DiskDeviceTest, AttributesFollowTheWriteBit)
{
    WriteHost(OnC("f.txt"), "x");
    Trov::Path path("C:\\f.txt");
    ASSERT_TRUE(m_pFs->ResolvePath(&path));
    u32 mode = Trov::FileModeRead;
    // Read alone takes the write permission away, and reading the mode back gives the full 0x6D,
    // not the bit passed in. Modifiable gives the permission back, and with it 0xFF.
    EXPECT_TRUE(m_pDisk->SetAttributes(&path, &mode));  // read-only
    EXPECT_TRUE(m_pDisk->GetAttributes(&path, &mode));
    EXPECT_EQ(mode, 0x6Du);
    mode = Trov::FileModeModifiable;
    EXPECT_TRUE(m_pDisk->SetAttributes(&path, &mode));
    EXPECT_TRUE(m_pDisk->GetAttributes(&path, &mode));
    EXPECT_EQ(mode, 0xFFu);
}

TEST_F(DiskDeviceTest, CopyOntoAnExistingFileFails)
{
    WriteHost(OnC("src.txt"), "source");
    WriteHost(OnC("dst.txt"), "keep");
    Trov::Path src("C:\\src.txt"), dst("C:\\dst.txt");
    ASSERT_TRUE(m_pFs->ResolvePath(&src));
    ASSERT_TRUE(m_pFs->ResolvePath(&dst));
    // The device's own Copy does not replace a file: it fails and leaves the old content.
    // CopyOrMove, one level up, does replace it; its last argument is false for a copy and true
    // for a move.
    EXPECT_FALSE(m_pDisk->Copy(&src, &dst));
    EXPECT_EQ(Trov::GetLastError(), Trov::AlreadyExist);
    EXPECT_EQ(ReadHost(OnC("dst.txt")), "keep");
    // Through the file system an existing destination file is replaced.
    EXPECT_TRUE(m_pFs->CopyOrMove(&src, &dst, false));
    EXPECT_EQ(ReadHost(OnC("dst.txt")), "source");
}

TEST_F(DiskDeviceTest, MovingAFileOntoAFolderPutsItInside)
{
    WriteHost(OnC("docs/report.txt"), "r");
    fs::create_directories(OnC("archive"));
    Trov::Path src("C:\\docs\\report.txt"), dst("C:\\archive");
    EXPECT_TRUE(m_pFs->CopyOrMove(&src, &dst, true));
    EXPECT_EQ(ReadHost(OnC("archive/report.txt")), "r");
    EXPECT_FALSE(fs::exists(OnC("docs/report.txt")));
    Trov::Path gone("C:\\docs\\report.txt");
    EXPECT_FALSE(m_pFs->CopyOrMove(&gone, &dst, true));
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
}

// Folder copies go down through the subfolders and take dot files along, though a path listing
// leaves those out. A move must also leave nothing of the source behind.
TEST_F(DiskDeviceTest, CopyAndMoveFolders)
{
    WriteHost(OnC("tree/a.txt"), "a");
    WriteHost(OnC("tree/sub/b.txt"), "b");
    WriteHost(OnC("tree/.hidden"), "h");
    Trov::Path tree("C:\\tree"), copy("C:\\copy"), moved("C:\\moved");
    EXPECT_TRUE(m_pFs->CopyOrMove(&tree, &copy, false));
    EXPECT_EQ(ReadHost(OnC("copy/sub/b.txt")), "b");
    EXPECT_EQ(ReadHost(OnC("copy/.hidden")), "h");
    EXPECT_TRUE(m_pFs->CopyOrMove(&tree, &moved, true));
    EXPECT_EQ(ReadHost(OnC("moved/a.txt")), "a");
    EXPECT_EQ(ReadHost(OnC("moved/.hidden")), "h");
    EXPECT_FALSE(fs::exists(OnC("tree")));
    // A folder onto a file is refused; a folder into itself too.
    WriteHost(OnC("plain"), "p");
    // Copying a folder into its own subfolder could keep meeting the files just written, so the
    // call has to fail rather than start.
    Trov::Path plain("C:\\plain"), inside("C:\\moved\\sub\\deeper");
    EXPECT_FALSE(m_pFs->CopyOrMove(&moved, &plain, false));
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_FALSE(m_pFs->CopyOrMove(&moved, &inside, false));
}

// A folder can be removed only once it is empty, so the delete has to find the dot file and the
// deeper level too, and the read-only file must not stop it. Deleting the same path again gives
// NotFound.
TEST_F(DiskDeviceTest, DeletingAFolderWithReadOnlyAndHiddenFiles)
{
    WriteHost(OnC("old/ro.txt"), "x");
    WriteHost(OnC("old/.dot"), "x");
    WriteHost(OnC("old/in/deep.txt"), "x");
    ::chmod(OnC("old/ro.txt").c_str(), 0444);
    Trov::Path path("C:\\old");
    ASSERT_TRUE(m_pFs->ResolvePath(&path));
    EXPECT_TRUE(m_pDisk->Delete(&path));
    EXPECT_FALSE(fs::exists(OnC("old")));
    EXPECT_FALSE(m_pDisk->Delete(&path));
    EXPECT_EQ(Trov::GetLastError(), Trov::NotFound);
}

TEST_F(DiskDeviceTest, DeletingAFolderLeavesTheTargetsOfItsLinks)
{
    WriteHost(OnC("kept/precious.txt"), "x");
    fs::create_directories(OnC("doomed"));
    // The link inside the doomed folder points at a folder with a file in it. The delete has to
    // remove the link itself; following it would empty the target.
    fs::create_directory_symlink(OnC("kept"), OnC("doomed/link"));
    Trov::Path path("C:\\doomed");
    ASSERT_TRUE(m_pFs->ResolvePath(&path));
    EXPECT_TRUE(m_pDisk->Delete(&path));
    EXPECT_TRUE(fs::exists(OnC("kept/precious.txt")));
}

TEST_F(DiskDeviceTest, PathIteratorListsEntriesButNotDotNames)
{
    WriteHost(OnC("list/one.bin"), "1");
    WriteHost(OnC("list/two.txt"), "2");
    WriteHost(OnC("list/.skip"), "3");
    fs::create_directories(OnC("list/sub"));
    Trov::Path dir("C:\\list");
    // Gathers the full paths of a listing and sorts them, so the test does not rely on the order
    // the iterator gives. A null filter lets names through, folders included, except those
    // beginning with a dot.
    auto names = [&](const char* filter) {
        std::vector<std::string> out;
        Trov::PathIterator* it = m_pFs->CreatePathIterator(&dir, filter);
        EXPECT_NE(it, nullptr);
        for (; it && it->HasCurrent(); it->Advance()) {
            char text[128];
            it->Current()->GetText(text, sizeof text);
            out.push_back(text);
        }
        // The iterator is given back to the device that the path carries; EXPECT_NE does not stop
        // the function, so null has to be handled here.
        if (it)
            dir.m_pDevice->DestroyPathIterator(it);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names(nullptr),
              (std::vector<std::string>{"C:\\list\\one.bin", "C:\\list\\sub", "C:\\list\\two.txt"}));
    EXPECT_EQ(names("*.bin"), (std::vector<std::string>{"C:\\list\\one.bin"}));
    EXPECT_EQ(names("*.BIN"), (std::vector<std::string>{}));  // the filter keeps case
    Trov::Path file("C:\\list\\one.bin");
    EXPECT_EQ(m_pFs->CreatePathIterator(&file, nullptr), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
}

TEST_F(DiskDeviceTest, NamesMatchWithoutCaseWhenTheExactPathIsMissing)
{
    // Each level differs in case from the path opened below, so the match has to be made folder by
    // folder and not just on the file's name.
    WriteHost(OnC("Data/Levels/Intro.BIN"), "level");
    Trov::File* f = Open("C:\\data\\levels\\intro.bin", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "level");
    m_pFs->Close(f);
    // A new file lands in the folder that exists with another case.
    Trov::File* w = Open("C:\\DATA\\new.bin", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(w, nullptr);
    m_pFs->Close(w);
    EXPECT_TRUE(fs::exists(OnC("Data/new.bin")));
    EXPECT_FALSE(fs::exists(OnC("DATA")));
}

TEST_F(DiskDeviceTest, DotDotNeverLeavesTheDrive)
{
    // Two files of the same name with different text show which one was read. The steps up stop at
    // the drive's folder, so the path means C:\secret.txt and not the file in m_Root.
    WriteHost(m_Root + "/secret.txt", "outside");
    WriteHost(OnC("secret.txt"), "inside");
    Trov::File* f = Open("C:\\..\\..\\secret.txt", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "inside");
    m_pFs->Close(f);
    // The first step up cancels a, which need not exist; the other two have nothing left to cancel
    // and stay at the drive.
    Trov::Path path("C:\\a\\..\\..\\..\\escape");
    EXPECT_TRUE(m_pFs->CreateDirectory(&path));
    EXPECT_TRUE(fs::is_directory(OnC("escape")));
    EXPECT_FALSE(fs::exists(m_Root + "/escape"));
    EXPECT_FALSE(fs::exists(m_Drives + "/escape"));
}

TEST(HostPathTest, MappingTable)
{
    struct Case {
        const char* prefix;
        const char* rest;
        const char* host;
    };
    const Case cases[] = {
        {"C:\\", "Play\\data\\x.bin", "/r/C/Play/data/x.bin"},
        {"c:/", "Play/./data//x.bin", "/r/C/Play/data/x.bin"},
        {"C:\\", "a\\..\\..\\..\\b", "/r/C/b"},
        {"C:\\", "..", "/r/C"},
        {"C:", "", "/r/C"},
        {"\\\\", "server\\share\\f", "/r/UNC/server/share/f"},
        {"/home/me/kova/", "data\\x.bin", "/home/me/kova/data/x.bin"},
        {"/srv/game/", "\\..\\..\\x", "/srv/game/x"},
        {"/srv/game/", "..", "/srv/game"},
        {"/", "..\\..\\etc", "/etc"},
    };
    for (const Case& c : cases) {
        Trov::HostPath host;
        ASSERT_TRUE(Trov::MapHostPath("/r", c.prefix, c.rest, &host)) << c.prefix << c.rest;
        EXPECT_STREQ(host.m_sz, c.host) << c.prefix << c.rest;
    }
    Trov::HostPath host;
    EXPECT_FALSE(Trov::MapHostPath("/r", "lzo:", "x", &host));
    EXPECT_FALSE(Trov::MapHostPath("", "C:\\", "x", &host));  // no drive root: drives map nowhere
}

TEST_F(DiskDeviceTest, DriveListComesFromTheDriveFolders)
{
    fs::create_directories(m_Drives + "/E");
    fs::create_directories(m_Drives + "/notadrive");
    char list[Trov::Device::PrefixListSize];
    // The first two name the same folder with and without the closing slash and yield one prefix.
    // C:\Play adds none of its own. With \\, /media/dvd/ and the drives C and E that makes 5.
    const char* folders[] = {"/opt/kova/bin", "/opt/kova/bin/", "C:\\Play", "/media/dvd"};
    EXPECT_EQ(Trov::BuildDrivePrefixList(m_Drives.c_str(), folders, 4, list, sizeof list), 5u);
    std::vector<std::string> prefixes;
    // The list is strings end to end, closed by an empty one; strlen plus 1 steps over each
    // terminator to the next.
    for (const char* p = list; *p; p += std::strlen(p) + 1)
        prefixes.push_back(p);
    EXPECT_EQ(prefixes,
              (std::vector<std::string>{"\\\\", "/opt/kova/bin/", "/media/dvd/", "C:\\", "E:\\"}));
    char root[256];
    Trov::GetDefaultDriveRoot(root, sizeof root);
    EXPECT_EQ(std::string(root), m_Drives);  // under KOVA_HOME
}

// A home that names no usable folder is said once, with why.
TEST_F(DiskDeviceTest, AHomeThatIsNoFolderIsSaidOnce)
{
    WriteHost(m_Root + "/afile", "x");
    const struct {
        std::string m_sHome;
        const char* m_szWhy;
    } cases[] = {
        {"relative/home", "is a relative path: it is taken from the folder kova runs in"},
        {m_Root + "/missing", "is no folder (No such file or directory)"},
        {m_Root + "/afile", "is not a folder"},
    };
    const char* szSaved = std::getenv("KOVA_HOME");
    // Copied because setenv may make the pointer from getenv invalid.
    const std::string sSaved = szSaved ? szSaved : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_sHome);
        // What was said is remembered between calls; without forgetting it, an earlier case could
        // silence this one.
        PLT_fn_vForgetSaidSwitchesForTest();
        kova_test::PltSaid oSaid;
        ::setenv("KOVA_HOME", c.m_sHome.c_str(), 1);
        char root[1024];
        // Asked twice, yet a single line is expected. The bad home is reported but still used: the
        // answer is the home plus /drives.
        Trov::GetDefaultDriveRoot(root, sizeof root);
        Trov::GetDefaultDriveRoot(root, sizeof root);
        EXPECT_EQ(std::string(root), c.m_sHome + "/drives");
        ASSERT_EQ(kova_test::PltSaid::Lines().size(), 1u);
        EXPECT_NE(kova_test::PltSaid::Lines()[0].find("KOVA_HOME=" + c.m_sHome + " " + c.m_szWhy), std::string::npos)
            << kova_test::PltSaid::Lines()[0];
    }
    ::setenv("KOVA_HOME", sSaved.c_str(), 1);
    PLT_fn_vForgetSaidSwitchesForTest();
    char root[1024];
    kova_test::PltSaid oSaid;
    Trov::GetDefaultDriveRoot(root, sizeof root);
    EXPECT_TRUE(kova_test::PltSaid::Lines().empty()) << "the test's own home";
}

// At start-up a relative home is made whole from the current folder, once and
// for every folder under it; a missing one is said before anything makes it.
TEST_F(DiskDeviceTest, TheHomeIsSettledAtStartUp)
{
    fs::create_directories(m_Root + "/here/game");
    const std::string sHere = fs::current_path().string();
    fs::current_path(m_Root + "/here");
    const char* szSaved = std::getenv("KOVA_HOME");
    const std::string sSaved = szSaved ? szSaved : "";
    const struct {
        std::string m_sHome;
        std::string m_sSettled;  // KOVA_HOME after
        std::vector<std::string> m_asSaid;  // the lines' starts
    } cases[] = {
        {"game", m_Root + "/here/game", {"KOVA_HOME=game is a relative path: it is taken as " + m_Root + "/here/game"}},
        {"new/home",
         m_Root + "/here/new/home",
         {"KOVA_HOME=new/home is a relative path: it is taken as " + m_Root + "/here/new/home",
          "KOVA_HOME=" + m_Root + "/here/new/home is no folder (No such file or directory)"}},
        {m_Root + "/missing", m_Root + "/missing",
         {"KOVA_HOME=" + m_Root + "/missing is no folder (No such file or directory)"}},
        {m_Root + "/here", m_Root + "/here", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_sHome);
        PLT_fn_vForgetSaidSwitchesForTest();
        kova_test::PltSaid oSaid;
        ::setenv("KOVA_HOME", c.m_sHome.c_str(), 1);
        // Writes the whole path back into KOVA_HOME, so that later lookups no longer depend on the
        // current folder.
        Trov::SettleHomeSwitch();
        EXPECT_EQ(std::string(std::getenv("KOVA_HOME")), c.m_sSettled);
        // The folders the game makes under it, then its drives found there
        // from another current folder: nothing more is said.
        fs::create_directories(c.m_sSettled + "/run");
        // Leaving the folder before the lookup proves this: a home still relative would now be
        // looked for under m_Root. The next case needs the old folder again, so it is restored
        // right after.
        fs::current_path(m_Root);
        char root[1024];
        Trov::GetDefaultDriveRoot(root, sizeof root);
        fs::current_path(m_Root + "/here");
        EXPECT_EQ(std::string(root), c.m_sSettled + "/drives");
        const std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
        // new/home is both relative and missing and so gives two lines, the second already naming
        // the settled path; an existing absolute home gives none.
        ASSERT_EQ(aSaid.size(), c.m_asSaid.size()) << (aSaid.empty() ? "" : aSaid[0]);
        for (size_t i = 0; i < aSaid.size(); ++i)
            EXPECT_EQ(aSaid[i].rfind(c.m_asSaid[i], 0), 0u) << aSaid[i];
    }
    // The current folder and the environment belong to the whole process, so both are put back for
    // the tests that follow.
    fs::current_path(sHere);
    ::setenv("KOVA_HOME", sSaved.c_str(), 1);
    PLT_fn_vForgetSaidSwitchesForTest();
}

class DeviceSetTest : public kova_test::TempFileSystem {};

TEST_F(DeviceSetTest, MountedDiskAndAliasesServeTheGameFolder)
{
    ASSERT_TRUE(Trov::MountDiskDevice());
    Trov::DeviceSetSettings& settings = Trov::GetDeviceSetSettings();
    // settings refers to the shared object, so a copy is kept and written back at the end.
    const Trov::DeviceSetSettings saved = settings;
    std::snprintf(settings.szGameDirectory, sizeof settings.szGameDirectory, "%s", "C:\\Play");
    std::snprintf(settings.szHostDirectory, sizeof settings.szHostDirectory, "%s", m_Root.c_str());
    // The first mount was made with the old settings; a changed host folder is taken up on
    // mounting, so the mount has to be undone and made again.
    Trov::UnmountDiskDevice();
    ASSERT_TRUE(Trov::MountDiskDevice());  // serves the host folder now
    ASSERT_TRUE(Trov::MountAliases());
    WriteHost(OnC("Play/data/x.bin"), "payload");
    char expanded[Trov::PathBufferSize];
    m_pFs->ExpandAliases("GAME:data\\x.bin", expanded, sizeof expanded);
    EXPECT_STREQ(expanded, "C:\\Play\\data\\x.bin");
    Trov::File* f = m_pFs->Open("game:data\\x.bin", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    // Zeroed so that the 7 bytes read are followed by a terminator, which the string comparison
    // needs.
    char buf[16] = {};
    u32 n = 0;
    EXPECT_TRUE(Trov::FileSystem::Read(f, sizeof buf, buf, &n));
    EXPECT_STREQ(buf, "payload");
    m_pFs->Close(f);
    // A host folder of an alias is served; the rest of the host is not.
    WriteHost(m_Root + "/probe.txt", "host");
    f = m_pFs->Open("HOST:probe.txt", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    m_pFs->Close(f);
    EXPECT_EQ(m_pFs->Open("host:..\\..\\etc\\passwd", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::FileNotFound);  // <root>/etc/passwd: not there
    // Without an alias, a bare host path is one that no mounted device claims, hence
    // DeviceNotFound and not FileNotFound.
    EXPECT_EQ(m_pFs->Open("/etc/passwd", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotFound);
    Trov::UnmountAliases();
    Trov::UnmountDiskDevice();
    settings = saved;
}

}  // namespace
