// Device selection, aliases, registration conflicts, guarded file operations,
// device reports and the console listings of the file system.
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_error.h"
#include "trov/filesystem/trov_filesystem.h"

#include <gtest/gtest.h>

namespace {

using kova_test::LogCapture;
using kova_test::MemoryDevice;

// Each test gets its own mounted file system from the base fixture. Devices and aliases are locals
// of the test body, so their destructors run before TearDown unmounts the file system they
// registered with.
class FileSystemTest : public kova_test::TempFileSystem {};

TEST_F(FileSystemTest, ReadOpenGoesToArchiveWriteOpenToDisk)
{
    MemoryDevice disk("disk:", 0xFF, "C:\\");
    MemoryDevice archive("archive", 0x29, "C:\\");
    ASSERT_TRUE(disk.IsRegistered());
    ASSERT_TRUE(archive.IsRegistered());
    disk.m_Files["x.bin"] = "disk";
    archive.m_Files["x.bin"] = "archive";

    Trov::File* r = m_pFs->Open("C:\\x.bin", Trov::FileModeRead);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetDevice(), &archive);
    Trov::File* w = m_pFs->Open("C:\\x.bin", Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetDevice(), &disk);
    m_pFs->Close(r);
    m_pFs->Close(w);
}

// One prefix may be shared only while the capability sets differ, as in the other tests. The
// refused device still exists as an object, so the lookup must go on returning the first one. The
// length 3 counts the characters of "C:\".
TEST_F(FileSystemTest, SecondDeviceWithSameCapabilitiesOnAPrefixIsRefused)
{
    MemoryDevice first("one", 0xFF, "C:\\");
    MemoryDevice second("two", 0xFF, "c:/");  // same prefix, other case and separator
    EXPECT_TRUE(first.IsRegistered());
    EXPECT_FALSE(second.IsRegistered());
    EXPECT_EQ(Trov::GetLastError(), Trov::Conflict);
    u32 len = 0;
    EXPECT_EQ(m_pFs->FindDevice("C:\\a", &len, Trov::FileModeWrite), &first);
    EXPECT_EQ(len, 3u);
}

// 0x2B is 0x29 plus W, so the sets differ and both devices may register on C:\. The lookup first
// drops devices that lack a requested bit, then compares the rest: three bits against four for the
// read.
TEST_F(FileSystemTest, EqualSpecialisationPrefersTheEarlierDevice)
{
    MemoryDevice first("one", 0x29, "C:\\");
    MemoryDevice second("two", 0x2B, "C:\\");
    u32 len = 0;
    // Both serve R; 0x29 has fewer bits.
    EXPECT_EQ(m_pFs->FindDevice("C:\\a", &len, Trov::FileModeRead), &first);
    // Only the second serves W.
    EXPECT_EQ(m_pFs->FindDevice("C:\\a", &len, Trov::FileModeWrite), &second);
}

// The two paths differ from the registered prefix in separator and in case. Comparing a with b
// checks that the matched length does not depend on the spelling, since callers use it to skip the
// prefix.
TEST_F(FileSystemTest, PrefixMatchIgnoresCaseAndSeparatorKind)
{
    MemoryDevice disk("disk:", 0xFF, "disk:c:\\");
    u32 a = 0, b = 0;
    EXPECT_EQ(m_pFs->FindDevice("disk:c:/a/b", &a, 0x01), &disk);
    EXPECT_EQ(m_pFs->FindDevice("DISK:C:\\a\\b", &b, 0x01), &disk);
    EXPECT_EQ(a, b);
}

// Only the alias name is replaced and the rest of the path is kept as typed. A path whose start
// matches no alias comes out unchanged, so callers can pass any path through the expansion.
TEST_F(FileSystemTest, AliasExpandsCaseInsensitively)
{
    Trov::DeviceAlias game;
    ASSERT_TRUE(game.Set("game:=C:\\Play\\"));
    char out[Trov::PathBufferSize];
    m_pFs->ExpandAliases("GAME:data\\x.bin", out, sizeof out);
    EXPECT_STREQ(out, "C:\\Play\\data\\x.bin");
    m_pFs->ExpandAliases("game:data\\x.bin", out, sizeof out);
    EXPECT_STREQ(out, "C:\\Play\\data\\x.bin");
    m_pFs->ExpandAliases("other:x", out, sizeof out);
    EXPECT_STREQ(out, "other:x");
}

