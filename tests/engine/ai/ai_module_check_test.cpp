// The AI module's check before it is mapped, and the private copy the game
// maps: damaged modules that still pass the ELF header check, an unsealed
// module, and a module replaced on disk while the game runs.
#include "engine/ai/ai_module_check.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ai/ai_module.h"
#include "tests/engine/ai/ai_module_fixture.h"
#include "tools/lib/ai_translate.h"
#include "trov/core/trov_log.h"

namespace kova_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// Where the loader's tables lie in a built module: found through the program
// headers and the dynamic section, as the loader finds them.
struct Tables {
    Bytes bytes;
    Elf64_Ehdr* Header() { return reinterpret_cast<Elf64_Ehdr*>(bytes.data()); }
    Elf64_Phdr* Program(u32 i) { return reinterpret_cast<Elf64_Phdr*>(&bytes[Header()->e_phoff + i * sizeof(Elf64_Phdr)]); }
    Elf64_Phdr* Dynamic()
    {
        for (u32 i = 0; i < Header()->e_phnum; ++i)
            if (Program(i)->p_type == PT_DYNAMIC)
                return Program(i);
        return nullptr;
    }
    u64 Offset(u64 vaddr)
    {
        for (u32 i = 0; i < Header()->e_phnum; ++i) {
            const Elf64_Phdr* p = Program(i);
            if (p->p_type == PT_LOAD && vaddr >= p->p_vaddr && vaddr < p->p_vaddr + p->p_filesz)
                return vaddr - p->p_vaddr + p->p_offset;
        }
        return 0;
    }
    Elf64_Dyn* Entry(s64 tag)
    {
        auto* d = reinterpret_cast<Elf64_Dyn*>(&bytes[Dynamic()->p_offset]);
        for (; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == tag)
                return d;
        return nullptr;
    }
    Elf64_Sym* Symbol(const char* name)
    {
        const u64 symtab = Offset(Entry(DT_SYMTAB)->d_un.d_ptr);
        const u64 strtab = Offset(Entry(DT_STRTAB)->d_un.d_ptr);
        // The symbol table ends where the string table starts in our builds.
        for (u64 at = symtab + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= strtab; at += sizeof(Elf64_Sym)) {
            auto* s = reinterpret_cast<Elf64_Sym*>(&bytes[at]);
            if (std::strcmp(reinterpret_cast<const char*>(&bytes[strtab + s->st_name]), name) == 0)
                return s;
        }
        return nullptr;
    }
    u32* GnuHash() { return reinterpret_cast<u32*>(&bytes[Offset(Entry(DT_GNU_HASH)->d_un.d_ptr)]); }
};

std::vector<std::string>& Lines()
{
    static std::vector<std::string> s;
    return s;
}
void OnLine(u32, const char* text)
{
    Lines().emplace_back(text);
}

class AiModuleCheck : public AiModuleTest {
protected:
    void SetUp() override
    {
        AiModuleTest::SetUp();
        Lines().clear();
        ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnLine)));
    }
    void TearDown() override
    {
        Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnLine));
        AiModuleTest::TearDown();
    }
    size_t Said(const std::string& a, const std::string& b = "")
    {
        size_t n = 0;
        for (const std::string& line : Lines())
            n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
        return n;
    }
};

