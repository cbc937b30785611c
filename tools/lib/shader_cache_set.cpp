/*
 * Feeds shader requests through a temporary writable cache that stands in for the engine's active
 * one, then puts the engine's back. Each request borrows its strings and defines from the caller's
 * list while it runs. Copies under suffixed names are made only once the temporary cache is
 * deleted.
 */
#include "tools/lib/shader_cache_set.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"

#include <algorithm>
#include <filesystem>

namespace KovaTools {

// The match is exact and case-sensitive; null slots in the driver's table are skipped.
int ShaderProfileIndex(const std::string& name)
{
    for (std::uint32_t i = 0; i < GDRV_C_ulShaderProfileCount; ++i)
        if (GDRV_C_aszShaderProfiles[i] && name == GDRV_C_aszShaderProfiles[i])
            return static_cast<int>(i);
    return -1;
}

bool MakeShaderCacheSet(const std::string& folder, const std::vector<ShaderCacheRequest>& requests,
                        const std::string& suffix, ShaderCacheSetReport* report, std::string* error)
{
    *report = {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code of the creation is not consulted, as this test settles whether the folder
    // exists. The closing '/' matters because file names are appended directly to folder.
    if (!std::filesystem::is_directory(folder, ec) || folder.empty() || folder.back() != '/' ||
        folder.size() >= SHC_C_ulMaxFolder) {
        *error = "not a folder that can be written (a path ending in '/'): " + folder;
        return false;
    }
    SHC_cl_ShaderCache* poCache = SHC_fn_poNewCache();
    if (!poCache) {
        *error = "out of memory";
        return false;
    }
    // Must be fetched before the switch below, or there would be nothing to restore at the end.
    SHC_cl_ShaderCache* poEngineCache = SHC_fn_poGetCache();
    SHC_fn_vSetActiveCache(poCache);
    SHC_fn_vOpenWritableCache(poCache, folder.c_str());
    SHC_fn_vSetBackupInterval(poCache, 200);

    for (const ShaderCacheRequest& r : requests) {
        std::vector<D3DXMACRO> astDefines;
        for (const auto& d : r.defines)
            astDefines.push_back({d.first.c_str(), d.second.c_str()});
        // D3DX macro arrays carry no count; the null pair ends them.
        astDefines.push_back({nullptr, nullptr});
        SHC_st_ShaderEntry* pst = SHC_fn_pstAllocShaderRequest();
        if (!pst)
            break;
        std::copy(r.key.begin(), r.key.end(), pst->m_stKey.m_aulWords);
        pst->m_szSourceText = r.text.empty() ? nullptr : r.text.c_str();
        pst->m_szSourceFile = r.file.empty() ? nullptr : r.file.c_str();
        pst->m_szEntryPoint = r.entry.c_str();
        pst->m_ulProfile = r.profile;
        pst->m_pstDefines = astDefines.data();
        // Counted only once an entry was obtained, so it can stay below the number of requests.
        ++report->requested;
        // Takes the address of pst, so the state and reference count below are read from whatever
        // entry pst names after the call.
        SHC_fn_bRequestShader(&pst, false);
        if (pst->m_ucState == SHC_C_ucStateFailed)
            ++report->failed;
        // An entry no slot names is nobody's but ours.
        if (pst->m_uwRefCount == 0)
            SHC_fn_vReleaseShaderRequest(pst);
    }
    // Read before the cache is deleted on the next line.
    report->keys = poCache->m_ulKeyCount;
    SHC_fn_vDeleteCache(poCache);
    SHC_fn_vSetActiveCache(poEngineCache);

    if (!suffix.empty()) {
        const std::pair<std::string, std::string> aFiles[] = {
            {ShaderListName(), ShaderListName(suffix)},
            {ShaderAssociationName(), ShaderAssociationName(suffix)},
            {ShaderMicrocodeName(), ShaderMicrocodeName(suffix)},
        };
        // With "_LOW", SHADERS_PC_List.txt is copied to SHADERS_PC_List_LOW.txt, replacing an
        // older copy. The first failure stops the loop, leaving copies already made in place.
        for (const auto& f : aFiles) {
            std::filesystem::copy_file(folder + f.first, folder + f.second,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                *error = "cannot copy " + folder + f.first + " to " + f.second + ": " + ec.message();
                return false;
            }
        }
    }
    return true;
}

}  // namespace KovaTools