// Expansion repeats on its own result: data:x.bin becomes root:data\x.bin, which then becomes
// C:\Play\data\x.bin.
TEST_F(FileSystemTest, AliasTargetMayStartWithAnotherAlias)
{
    Trov::DeviceAlias root, data;
    ASSERT_TRUE(root.Set("root:=C:\\Play\\"));
    ASSERT_TRUE(data.Set("data:=root:data\\"));
    char out[Trov::PathBufferSize];
    m_pFs->ExpandAliases("data:x.bin", out, sizeof out);
    EXPECT_STREQ(out, "C:\\Play\\data\\x.bin");
}

// Each alias leads to the other and the text grows by one character a round: a:x, b:1x, a:21x and
// so on. The final text is not fixed here, only that the call ends and leaves a terminated string
// inside the buffer.
TEST_F(FileSystemTest, AliasRingStopsExpanding)
{
    Trov::DeviceAlias a, b;
    ASSERT_TRUE(a.Set("a:=b:1"));
    ASSERT_TRUE(b.Set("b:=a:2"));
    char out[Trov::PathBufferSize];
    m_pFs->ExpandAliases("a:x", out, sizeof out);  // must return
    EXPECT_LT(std::strlen(out), Trov::PathBufferSize);
}

TEST_F(FileSystemTest, ExpansionIsCutToTheBuffer)
{
    Trov::DeviceAlias game;
    ASSERT_TRUE(game.Set("game:=C:\\Play\\"));
    // The full result would be 8 characters of target plus 400 of tail, 408 in all. The tail has
    // to stay long enough to overfill the buffer, so lengthen it if PathBufferSize grows beyond
    // 409.
    const std::string tail(400, 'x');
    char out[Trov::PathBufferSize];
    m_pFs->ExpandAliases(("game:" + tail).c_str(), out, sizeof out);
    EXPECT_EQ(std::strlen(out), Trov::PathBufferSize - 1);
}

// Aliases and device prefixes share one set of names, otherwise lzo: could mean two things. A
// refused Set leaves the alias unregistered, and the same object can be given another text, here
// one that fails for lack of a name and target.
TEST_F(FileSystemTest, AliasNamedLikeADevicePrefixConflicts)
{
    MemoryDevice lzo("LzoDevice", 0xFF, "lzo:");
    Trov::DeviceAlias alias;
    EXPECT_FALSE(alias.Set("lzo:=C:\\x\\"));
    EXPECT_EQ(Trov::GetLastError(), Trov::Conflict);
    EXPECT_FALSE(alias.IsRegistered());
    EXPECT_FALSE(alias.Set("no equal sign"));
}

