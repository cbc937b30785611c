#pragma once
// The sound engine's two archives: "sound.big" on the device "sndbf:" (banks,
// project objects, bank lists, localised data in per-language folders) and
// "stream.big" on "strmbf:" (streamed sounds). Each is a core big file whose
// files are found by a 32-bit key, the CRC-32 of their normalised path, in a
// key table sorted in ascending unsigned order that the device reads when it
// mounts the archive. The sound start mounts both archives and the sound
// stop unmounts them; files opened through an archive are closed before.
//
// The key table sits between the size table and the storage bytes: one u32
// key per file, little-endian, in the archive's file order. The header's
// word at offset 20 is the key width and must be 4.
#include "trov/core/trov_types.h"
#include "trov/filesystem/trov_bigfile_device.h"

#include <mutex>

namespace Trov {
class File;
class Path;
}  // namespace Trov

constexpr u32 SND_C_ulArchivePathSize = 260;
constexpr u32 SND_C_ulArchivePrefixSize = 32;
constexpr u16 SND_C_uwArchiveKeyWidth = 4;
// The value of the "id" path option is at most this long.
constexpr u32 SND_C_ulArchiveIdOptionSize = 16;

// Every character through the core library's lower-case table (A to Z and
// the Latin-1 capitals but 0xD0 and 0xD7), then '/' to '\', in place.
void SND_fn_vNormalisePath(char* szPath);

// A big-file device whose files are named by 32-bit keys.
class SND_cl_KeyedBigFileDevice : public Trov::BigFileDevice {
public:
    explicit SND_cl_KeyedBigFileDevice(const char* szDisplayName);
    ~SND_cl_KeyedBigFileDevice() override;

    // Unsigned: 1 when a > b, -1 when a < b, 0 when equal.
    static s32 CompareKeys(u32 ulA, u32 ulB);
    // The key against the key of file ulIndex.
    s32 CompareKeyAt(const u32* pulKey, u32 ulIndex) const;

    // The file a name (after the device prefix) names: "<id=N>" finds the
    // file of key N (decimal, or hexadecimal with "0x") whatever follows;
    // else a name finds the file of its key (KeyOfName); an empty name finds
    // the first file whose stored name is empty. Not found: FileNotFound to
    // the core error hook and false.
    bool FindFile(const char* szName, u32* pulIndex);
    using Trov::BigFileDevice::FindFile;

    // The key of a name; no name has one here.
    virtual u32 KeyOfName(const char* szName) const;
    // 0 outside the table.
    u32 GetKey(u32 ulIndex) const;

protected:
    // Reads the key table; a key width other than 4 is Unsupported.
    bool AfterOffsets() override;
    s32 Compare(const void* pKey, u32 ulIndex) override;
    bool Find(const char* szPath, u32* pulIndex) override;

private:
    u32* m_pulKeys = nullptr;
};

// The device an archive mounts: names are normalised before they are looked
// for, and a name's key is the CRC-32 of its normalised text.
class SND_cl_SoundBigFileDevice : public SND_cl_KeyedBigFileDevice {
public:
    // Registers under the prefix ("sndbf:").
    explicit SND_cl_SoundBigFileDevice(const char* szPrefix);
    ~SND_cl_SoundBigFileDevice() override;

    Trov::File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;
    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pulMode) override;
    bool Exist(Trov::Path* pPath) override;
    u32 KeyOfName(const char* szName) const override;

    // A copy of the path normalised, past its first ':' when it has one,
    // looked for with FindFile.
    bool FindPath(const char* szPath, u32* pulIndex);
    bool HasName(const char* szPath);
};

// One of the engine's two archives.
class SND_cl_SoundArchive {
public:
    explicit SND_cl_SoundArchive(const char* szPrefix);
    ~SND_cl_SoundArchive();
    SND_cl_SoundArchive(const SND_cl_SoundArchive&) = delete;
    SND_cl_SoundArchive& operator=(const SND_cl_SoundArchive&) = delete;

    // Already mounted: true. Else takes the sound engine's master directory,
    // makes the device and mounts the file at the path through the core file
    // system; answers whether the archive is mounted.
    bool Mount(const char* szArchivePath);
    // Destroys the device (its files must be closed before).
    void Unmount();
    // The prefix and the name, normalised, opened for reading; null when
    // not mounted or not found.
    Trov::File* OpenFile(const char* szName);
    void CloseFile(Trov::File* pFile);
    bool IsMounted() const { return m_ucMounted != 0; }
    // Whether a composed path names a file; a path equal to the last one
    // found answers at once.
    bool HasFile(const char* szPath);
    // The prefix, with localised the current language's folder, and the name
    // without the master directory (compared without case); at most ulSize.
    void ComposePath(char* szBuffer, u32 ulSize, const char* szName, u8 ucLocalised) const;

    // The device's file of a composed path, as HasFile looks for it.
    bool FindFile(const char* szPath, u32* pulIndex);
    // The mounted device (its per-file positions and sizes); null when none.
    Trov::BigFileDevice* GetMountedDevice() const;
    const char* GetArchivePath() const { return m_szArchivePath; }
    const char* GetPrefix() const { return m_szPrefix; }
    // How many times the device was searched for HasFile.
    u32 GetSearchCount() const;

private:
    char m_szPrefix[SND_C_ulArchivePrefixSize] = {};
    char m_szMasterDirectory[SND_C_ulArchivePathSize] = {};
    SND_cl_SoundBigFileDevice* m_pDevice = nullptr;
    u8 m_ucMounted = 0;
    // The last found name and the search count are shared by the main
    // thread, the file hooks and the load thread.
    mutable std::mutex m_oLastFoundLock;
    char m_szLastFound[SND_C_ulArchivePathSize] = {};
    char m_szArchivePath[SND_C_ulArchivePathSize] = {};
    u32 m_ulSearches = 0;
};

// The bank archive ("sndbf:") and the stream archive ("strmbf:"), made on
// first use and destroyed at program exit.
SND_cl_SoundArchive* SND_fn_pGetBankDevice();
SND_cl_SoundArchive* SND_fn_pGetStreamDevice();

// Puts the two archives into the sound engine's table of upper-half calls
// (the entries installed before stay), through which its file and stream
// hooks reach them.
void SND_fn_vConnectArchives();
