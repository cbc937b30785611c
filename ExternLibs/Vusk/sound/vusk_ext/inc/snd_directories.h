#pragma once
// The data directories: a master directory set by the engine, partial
// directories, and in each a sub-directory named after the current language;
// the soft directory (where "VUSK.INI" lives); the resolution of a bare data
// file name to the first existing path; the project's table of contents.
#include "trov/core/trov_types.h"

class sndCString;

constexpr u32 SND_C_ulDirectorySize = 256;

void SND_fn_vSetMasterDirectory(const char* szPath);
bool SND_fn_bGetMasterDirectory(char* szBuffer, u32 ulSize);
void SND_fn_vAddPartialDirectory(const char* szPath);
// The first partial directory whose path equals this one, case ignored.
void SND_fn_vRemovePartialDirectory(const char* szPath);
void SND_fn_vPurgeAllDirectories();
// Partial directories plus one (the master).
u32 SND_fn_ulGetNumberOfPartialDirectory();
// Index 0: the first partial directory added.
bool SND_fn_bGetOnePartialDirectory(u32 ulIndex, char* szBuffer, u32 ulSize);

void SND_fn_vSetSoftDirectory(const char* szPath);
// Read without the sound lock.
const char* SND_fn_szGetSoftDirectory();

void SND_fn_vSetCurrentLangDirectory(const char* szName);
const sndCString& SND_fn_csGetCurrentLangDirectory();
// A change of language after the first reloads the localised data.
void SND_fn_vSetCurrentLanguage(const char* szName);

// The master or a partial directory, or either followed by the language and
// the separator (case ignored).
bool SND_fn_bIsDataDirectory(const char* szPath);
// The first existing candidate: each partial directory, then each with the
// language, then the master, then the master with the language. Nothing
// found: error 12 and the bare name.
void SND_fn_vResolveFileName(const char* szName, char* szBuffer, u32 ulSize);
// The master or a partial directory plus the name opens for reading.
bool SND_fn_bFileNameExist(const char* szName);
// The file by its own name, from the offset; true only when all bytes came.
bool SND_fn_bLoadDataInMem(void* pBuffer, u32 ulSize, const char* szName, u32 ulOffset);
// Empties the language and purges the directories (the sound engine's stop).
void SND_fn_vDesInitSndData();

// 0..255 for a name of at most 36 characters below 128; -1 for null or a
// character of 128 or above (error 12).
s32 SND_fn_lGenerateSndTocKey(const char* szName);

// The project's table of contents: 256 buckets of 44-byte records that are
// kept, never read.
constexpr u32 SND_C_ulSndTocBuckets = 256;
constexpr u32 SND_C_ulSndTocRecordSize = 44;
bool SND_fn_bInitSndToc();
// The table data: per bucket a u32 record count and its records. Nothing
// while the buckets are not usable; data shorter than its counts is reported
// (error 13) and copied up to the bucket that does not fit; an allocation
// failure stops the copy.
void SND_fn_vSetSndToc(const u8* pData, u32 ulSize);
void SND_fn_vFreeSndToc();
void SND_fn_vDesInitSndToc();
// The records of one bucket (null when empty).
const u8* SND_fn_pGetSndTocBucket(u32 ulBucket, u32* pulCount);

// The platform character that data file names end with: '0'.
u32 SND_fn_bGetPlatformChar(char* pcOut);
const char* SND_fn_szGetDataNamePrefix();
