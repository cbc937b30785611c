#pragma once
// The sound engine's own upper half for a test's lifetime: its call table
// (SND_fn_vConnectUpperHalf), its object table, its project settings and its
// options file "VUSK.INI" in a temporary soft directory. One at a time; its
// end destroys the object table and frees the settings, so that the next
// test starts from an empty upper half.
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_types.h"

#include <string>
#include <vector>

namespace snd_fake {

class UpperHalfScope {
public:
    UpperHalfScope();
    ~UpperHalfScope();
    UpperHalfScope(const UpperHalfScope&) = delete;
    UpperHalfScope& operator=(const UpperHalfScope&) = delete;

    const std::string& SoftDirectory() const { return m_SoftFolder.Path(); }

    // An object the test keeps, entered in the object table through the
    // table's own registration (not owned: the table never frees it); its
    // entry holds one reference.
    static u32 AddObject(void* pObject);
    // Lets one reference of an entry go; the last one frees the entry.
    static void Release(u32 ulEntry);
    // 24-bit count; 0 for a freed or unknown entry.
    static u32 ReferenceCount(u32 ulEntry);
    static bool IsEntryLive(u32 ulEntry);

    // The project's settings stored as a project's start stores them from
    // its description (the mixer need not run for these).
    static void SetOcclusionMaterials(const std::vector<SND_st_OcclusionMaterial>& materials);
    static void SetOcclusionSettings(const SND_st_OcclusionSettings& stSettings);
    static void SetReverbPresets(const std::vector<SND_st_ReverbPreset>& presets);
    static void SetStreamCount(s32 lValue);

private:
    TemporaryFolder m_SoftFolder;
};

}  // namespace snd_fake
