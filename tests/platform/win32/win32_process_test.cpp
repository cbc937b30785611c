/*
 * Tests the process side of the Win32 layer: module and folder paths, named mutexes, loading of
 * libraries, and the small part of COM for the game explorer. The four fixture names stand for the
 * same class, whose m_oHome folder holds the files the tests write. Many calls report through both
 * a result and GetLastError, so the error is read straight after the call it belongs to. The
 * largest test builds damaged copies of a real shared object and checks that LoadLibrary refuses
 * each for the right reason.
 */
#include "platform/win32/win32_com.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_process.h"
#include "win32_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using W32_Folders = W32_cl_Home;
using W32_Mutex = W32_cl_Home;
using W32_Libraries = W32_cl_Home;
using W32_Com = W32_cl_Home;

TEST_F(W32_Folders, ModuleFileNameIsTheExecutable)
{
    char path[4096];
    // A null module means the running program. The length returned leaves out the terminator.
    const DWORD length = GetModuleFileName(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(path));
    EXPECT_EQ(std::string(path).substr(std::string(path).rfind('/') + 1), "platform_win32_tests");

    WCHAR wide[4096];
    // The size here counts characters, not bytes.
    ASSERT_EQ(GetModuleFileNameW(nullptr, wide, 4096), length);
    // Each path byte becomes one wide character. The cast through unsigned char keeps bytes from
    // 0x80 up from being sign-extended.
    for (DWORD i = 0; i < length; ++i)
        EXPECT_EQ(wide[i], static_cast<WCHAR>(static_cast<unsigned char>(path[i])));
}

TEST_F(W32_Folders, ModuleFileNameCutToTheBufferReportsIt)
{
    char path[8];
    // Cleared first so the error read below must come from this call.
    SetLastError(0);
    // For a buffer of 8 the result is 8, yet the text is 7 characters and a terminator. A result
    // equal to the buffer size therefore means the path was cut.
    EXPECT_EQ(GetModuleFileName(nullptr, path, sizeof path), sizeof path);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::strlen(path), sizeof path - 1);
}

