/*
 * Finds and opens sound files inside two archives that are mounted as devices of the core file
 * system. A name is normalised and hashed with CRC-32, and the key is looked up in a table read at
 * mount time; an id option in the path gives the key directly. The archive object adds mounting,
 * path composition and a memory of the last name found, which a mutex guards. Mount must succeed
 * before files can be opened, and unmounting destroys the device. The sound engine reaches both
 * archives through function pointers installed at the end.
 */
#include "engine/sound/snd_archive.h"

#include "engine/foundation/eng_language.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_format.h"
#include "trov/core/trov_error.h"
#include "trov/core/trov_hashes.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/filesystem/trov_path.h"

#include <cstring>
#include <new>

// Names must take this form before they are hashed, since a different letter case or slash gives
// another key: Foo/Bar.WAV becomes foo\bar.wav.
void SND_fn_vNormalisePath(char* szPath)
{
    if (!szPath)
        return;
    for (char* p = szPath; *p; ++p) {
        const u8 c = Trov::ToLower(static_cast<u8>(*p));
        *p = c == '/' ? '\\' : static_cast<char>(c);
    }
}

// ---------------------------------------------------------------- keyed device

SND_cl_KeyedBigFileDevice::SND_cl_KeyedBigFileDevice(const char* szDisplayName) : BigFileDevice(szDisplayName) {}

SND_cl_KeyedBigFileDevice::~SND_cl_KeyedBigFileDevice()
{
    // The unmount comes first because Compare and GetKey read the key table, which is freed only
    // after it.
    Unmount();
    m_pAllocator->Free(m_pulKeys);
}

s32 SND_cl_KeyedBigFileDevice::CompareKeys(u32 ulA, u32 ulB)
{
    // Compared, not subtracted: 0x80000001 minus 1 is 0x80000000, which read as a signed number is
    // negative and would put the larger key first.
    return ulA > ulB ? 1 : ulA < ulB ? -1 : 0;
}

s32 SND_cl_KeyedBigFileDevice::CompareKeyAt(const u32* pulKey, u32 ulIndex) const
{
    return CompareKeys(*pulKey, GetKey(ulIndex));
}

u32 SND_cl_KeyedBigFileDevice::GetKey(u32 ulIndex) const
{
    return m_pulKeys && ulIndex < GetFileCount() ? m_pulKeys[ulIndex] : 0;
}

// A keyed device gives a name no key of its own (the sound device does); nothing compares this answer.
u32 SND_cl_KeyedBigFileDevice::KeyOfName(const char*) const
{
    return 0;
}

bool SND_cl_KeyedBigFileDevice::AfterOffsets()
{
    if (GetKeptWord() != SND_C_uwArchiveKeyWidth) {
        ReportError(Trov::Unsupported);
        return false;
    }
    m_pAllocator->Free(m_pulKeys);
    m_pulKeys = nullptr;
    // The base has checked that the archive can hold its tables: the count
    // is bounded by the archive's size.
    const u64 ullBytes = u64(GetFileCount()) * SND_C_uwArchiveKeyWidth;
    auto* pRaw = static_cast<u8*>(AllocateTable(ullBytes));
    if (!pRaw) {
        ReportError(Trov::OutOfMemory);
        return false;
    }
    m_pulKeys = reinterpret_cast<u32*>(pRaw);
    if (!ReadFromArchive(pRaw, static_cast<u32>(ullBytes)))
        return false;
    // Turned in place: step i reads its own four bytes before writing the same four. Bytes 78 56
    // 34 12 become 0x12345678 whatever the byte order of the machine.
    for (u32 i = 0; i < GetFileCount(); ++i)
        m_pulKeys[i] = Trov::ReadU32Le(pRaw + u64(i) * SND_C_uwArchiveKeyWidth);
    return true;
}

s32 SND_cl_KeyedBigFileDevice::Compare(const void* pKey, u32 ulIndex)
{
    return CompareKeyAt(static_cast<const u32*>(pKey), ulIndex);
}

bool SND_cl_KeyedBigFileDevice::Find(const char* szPath, u32* pulIndex)
{
    return FindFile(szPath, pulIndex);
}

