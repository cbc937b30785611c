#pragma once
// What the fuzz targets of the shader cache files share: one cache (the table
// is 8 MB, so it is made once and emptied after every input) and, for the
// microcode, a headless device that makes shaders of the bytecode read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "platform/d3d9/d3d9_machine.h"

struct ShcFuzzCache {
    explicit ShcFuzzCache(bool bDevice)
    {
        if (bDevice) {
            const auto hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000));
            if (!GDRV_fn_bCreateDriver(hWnd, 640, 480, true))
                std::abort();
        }
        m_po = SHC_fn_poNewCache();
        if (!m_po)
            std::abort();
    }
    // A private copy, so that a read past the input's end is caught.
    static SHC_st_FileData Copy(const uint8_t* data, size_t size)
    {
        SHC_st_FileData st = {static_cast<u8*>(std::malloc(size ? size : 1)), static_cast<u32>(size)};
        if (size)
            std::memcpy(st.m_pucData, data, size);
        return st;
    }
    // Every slot must name a stored key; every entry's count must cover the
    // slots naming it.
    void Check()
    {
        u32 ulUsed = 0;
        for (const SHC_st_Slot& stSlot : m_po->m_astSlots) {
            if (!SHC_fn_bKeyIsStorable(&stSlot.m_stKey)) {
                if (stSlot.m_pstEntry)
                    std::abort();
                continue;
            }
            ++ulUsed;
            if (stSlot.m_pstEntry && stSlot.m_pstEntry->m_uwRefCount == 0)
                std::abort();
            if (SHC_fn_pstFindSlot(&stSlot.m_stKey, m_po) != &stSlot)
                std::abort();
        }
        if (ulUsed != m_po->m_ulKeyCount)
            std::abort();
    }
    void CheckAndEmpty()
    {
        Check();
        SHC_fn_vReleaseCacheGroupShaders(m_po, SHC_C_ucAllGroups);
        SHC_fn_lReleaseAllEntries(m_po);
        m_po->m_aulFileSetPair[0] = m_po->m_aulFileSetPair[1] = 0;
        m_po->m_ulListedKeys = 0;
    }
    SHC_cl_ShaderCache* m_po;
};
