#pragma once
// The disk save device: the engine's second, simpler save store. One file
// per named save in the folder "SavedGame/" under the current folder (fixed
// when the device is made), each holding the AI persistent variables and the
// world state of the current world. Script functions call it directly and
// synchronously on the main thread.
//
// File (little-endian): u32 L, the byte length of the UTF-16 name with its
// terminator; the name; u32 D = 0x85002; then D bytes: 16,384 bytes of
// persistent values, the first 4,096 bytes of the id table (ids 0 to 2047),
// the u16 next free offset, and 524,288 bytes of world state (a record set,
// then bytes the reader ignores).
//
// The file name is the save name cleaned as the saved games clean theirs
// (leading spaces skipped, \ / : * ? " < > | and control characters replaced
// by '-', non-ASCII kept as UTF-8; "." and ".." refused), then ".sav".
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

// Answers of the device: 0 done, the rest negative.
enum SAV_e_DiskStatus : s32 {
    SAV_C_lDiskDone = 0,
    SAV_C_lDiskWriteFailed = -29,  // the file cannot be made, written or deleted
    SAV_C_lDiskReadFailed = -30,   // the file cannot be opened, or its fields disagree with it
    SAV_C_lDiskNotListed = -32,    // the list was never made
    SAV_C_lDiskBadIndex = -48,
    SAV_C_lDiskNameExists = -67,
    SAV_C_lDiskBadName = -87,      // nothing of the name can be a file name
};

constexpr u32 SAV_C_ulDiskDataSize = 0x85002;
constexpr u32 SAV_C_ulDiskWorldOffset = 20482;
constexpr u32 SAV_C_ulDiskWorldSize = 524288;
// Longest save name kept, in UTF-16 characters with the terminator.
constexpr u32 SAV_C_ulDiskMaxName = 512;

class SAV_cl_DiskSaveDevice {
public:
    // The folder is the current folder followed by "SavedGame/". The
    // temporary files of saves that never finished are removed.
    SAV_cl_DiskSaveDevice();
    ~SAV_cl_DiskSaveDevice();
    SAV_cl_DiskSaveDevice(const SAV_cl_DiskSaveDevice&) = delete;
    SAV_cl_DiskSaveDevice& operator=(const SAV_cl_DiskSaveDevice&) = delete;

    // Appends the name of every "*.sav" file that opens and whose fields
    // agree with it (a refresh appends again); marks the list made. 0.
    s32 lEnumerate();
    s32 lRefresh() { return lEnumerate(); }
    void vRemoveUnfinishedSaves();
    void vFreeList();
    u32 ulGetCount() const { return m_stNames.m_ulCount; }
    // Null for an index outside the list.
    const char16_t* pszGetName(s32 lIndex) const;
    // New texts of the save file's last-write date and time, for the current
    // language (the caller frees them with Trov::Free); empty when the file
    // cannot be read, null for an index outside the list.
    char16_t* pszGetDateText(s32 lIndex) const;
    char16_t* pszGetTimeText(s32 lIndex) const;
    const char16_t* pszGetEmpty() const;
    // Index of the first equal name, -1 when none.
    s32 lFindByName(const char16_t* pwszName) const;
    bool bExists(const char16_t* pwszName) const { return lFindByName(pwszName) >= 0; }
    // Flag bit 0 restores the persistent variables, bit 1 applies the world
    // state to the current world. 0, -48 bad index, -30 unreadable file.
    s32 lLoad(s32 lIndex, s32 lUnused1, s32 lUnused2, u32 ulFlags);
    s32 lLoad2(s32 lIndex, s32 lUnused1, s32 lUnused2, u32 ulFlags) { return lLoad(lIndex, lUnused1, lUnused2, ulFlags); }
    // 0, -32 list not made, -67 the name (or its file) exists, -87 bad name,
    // -29 not written (the name is then not listed).
    s32 lSave(const char16_t* pwszName, s32 lUnused1, s32 lUnused2, s32 lUnused3);
    s32 lSave2(const char16_t* pwszName, s32 lUnused1, s32 lUnused2, s32 lUnused3)
    {
        return lSave(pwszName, lUnused1, lUnused2, lUnused3);
    }
    // Deletes the file, then the last name takes the deleted one's place.
    // 0, -48 bad index, -29 the file stays (and so does its name).
    s32 lDelete(s32 lIndex);
    s32 lDelete2(s32 lIndex) { return lDelete(lIndex); }
    // -32 when the list was never made.
    s32 lDeleteAll();
    char16_t* pszGetCurrentDateText() const;
    char16_t* pszGetCurrentTimeText() const;
    // The slots that answer fixed values, by slot number (24: 1; 26, 27 and
    // 28: 50000; 35: 4096; all others 0).
    static s32 lFixedAnswer(u32 ulSlot);
    // The save folder, ending in '/'.
    const char* szGetFolder() const { return m_szFolder; }

private:
    // The file of a name into szPath; false when the name cannot be one.
    bool bFileOf(const char16_t* pwszName, char* szPath, u32 ulSize) const;
    char16_t* pszFileTimeText(s32 lIndex, bool bDate) const;
    bool bAppendName(const char16_t* pwszName, u32 ulLength);

    char m_szFolder[1024];
    bool m_bListed = false;
    ENG_st_Array m_stNames;  // of owned char16_t*
};

SAV_cl_DiskSaveDevice* SAV_fn_poCreateDiskSaveDevice();
void SAV_fn_vDestroyDiskSaveDevice();
SAV_cl_DiskSaveDevice* SAV_fn_poGetDiskSaveDevice();