// Tries three ways in a fixed order: the id option, the key of the remaining text, then a search
// for an empty stored name. Options are stepped over by taking what follows the closing character,
// and blanks before the name are not part of it. On failure the caller's index is left untouched.
bool SND_cl_KeyedBigFileDevice::FindFile(const char* szName, u32* pulIndex)
{
    if (!szName)
        szName = "";
    const char* szClose = std::strchr(szName, Trov::DeviceOptionSyntax::CloseChar);
    const char* szRest = szClose ? szClose + 1 : szName;
    while (*szRest == ' ' || *szRest == '\t')
        ++szRest;

    s32 lFound = -1;
    char szId[SND_C_ulArchiveIdOptionSize + 1];
    if (Trov::GetPathOption(szName, Trov::DeviceOptionSyntax::ForPathOptions(), "id", szId, sizeof szId)) {
        const u32 ulKey = Trov::ParseNumber(szId);
        lFound = BigFileDevice::FindFile(&ulKey);
    } else if (*szRest) {
        const u32 ulKey = KeyOfName(szRest);
        lFound = BigFileDevice::FindFile(&ulKey);
    } else if (HasNames()) {
        for (u32 i = 0; i < GetFileCount() && lFound < 0; ++i)
            if (std::strcmp(szRest, GetFileName(i)) == 0)
                lFound = static_cast<s32>(i);
    }
    if (lFound < 0) {
        ReportError(Trov::FileNotFound);
        return false;
    }
    *pulIndex = static_cast<u32>(lFound);
    return true;
}

// ---------------------------------------------------------------- sound device

SND_cl_SoundBigFileDevice::SND_cl_SoundBigFileDevice(const char* szPrefix) : SND_cl_KeyedBigFileDevice(szPrefix)
{
    // Names an archive keeps lead back to it.
    SetNamePrefix(szPrefix);
}

SND_cl_SoundBigFileDevice::~SND_cl_SoundBigFileDevice() = default;

namespace {

// The rest of a path after its prefix, normalised into the buffer.
void NormalisedCopy(const char* szPath, char (&szBuffer)[SND_C_ulArchivePathSize])
{
    Trov::StrCopy(sizeof szBuffer, szPath ? szPath : "", szBuffer, sizeof szBuffer);
    SND_fn_vNormalisePath(szBuffer);
}

}  // namespace

// The device prefix is cut off here, hence the 0 handed to the base as its length:
// sndbf:Foo/Bar.wav with a length of 6 is opened as foo\bar.wav.
Trov::File* SND_cl_SoundBigFileDevice::Open(const char* szPath, u32 ulPrefixLength, u32 ulMode)
{
    char szName[SND_C_ulArchivePathSize];
    NormalisedCopy(szPath + ulPrefixLength, szName);
    return BigFileDevice::Open(szName, 0, ulMode);
}

bool SND_cl_SoundBigFileDevice::GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pulMode)
{
    char szName[SND_C_ulArchivePathSize];
    NormalisedCopy(szPath + ulPrefixLength, szName);
    return BigFileDevice::GetFileMode(szName, 0, pulMode);
}

bool SND_cl_SoundBigFileDevice::Exist(Trov::Path* pPath)
{
    return pPath && HasName(pPath->GetTextPtr());
}

// Hashes the text as it stands. Callers must normalise first, as Open, GetFileMode and FindPath
// do, or a capital letter leads to another key.
u32 SND_cl_SoundBigFileDevice::KeyOfName(const char* szName) const
{
    return Trov::CrcString(szName);
}

bool SND_cl_SoundBigFileDevice::FindPath(const char* szPath, u32* pulIndex)
{
    char szName[SND_C_ulArchivePathSize];
    NormalisedCopy(szPath, szName);
    // A composed path starts with the device name, a bare one does not; both lead to the same key.
    const char* szColon = std::strchr(szName, ':');
    return FindFile(szColon ? szColon + 1 : szName, pulIndex);
}