// Two failures are kept apart: no device has the prefix, or one has it but lacks a requested bit.
// 0x29 has no W, so the write open on arc: is the second kind.
TEST_F(FileSystemTest, OpenReportsDeviceNotFoundOrUnsupported)
{
    MemoryDevice archive("archive", 0x29, "arc:");
    archive.m_Files["x"] = "data";
    EXPECT_EQ(m_pFs->Open("nowhere:x", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotFound);
    EXPECT_EQ(m_pFs->Open("arc:x", Trov::FileModeWrite), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    // The refusal does not stick to the next lookup.
    EXPECT_EQ(m_pFs->Open("nowhere:x", Trov::FileModeRead), nullptr);
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotFound);
}

TEST_F(FileSystemTest, GuardedOperationsCheckModeAndBuffers)
{
    MemoryDevice dev("mem", 0xFF, "mem:");
    Trov::File* f = m_pFs->Open("mem:f", Trov::FileModeRead | Trov::FileModeWrite | Trov::FileModeCreate);
    ASSERT_NE(f, nullptr);
    // The odd start value shows that the call really stores a zero.
    u32 n = 99;
    // MemoryFile::Read returns false when it delivers no bytes, so this success comes from the
    // guard in front of it. An empty write with a null buffer is treated differently and refused.
    EXPECT_TRUE(Trov::FileSystem::Read(f, 0, nullptr, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(Trov::FileSystem::Write(f, 0, nullptr, &n));
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_FALSE(Trov::FileSystem::Read(f, 4, nullptr, &n));
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_TRUE(Trov::FileSystem::Write(f, 3, "abc", &n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(f->m_ulBytesWritten, 3u);
    u64 pos = 99;
    // No O in the mode: positioning is refused.
    EXPECT_FALSE(Trov::FileSystem::SetPosition(f, &pos));
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    m_pFs->Close(f);
    // The device total is read after the close, when f may no longer be used.
    EXPECT_EQ(dev.GetBytesWritten(), 3u);

    Trov::File* r = m_pFs->Open("mem:f", Trov::FileModeRead | Trov::FileModePositionable);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(Trov::FileSystem::Write(r, 3, "abc", &n));
    EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
    // The file holds "abc", so reading from position 1 yields two of the eight bytes asked for.
    // The zero-filled buffer supplies the terminator for the string comparison, and nothing
    // remains afterwards.
    pos = 1;
    EXPECT_TRUE(Trov::FileSystem::SetPosition(r, &pos));
    char buf[8] = {};
    EXPECT_TRUE(Trov::FileSystem::Read(r, sizeof buf, buf, &n));
    EXPECT_STREQ(buf, "bc");
    u64 left = 9;
    EXPECT_TRUE(Trov::FileSystem::GetRemaining(r, &left));
    EXPECT_EQ(left, 0u);
    m_pFs->Close(r);
}

// Records the code of each device report in order of arrival. Listen is static because a signal
// entry takes a plain function, so the log itself travels as the context pointer.
struct ReportLog {
    std::vector<u32> codes;
    static u32 Listen(u32, void* argument, void* context)
    {
        static_cast<ReportLog*>(context)->codes.push_back(static_cast<Trov::DeviceReport*>(argument)->ulCode);
        return 0;
    }
};

// The open and both reads succeed after two failures, yet a single 0 follows the two codes.
// Success is reported only as a change from failure, which keeps listeners from being called for
// each good operation.
TEST_F(FileSystemTest, FirstSuccessAfterAFailureReachesTheCallbackOnce)
{
    MemoryDevice dev("mem", 0xFF, "mem:");
    dev.m_Files["f"] = "data";
    ReportLog log;
    ASSERT_TRUE(m_pFs->AddListener(Trov::FileSystemDeviceReport, Trov::SignalEntry::Of(&ReportLog::Listen, &log)));
    dev.Fail(Trov::LowLevelError);
    dev.Fail(100);  // the hook sees 27, the callback the code as it was
    EXPECT_EQ(Trov::GetLastError(), Trov::Unknown);
    Trov::File* f = m_pFs->Open("mem:f", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    char buf[4];
    u32 n = 0;
    EXPECT_TRUE(Trov::FileSystem::Read(f, 2, buf, &n));
    EXPECT_TRUE(Trov::FileSystem::Read(f, 2, buf, &n));
    m_pFs->Close(f);
    EXPECT_EQ(log.codes, (std::vector<u32>{Trov::LowLevelError, 100, 0}));
    EXPECT_EQ(Trov::GetLastError(), Trov::Ok);
}

// Counts calls in the u32 behind the context pointer. The return value 1 is what the Emit check at
// the end of the signal test looks for.
u32 CountEvent(u32, void*, void* context)
{
    ++*static_cast<u32*>(context);
    return 1;
}

TEST_F(FileSystemTest, SignalCarriesRegistrationsAndFiles)
{
    u32 registered = 0, opened = 0, closed = 0;
    m_pFs->AddListener(Trov::FileSystemDeviceRegistered, Trov::SignalEntry::Of(&CountEvent, &registered));
    m_pFs->AddListener(Trov::FileSystemFileOpened, Trov::SignalEntry::Of(&CountEvent, &opened));
    m_pFs->AddListener(Trov::FileSystemFileClosed, Trov::SignalEntry::Of(&CountEvent, &closed));
    // With the entry added above, these three make four for the closed event, and the fifth is
    // refused. The same function and context may be added repeatedly, and each entry is called
    // separately.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m_pFs->AddListener(Trov::FileSystemFileClosed, Trov::SignalEntry::Of(&CountEvent, &closed)));
    EXPECT_FALSE(m_pFs->AddListener(Trov::FileSystemFileClosed, Trov::SignalEntry::Of(&CountEvent, &closed)));
    // The device comes after the listeners, because its constructor registers it and that event
    // has to be counted.
    MemoryDevice dev("mem", 0xFF, "mem:");
    EXPECT_EQ(registered, 1u);
    Trov::File* f = m_pFs->Open("mem:f", Trov::FileModeWrite | Trov::FileModeCreate);
    m_pFs->Open("mem:missing", Trov::FileModeRead);  // a failed open is emitted too
    m_pFs->Close(f);
    EXPECT_EQ(opened, 2u);
    // One file was closed and four entries were called for it. The failed open raised the opened
    // count but has nothing to close.
    EXPECT_EQ(closed, 4u);
    // Four listeners each return 1 and the result is still 1, so Emit does not add up their return
    // values.
    EXPECT_EQ(m_pFs->Emit(Trov::FileSystemFileClosed, nullptr), 1u);
}

// A path caches its device pointer along with the generation of the device table. The inner block
// destroys both devices, which changes the generation, so the last ResolvePath has to look again
// and fail instead of returning a pointer to a dead device.
TEST_F(FileSystemTest, PathResolvesAgainAfterTheDeviceTableChanges)
{
    Trov::Path path("mem:a\\b\\");
    char text[32];
    path.GetText(text, sizeof text);
    EXPECT_STREQ(text, "mem:a\\b");  // one trailing separator dropped
    EXPECT_FALSE(m_pFs->ResolvePath(&path));
    EXPECT_EQ(Trov::GetLastError(), Trov::DeviceNotFound);
    {
        MemoryDevice archive("archive", 0x29, "mem:");
        // Path operations want every bit: an archive device refuses them.
        EXPECT_FALSE(m_pFs->ResolvePath(&path));
        EXPECT_EQ(Trov::GetLastError(), Trov::Unsupported);
        MemoryDevice dev("mem", 0xFF, "mem:");
        ASSERT_TRUE(m_pFs->ResolvePath(&path));
        EXPECT_EQ(path.m_pDevice, &dev);
        EXPECT_STREQ(path.GetResolvedText(), "mem:a\\b");
        // Four characters, the length of "mem:".
        EXPECT_EQ(path.m_ulPrefixLength, 4u);
        EXPECT_EQ(path.m_ulGeneration, m_pFs->GetGeneration());
    }
    EXPECT_NE(path.m_ulGeneration, m_pFs->GetGeneration());
    EXPECT_FALSE(m_pFs->ResolvePath(&path));
}

TEST_F(FileSystemTest, DevicesListingShowsNameFlagsAndPrefixes)
{
    MemoryDevice dev("mem", 0x29, "mem:");
    LogCapture log;
    // With no output channel chosen nothing may be logged, although the return value is the same
    // as for a real listing.
    EXPECT_EQ(m_pFs->ListDevices(0), -1);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(m_pFs->ListDevices(Trov::LogConsole), -1);
    // The lines are joined into one text because the header check spans a line break. The column
    // spacing is part of the expectation, so a change of layout must be made here too.
    const std::string text = log.Text();
    EXPECT_NE(text.find(std::string(74, '-') + "\n        NAME           CS  SEPARATOR  SPECIALITY        MAPPING\n"),
              std::string::npos);
    EXPECT_NE(text.find("> mem                  No  None       RBO        (mem:)\n"), std::string::npos);
    EXPECT_NE(text.find("  CS        : Is the device Case Sensitive\n"), std::string::npos);
}

// The file stays open until both listings are captured, since only open files are shown. Both
// outputs end up in one text, in which the bare name and the full path are each looked for.
TEST_F(FileSystemTest, FilesListingShowsOpenFiles)
{
    MemoryDevice dev("mem", 0xFF, "mem:");
    dev.m_Files["dir\\f.bin"] = "12345";
    Trov::File* f = m_pFs->Open("mem:dir\\f.bin", Trov::FileModeRead);
    ASSERT_NE(f, nullptr);
    char buf[8];
    u32 n;
    Trov::FileSystem::Read(f, 5, buf, &n);
    LogCapture log;
    m_pFs->ListFiles(Trov::LogConsole, false);
    m_pFs->ListFiles(Trov::LogConsole, true);
    const std::string text = log.Text();
    EXPECT_NE(text.find("[ mem ]\n - R                 5           0  f.bin\n"), std::string::npos);
    EXPECT_NE(text.find("  mem:dir\\f.bin\n"), std::string::npos);
    EXPECT_NE(text.find("PARAMETERS: path   Will display full file path\n\n"), std::string::npos);
    m_pFs->Close(f);
}

TEST_F(FileSystemTest, CopyFileBetweenDevices)
{
    MemoryDevice src("src", 0xFF, "src:");
    MemoryDevice dst("dst", 0xFF, "dst:");
    // If the copy failed to create b, the lookup below would add an empty string, which cannot
    // equal these 10000 characters.
    src.m_Files["a"] = std::string(10000, 'q');
    EXPECT_TRUE(m_pFs->CopyFile("src:a", "dst:b"));
    EXPECT_EQ(dst.m_Files["b"], src.m_Files["a"]);
    EXPECT_FALSE(m_pFs->CopyFile("src:missing", "dst:c"));
    EXPECT_EQ(dst.GetOpenFile(0), nullptr);  // the destination that opened was closed
}

TEST(FileModeLettersTest, LettersInBitOrder)
{
    // Eight letters and the terminator. Letters follow the bits from lowest to highest: 0xA9 is
    // 0x01 + 0x08 + 0x20 + 0x80, which gives R, B, O, D.
    char text[9];
    EXPECT_STREQ(Trov::FileModeLetters(0xFF, text), "RWCBAOSD");
    EXPECT_STREQ(Trov::FileModeLetters(0xA9, text), "RBOD");
    EXPECT_STREQ(Trov::FileModeLetters(0x6D, text), "RCBOS");
    EXPECT_STREQ(Trov::FileModeLetters(0, text), "");
}

TEST(SystemErrorTest, WindowsErrorsMapToCodes)
{
    struct Case {
        u32 system;
        Trov::ErrorCode code;
    };
    // Several system numbers may share one code, as 4 and 1453 do. 6 and 145 have no entry and
    // fall back to Unknown, or to the second argument when the caller gives one, as the last check
    // shows.
    const Case cases[] = {{2, Trov::FileNotFound},    {3, Trov::PathNotFound},     {4, Trov::Overflow},
                          {1453, Trov::Overflow},     {5, Trov::AccessDenied},     {21, Trov::DeviceNotReady},
                          {32, Trov::SharingViolation}, {39, Trov::DeviceFull},    {80, Trov::AlreadyExist},
                          {183, Trov::AlreadyExist},  {6, Trov::Unknown},          {145, Trov::Unknown}};
    for (const Case& c : cases)
        EXPECT_EQ(Trov::ErrorCodeFromSystemError(c.system), c.code) << c.system;
    EXPECT_EQ(Trov::ErrorCodeFromSystemError(6, Trov::Unsupported), Trov::Unsupported);
}

// An errno value is first turned into a system error number and then into a code, so both steps
// are tested together. EIO has no code of its own and ends as Unknown.
TEST(SystemErrorTest, ErrnoMapsThroughTheOneTable)
{
    struct Case {
        int err;
        Trov::ErrorCode code;
    };
    const Case cases[] = {{ENOENT, Trov::FileNotFound}, {ENOTDIR, Trov::PathNotFound}, {EACCES, Trov::AccessDenied},
                          {EROFS, Trov::AccessDenied},  {EEXIST, Trov::AlreadyExist},  {ENOSPC, Trov::DeviceFull},
                          {EMFILE, Trov::Overflow},     {EBUSY, Trov::SharingViolation}, {EIO, Trov::Unknown}};
    for (const Case& c : cases)
        EXPECT_EQ(Trov::ErrorCodeFromSystemError(Trov::SystemErrorFromErrno(c.err)), c.code) << c.err;
}

}  // namespace