// One field of the loader's tables damaged in a sealed module, the seal left
// as it was: the ELF header still reads well, and the loader would follow
// the damage (six of these crashed the game before the seal was checked).
TEST_F(AiModuleCheck, EveryDamageToTheLoadersTablesIsRefusedWithItsReasonAndTheGameRunsInterpreted)
{
    const struct {
        const char* name;
        std::function<void(Tables&)> damage;
    } cases[] = {
        {"boot entry address, one byte flipped", [](Tables& t) { t.Symbol(AI_C_szBootEntry)->st_value ^= 0x40; }},
        {"boot entry address far outside the module", [](Tables& t) { t.Symbol(AI_C_szBootEntry)->st_value += u64(1) << 40; }},
        {"boot entry name moved", [](Tables& t) { t.Symbol(AI_C_szBootEntry)->st_name += 0x100000; }},
        {"boot entry section made undefined", [](Tables& t) { t.Symbol(AI_C_szBootEntry)->st_shndx = SHN_UNDEF; }},
        {"DT_SYMTAB moved", [](Tables& t) { t.Entry(DT_SYMTAB)->d_un.d_ptr += 0x10000000; }},
        {"DT_STRTAB moved", [](Tables& t) { t.Entry(DT_STRTAB)->d_un.d_ptr += 0x10000000; }},
        {"DT_STRSZ huge", [](Tables& t) { t.Entry(DT_STRSZ)->d_un.d_val = ~u64(0) >> 4; }},
        {"DT_GNU_HASH moved", [](Tables& t) { t.Entry(DT_GNU_HASH)->d_un.d_ptr += 0x10000000; }},
        {"hash bucket count huge", [](Tables& t) { t.GnuHash()[0] = 0x7FFFFFFF; }},
        {"dynamic segment moved", [](Tables& t) { t.Dynamic()->p_vaddr += 0x10000000; }},
    };
    const Bytes sealed = ReadFile(KOVA_AI_RECORDING_MODULE);
    ASSERT_GT(sealed.size(), AI_C_ulModuleSealSize);
    ASSERT_EQ(std::memcmp(&sealed[sealed.size() - AI_C_ulModuleSealSize], AI_C_szModuleSealMagic, 8), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tables t{sealed};
        ASSERT_NE(t.Dynamic(), nullptr);
        ASSERT_NE(t.Symbol(AI_C_szBootEntry), nullptr);
        c.damage(t);
        ASSERT_NE(t.bytes, sealed);
        WriteFile(m_Folder + "AI_PC_F.DLL", t.bytes);
        Lines().clear();
        EXPECT_EQ(SearchAndBoot(), -1);
        EXPECT_EQ(AI_g_ucCompiledMode, 0);
        EXPECT_FALSE(AI_fn_bModuleBooted());
        EXPECT_EQ(AI_fn_ucModuleLetter(), 0);
        EXPECT_TRUE(Events().empty());
        EXPECT_FALSE(ModuleMapped());
        EXPECT_EQ(Said("AI_PC_F.DLL does not load", "does not match its seal"), 1u);
        EXPECT_EQ(Said("AI code runs interpreted"), 1u);
    }
    // The same file as built boots.
    WriteFile(m_Folder + "AI_PC_F.DLL", sealed);
    EXPECT_EQ(SearchAndBoot(), 0);
    EXPECT_TRUE(AI_fn_bModuleBooted());
}

TEST_F(AiModuleCheck, AModuleWithoutItsSealOrCutShortIsRefused)
{
    Bytes sealed = ReadFile(KOVA_AI_RECORDING_MODULE);
    const Bytes unsealed(sealed.begin(), sealed.end() - AI_C_ulModuleSealSize);
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"unsealed", unsealed, "no seal at its end"},
        {"cut to 100 bytes", Bytes(sealed.begin(), sealed.begin() + 100), "no seal at its end"},
        {"cut to 10 bytes", Bytes(sealed.begin(), sealed.begin() + 10), "no seal: 10 bytes"},
        {"empty", Bytes{}, "no seal: 0 bytes"},
        {"a byte more after the seal", [&] { Bytes b = sealed; b.push_back(0); return b; }(), "no seal at its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_Folder + "AI_PC_F.DLL", c.bytes);
        Lines().clear();
        EXPECT_EQ(SearchAndBoot(), -1);
        EXPECT_EQ(AI_g_ucCompiledMode, 0);
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(Said("AI_PC_F.DLL does not load", c.reason), 1u);
    }
    // Sealing it again (as the build does) makes it whole.
    WriteFile(m_Folder + "AI_PC_F.DLL", KovaTools::SealAiModule(unsealed));
    EXPECT_EQ(SearchAndBoot(), 0);
    EXPECT_TRUE(AI_fn_bModuleBooted());
}