bool SND_cl_SoundBigFileDevice::HasName(const char* szPath)
{
    u32 ulIndex = 0;
    return FindPath(szPath, &ulIndex);
}

// ---------------------------------------------------------------- archives

SND_cl_SoundArchive::SND_cl_SoundArchive(const char* szPrefix)
{
    Trov::StrCopy(sizeof m_szPrefix, szPrefix, m_szPrefix, sizeof m_szPrefix);
}

SND_cl_SoundArchive::~SND_cl_SoundArchive()
{
    Unmount();
}

bool SND_cl_SoundArchive::Mount(const char* szArchivePath)
{
    // A second mount with another path changes nothing; the archive must be unmounted first.
    if (m_ucMounted)
        return true;
    // With an empty master directory ComposePath strips nothing from a name.
    if (!SND_fn_bGetMasterDirectory(m_szMasterDirectory, sizeof m_szMasterDirectory))
        m_szMasterDirectory[0] = 0;
    {
        // A name remembered from an earlier archive may not exist in the new one.
        std::lock_guard<std::mutex> lock(m_oLastFoundLock);
        m_szLastFound[0] = 0;
    }
    Trov::StrCopy(sizeof m_szArchivePath, szArchivePath ? szArchivePath : "", m_szArchivePath,
                  sizeof m_szArchivePath);
    // A device left by a mount that failed still holds the prefix: a second
    // one would be refused by the file system.
    delete m_pDevice;
    m_pDevice = new (std::nothrow) SND_cl_SoundBigFileDevice(m_szPrefix);
    Trov::FileSystem* pFileSystem = Trov::GetFileSystem();
    Trov::File* pFile = m_pDevice && pFileSystem && m_szArchivePath[0]
                            ? pFileSystem->Open(m_szArchivePath, Trov::BigFileMode)
                            : nullptr;
    if (!pFile) {
        Trov::LogF(Trov::LogError, "SND: sound archive %s cannot be mounted: %s\n", m_szArchivePath,
                   m_pDevice ? "it cannot be opened" : "no memory for its device");
        m_ucMounted = 0;
        return false;
    }
    // The device answers false and leaves its reason as the last error.
    Trov::ReportError(Trov::Ok);
    // The last error was cleared just before, so the one named in the log belongs to this mount
    // and not to an earlier call.
    m_ucMounted = m_pDevice->Mount(pFile, true) ? 1 : 0;
    if (!m_ucMounted)
        Trov::LogF(Trov::LogError, "SND: sound archive %s cannot be mounted: %s\n", m_szArchivePath,
                   Trov::GetErrorName(Trov::GetLastError()));
    return m_ucMounted != 0;
}

void SND_cl_SoundArchive::Unmount()
{
    // The remembered name may stay: HasFile asks for a device before it looks at that name, and
    // Mount clears it.
    delete m_pDevice;
    m_pDevice = nullptr;
    m_ucMounted = 0;
}

Trov::File* SND_cl_SoundArchive::OpenFile(const char* szName)
{
    Trov::FileSystem* pFileSystem = Trov::GetFileSystem();
    if (!m_ucMounted || !pFileSystem)
        return nullptr;
    char szPath[SND_C_ulArchivePathSize];
    Trov::FormatArgs(szPath, sizeof szPath, "%s%s", m_szPrefix, szName ? szName : "");
    SND_fn_vNormalisePath(szPath);
    return pFileSystem->Open(szPath, Trov::BigFileMode);
}

void SND_cl_SoundArchive::CloseFile(Trov::File* pFile)
{
    if (Trov::FileSystem* pFileSystem = Trov::GetFileSystem(); pFile && pFileSystem)
        pFileSystem->Close(pFile);
}