TEST_F(W32_Folders, CurrentFolderRoundTrip)
{
    char before[4096];
    // Kept for the last step: the current folder belongs to the whole process, and later tests
    // would otherwise start in this one's home.
    ASSERT_GT(GetCurrentDirectory(sizeof before, before), 0u);
    ASSERT_TRUE(SetCurrentDirectory(m_oHome.c_str()));
    char now[4096];
    const DWORD length = GetCurrentDirectory(sizeof now, now);
    EXPECT_EQ(std::string(now), m_oHome);
    // Too small: the size needed, terminator included.
    char tiny[4];
    // On success the result leaves the terminator out; when the buffer is too small it counts it,
    // so a caller can allocate exactly that many bytes.
    EXPECT_EQ(GetCurrentDirectory(sizeof tiny, tiny), length + 1);
    EXPECT_FALSE(SetCurrentDirectory((m_oHome + "/missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(SetCurrentDirectory(before));
}

TEST_F(W32_Folders, WritableFoldersLieUnderKovaHome)
{
    char runtime[512];
    char config[512];
    ASSERT_TRUE(W32_fn_bGetFolder(W32_eFolder_Runtime, runtime, sizeof runtime));
    ASSERT_TRUE(W32_fn_bGetFolder(W32_eFolder_Config, config, sizeof config));
    EXPECT_EQ(std::string(runtime), m_oHome + "/run");
    EXPECT_EQ(std::string(config), m_oHome + "/config");
    struct stat st;
    // The folder has to exist once its path has been given out, so callers need not create it.
    EXPECT_EQ(stat(runtime, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    char tiny[4];
    // A path that does not fit is refused, not cut: a shortened path would name another folder.
    EXPECT_FALSE(W32_fn_bGetFolder(W32_eFolder_Runtime, tiny, sizeof tiny));
}

TEST_F(W32_Mutex, SecondHandleOnANameFindsItExisting)
{
    HANDLE first = CreateMutex(nullptr, FALSE, "Local\\Kova Test");
    ASSERT_NE(first, nullptr);
    // Creation sets the error on success too. It is the only thing that tells a new mutex from an
    // existing one, since both give a valid handle.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The namespace prefix names the same mutex.
    HANDLE second = CreateMutex(nullptr, FALSE, "Kova Test");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    HANDLE other = CreateMutex(nullptr, FALSE, "Local\\Another");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The name lives as long as a handle to it is open, so both handles have to be closed before
    // it can be made anew.
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(other));

    // Once the first handle is gone the name is free again.
    HANDLE again = CreateMutex(nullptr, FALSE, "Local\\Kova Test");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(W32_Mutex, AnotherProcessSeesItExisting)
{
    HANDLE mine = CreateMutex(nullptr, FALSE, "Local\\Kova Test");
    ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
    // The parent keeps its handle open across the fork, so the name is in use when the child asks
    // for it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh open in the child, as a second program would make.
        HANDLE theirs = CreateMutex(nullptr, FALSE, "Local\\Kova Test");
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent. The exit status is the only way the result gets back.
        _exit(theirs && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseHandle(mine);
}

TEST_F(W32_Mutex, DeadHandlesAreRefused)
{
    HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    // A closed handle must be recognised as dead, and so must a number that was never a handle.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x12345))));
}

TEST_F(W32_Libraries, CommonControlsProvideTaskDialog)
{
    HMODULE module = LoadLibrary("COMCTL32.DLL");
    ASSERT_NE(module, nullptr);
    // The module is found by name whatever the case, and it is the same handle LoadLibrary gave.
    EXPECT_EQ(GetModuleHandle("comctl32.dll"), module);
    // The address is that of the program's own TaskDialog; an export not provided, such as
    // TaskDialogIndirect, gives null and an error.
    EXPECT_EQ(reinterpret_cast<PFN_TaskDialog>(GetProcAddress(module, "TaskDialog")), &TaskDialog);
    EXPECT_EQ(GetProcAddress(module, "TaskDialogIndirect"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(W32_Libraries, OtherNamesGoToTheDynamicLoader)
{
    EXPECT_EQ(LoadLibrary("no_such_module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    HMODULE math = LoadLibrary("libm.so.6");
    ASSERT_NE(math, nullptr);
    using Cos = double (*)(double);
    const auto cosine = reinterpret_cast<Cos>(GetProcAddress(math, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // Standard-call decorations name the plain export; anything else after
    // an "@" does not.
    EXPECT_EQ(reinterpret_cast<Cos>(GetProcAddress(math, "cos@8")), cosine);
    // The first three have no digits, a letter after them, or a second "@". The last is well
    // formed, but the plain name "nosuch" does not exist.
    for (const char* name : {"cos@", "cos@8x", "cos@@8", "nosuch@4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetProcAddress(math, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    char path[64] = {};
    // The module is reported under the name it was loaded by, nine characters without a folder.
    EXPECT_EQ(GetModuleFileNameA(math, path, sizeof path), 9u);
    EXPECT_STREQ(path, "libm.so.6");
    EXPECT_TRUE(FreeLibrary(math));
    // The handle was given back by the line before, so a second release is refused.
    EXPECT_FALSE(FreeLibrary(math));
}

TEST_F(W32_Com, GameExplorerGrantsAccess)
{
    IGameExplorer* explorer = nullptr;
    // Without COM started on the thread nothing can be created.
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER, IID_IGameExplorer,
                                        reinterpret_cast<void**>(&explorer))));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // A repeated start on the same thread gives S_FALSE but still counts, so CoUninitialize is
    // called twice at the end.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER, IID_IGameExplorer,
                               reinterpret_cast<void**>(&explorer)),
              S_OK);
    // The string belongs to the caller and is freed below; its length of 14 leaves out the
    // terminator.
    BSTR path = SysAllocString(u"/opt/kova/kova");
    EXPECT_EQ(SysStringLen(path), 14u);
    BOOL access = FALSE;
    EXPECT_EQ(explorer->VerifyAccess(path, &access), S_OK);
    EXPECT_TRUE(access);
    // Zero says this was the last reference, so explorer must not be used after this.
    EXPECT_EQ(explorer->Release(), 0u);
    SysFreeString(path);

    const CLSID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* object = nullptr;
    // An unknown class fails with its own code, and the out pointer stays null.
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CoUninitialize();
    CoUninitialize();
}

TEST_F(W32_Com, NullTextsMakeNoString)
{
    // Null goes through all three calls without a crash: no string, length 0, nothing to free.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

// A module cut short, or whose headers name bytes it does not have, is
// refused before it is mapped (mapping it would fault at the first touch of
// the missing pages) and the reason is kept for the caller's message; the
// same file whole loads.
TEST_F(W32_Libraries, AModuleIsCheckedAgainstItsHeadersBeforeItIsMapped)
{
    // A real shared object of this machine: the one the maths come from.
    Dl_info info{};
    // cos is overloaded in C++, so the cast picks the double version. dladdr then names the file
    // that function was mapped from.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::ifstream in(info.dli_fname, std::ios::binary);
    const std::vector<char> whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(whole.size(), 20000u);
    Elf64_Ehdr header;
    std::memcpy(&header, whole.data(), sizeof header);
    // Past its last segment a file holds only what the loader never maps.
    size_t segmentsEnd = 0;
    for (u32 i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, whole.data() + header.e_phoff + i * sizeof ph, sizeof ph);
        // The end is the offset plus the bytes held in the file, not the size in memory, which can
        // be larger. The largest end counts, because the segments need not be in order.
        segmentsEnd = std::max<size_t>(segmentsEnd, ph.p_offset + ph.p_filesz);
    }
    // Makes sure that the copy cut at 10000 bytes really loses part of a segment.
    ASSERT_GT(segmentsEnd, 10000u);

    struct Case {
        const char* name;
        size_t size;                                   // bytes kept of the file
        // Receives the copy's bytes to change and the header of the undamaged file to find its way
        // by. Null leaves the copy as it was cut.
        void (*damage)(std::vector<char>&, const Elf64_Ehdr&);  // then changed
        const char* reason;                            // empty: it loads
    };
    // The cuts one byte before and exactly at the end of the last segment mark the border between
    // refused and loaded. What follows that border can go without harm.
    const Case cases[] = {
        {"whole", whole.size(), nullptr, ""},
        {"empty", 0, nullptr, "shorter than its ELF header"},
        {"header only", sizeof(Elf64_Ehdr), nullptr, "program headers past the end"},
        {"cut at 10000 bytes", 10000, nullptr, "past the end of the file"},
        {"one byte short of its last segment", segmentsEnd - 1, nullptr, "past the end of the file"},
        {"cut after its last segment", segmentsEnd, nullptr, ""},
        {"no magic", whole.size(), [](std::vector<char>& b, const Elf64_Ehdr&) { b[1] = 'X'; }, "no ELF header"},
        {"32-bit class", whole.size(), [](std::vector<char>& b, const Elf64_Ehdr&) { b[EI_CLASS] = ELFCLASS32; },
         "not a 64-bit"},
        {"table offset huge", whole.size(),
         [](std::vector<char>& b, const Elf64_Ehdr&) {
             // This is 2^64 - 9. Adding even one 56-byte program header wraps round to 47, which
             // would look like a valid end, so a plain sum is not enough to refuse it.
             reinterpret_cast<Elf64_Ehdr*>(b.data())->e_phoff = ~Elf64_Off(0) - 8;
         },
         "program headers past the end"},
        {"segment offset wraps", whole.size(),
         [](std::vector<char>& b, const Elf64_Ehdr& h) {
             auto* p = reinterpret_cast<Elf64_Phdr*>(b.data() + h.e_phoff);
             p->p_offset = 16;
             // Offset 16 plus 2^64 - 9 wraps to 7, well inside the file; the segment must be
             // refused all the same.
             p->p_filesz = ~Elf64_Xword(0) - 8;
         },
         "past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<long>(std::min(c.size, whole.size())));
        if (c.damage)
            c.damage(bytes, header);
        // Each case under its own name: the loader keeps what it mapped once.
        const std::string path = m_oHome + "/module_" + std::to_string(&c - cases) + ".so";
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before LoadLibrary opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        SetLastError(0);
        HMODULE module = LoadLibrary(path.c_str());
        if (!*c.reason) {
            ASSERT_NE(module, nullptr) << W32_fn_szLibraryErrorText();
            EXPECT_TRUE(FreeLibrary(module));
            continue;
        }
        EXPECT_EQ(module, nullptr);
        // The file exists but is damaged, which is a different error from the ERROR_MOD_NOT_FOUND
        // of a missing module.
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
        // Copied into a string before the checks; the text has to name both the reason and the
        // file.
        const std::string text = W32_fn_szLibraryErrorText();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
    }
    // A folder where a module was looked for is left to the loader's own
    // refusal, as before.
    EXPECT_EQ(LoadLibrary(m_oHome.c_str()), nullptr);
}