// Sealing twice changes nothing: the seal it ends with is replaced.
TEST(AiModuleSeal, SealingASealedModuleKeepsItsBytes)
{
    const Bytes sealed = ReadFile(KOVA_AI_RECORDING_MODULE);
    EXPECT_EQ(KovaTools::SealAiModule(sealed), sealed);
}

// Copying a rebuilt module over the installed one truncates the file the
// game has loaded: the game runs its private copy, untouched.
TEST_F(AiModuleCheck, AModuleReplacedOnDiskWhileTheGameRunsDoesNotDisturbIt)
{
    Put("AI_PC_F.DLL");
    ASSERT_EQ(SearchAndBoot(), 0);
    ASSERT_TRUE(AI_fn_bModuleBooted());
    EXPECT_TRUE(ModuleMapped());
    // As cp does: truncated, then written anew (here: something else).
    WriteFile(m_Folder + "AI_PC_F.DLL", Bytes(100, 0xCC));
    std::filesystem::resize_file(m_Folder + "AI_PC_F.DLL", 0);
    AI_fn_vRunModuleFrame();
    AI_fn_vReinitAI(1);
    AI_fn_vRunModuleFrame();
    EXPECT_EQ(EventsOf(AI_C_ulEventBoot).size(), 2u);
    EXPECT_EQ(EventsOf(AI_C_ulEventFrame).size(), 2u);
    EXPECT_TRUE(AI_fn_bModuleBooted());
    AI_fn_vFreeAIDll();
    EXPECT_FALSE(ModuleMapped());
}

// A module that is there but cannot be read is said, not taken for absent.
TEST_F(AiModuleCheck, AnUnreadableModuleIsSaidAndPassedOver)
{
    // A link to itself cannot be opened, by root either.
    std::filesystem::create_symlink("AI_PC_F.DLL", m_Folder + "AI_PC_F.DLL");
    Put("AI_PC_D.DLL");
    char szPath[AI_C_ulModulePathSize];
    EXPECT_EQ(AI_fn_lFindAIDll(szPath), AI_C_lModuleD);
    EXPECT_EQ(Said("AI_PC_F.DLL cannot be read", "Too many levels of symbolic links"), 1u);
    EXPECT_EQ(SearchAndBoot(), 0);
    EXPECT_EQ(AI_fn_ucModuleLetter(), 'd');
}


// What stands in the module's place and is no file (a folder, a named pipe
// no process writes to) is refused at once with what it is, and the search
// goes on to the next module.
TEST_F(AiModuleCheck, WhatIsNoFileInTheModulesPlaceIsRefusedAtOnceWithWhatItIs)
{
    struct Case {
        const char* m_szKind;
        std::function<void(const std::string&)> m_fnMake;
    };
    const Case aCases[] = {
        {"a folder", [](const std::string& s) { std::filesystem::create_directory(s); }},
        {"a named pipe", [](const std::string& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0600), 0); }},
    };
    Put("AI_PC_D.DLL");
    for (const Case& c : aCases) {
        const std::string path = m_Folder + "AI_PC_F.DLL";
        c.m_fnMake(path);
        char szPath[AI_C_ulModulePathSize];
        // A blocking open of the pipe would hold the search here for ever.
        EXPECT_EQ(AI_fn_lFindAIDll(szPath), AI_C_lModuleD) << c.m_szKind;
        EXPECT_EQ(Said("AI_PC_F.DLL\" is " + std::string(c.m_szKind), "not a file: refused"), 1u) << c.m_szKind;
        AI_st_ModuleImage stImage;
        char szReason[128] = {};
        EXPECT_FALSE(AI_fn_bReadModule(path.c_str(), &stImage, szReason, sizeof szReason));
        EXPECT_EQ(std::string(szReason), "it is " + std::string(c.m_szKind) + ", not a file");
        std::filesystem::remove(path);
    }
}

}  // namespace
}  // namespace kova_test