// The lock covers the remembered name and the count but is let go during the device search, so
// threads do not wait here for each other's search, and the last to finish decides what is
// remembered. The text is compared as given: the same path in another letter case misses the
// shortcut and is still found by the device.
bool SND_cl_SoundArchive::HasFile(const char* szPath)
{
    if (!m_pDevice || !szPath)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_oLastFoundLock);
        if (m_szLastFound[0] && std::strcmp(szPath, m_szLastFound) == 0)
            return true;
        ++m_ulSearches;
    }
    const bool bFound = m_pDevice->HasName(szPath);
    std::lock_guard<std::mutex> lock(m_oLastFoundLock);
    if (bFound)
        Trov::StrCopy(sizeof m_szLastFound, szPath, m_szLastFound, sizeof m_szLastFound);
    else
        m_szLastFound[0] = 0;
    return bFound;
}

u32 SND_cl_SoundArchive::GetSearchCount() const
{
    std::lock_guard<std::mutex> lock(m_oLastFoundLock);
    return m_ulSearches;
}

// With a master directory of c:\snd\, the name C:\SND\foo.wav becomes sndbf:foo.wav, or
// sndbf:English\foo.wav when ucLocalised is 1 and the language is named English. Other values of
// ucLocalised add no folder. The result is not normalised here; the lookups do that.
void SND_cl_SoundArchive::ComposePath(char* szBuffer, u32 ulSize, const char* szName, u8 ucLocalised) const
{
    if (!szBuffer || ulSize == 0)
        return;
    const char* szRest = szName ? szName : "";
    const u32 ulMaster = static_cast<u32>(std::strlen(m_szMasterDirectory));
    if (ulMaster && Trov::StrNICmp(szRest, m_szMasterDirectory, ulMaster) == 0)
        szRest += ulMaster;
    if (ucLocalised == 1) {
        const u32 ulLanguage = SND_fn_stUpperHalfCalls().m_pfnGetLanguage();
        Trov::FormatArgs(szBuffer, ulSize, "%s%s\\%s", m_szPrefix, ENG_fn_szGetLanguageName(ulLanguage), szRest);
    } else {
        Trov::FormatArgs(szBuffer, ulSize, "%s%s", m_szPrefix, szRest);
    }
}

bool SND_cl_SoundArchive::FindFile(const char* szPath, u32* pulIndex)
{
    return m_pDevice && m_ucMounted && szPath && pulIndex && m_pDevice->FindPath(szPath, pulIndex);
}

Trov::BigFileDevice* SND_cl_SoundArchive::GetMountedDevice() const
{
    // The device can outlive a failed mount, so the flag decides and not the pointer.
    return m_ucMounted ? m_pDevice : nullptr;
}

SND_cl_SoundArchive* SND_fn_pGetBankDevice()
{
    static SND_cl_SoundArchive s_oBank("sndbf:");
    return &s_oBank;
}

SND_cl_SoundArchive* SND_fn_pGetStreamDevice()
{
    static SND_cl_SoundArchive s_oStream("strmbf:");
    return &s_oStream;
}

void SND_fn_vConnectArchives()
{
    // Starts from a copy of the current table and replaces seven entries; installing a fresh table
    // would drop those set by others.
    SND_st_UpperHalfCalls stCalls = SND_fn_stUpperHalfCalls();
    stCalls.m_pfnGetBankDevice = &SND_fn_pGetBankDevice;
    stCalls.m_pfnGetStreamDevice = &SND_fn_pGetStreamDevice;
    stCalls.m_pfnComposePath = [](SND_cl_SoundArchive* pArchive, char* szBuffer, u32 ulSize, const char* szName,
                                 u8 ucLocalised) { pArchive->ComposePath(szBuffer, ulSize, szName, ucLocalised); };
    stCalls.m_pfnHasFile = [](SND_cl_SoundArchive* pArchive, const char* szPath) { return pArchive->HasFile(szPath); };
    stCalls.m_pfnFindFile = [](SND_cl_SoundArchive* pArchive, const char* szPath, u32* pulIndex) {
        return pArchive->FindFile(szPath, pulIndex);
    };
    stCalls.m_pfnGetMountedArchive = [](SND_cl_SoundArchive* pArchive) { return pArchive->GetMountedDevice(); };
    stCalls.m_pfnGetArchiveFileName = [](SND_cl_SoundArchive* pArchive) { return pArchive->GetArchivePath(); };
    SND_fn_vSetUpperHalfCalls(&stCalls);
}
