#pragma once
// What the fuzz targets of the shader cache files share: one cache (the table
// is 8 MB, so it is made once and emptied after every input by one walk) and,
// for the microcode, a headless device that makes shaders of the bytecode read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "fuzz/fuzz_device.h"

struct ShcFuzzCache {
    explicit ShcFuzzCache(bool bDevice)
    {
        if (bDevice && !FuzzDriver())
            std::abort();
        m_po = SHC_fn_poNewCache();
        if (!m_po)
            std::abort();
    }
    // Bytes 22 and 23 (category and kind) not both 0; read inline, as the
    // table is walked after every input.
    static bool Used(const SHC_st_Slot& stSlot) { return (stSlot.m_stKey.m_aulWords[5] >> 16) != 0; }
    // A private copy, so that a read past the input's end is caught.
    static SHC_st_FileData Copy(const uint8_t* data, size_t size)
    {
        SHC_st_FileData st = {static_cast<u8*>(std::malloc(size ? size : 1)), static_cast<u32>(size), {}};
        if (size)
            std::memcpy(st.m_pucData, data, size);
        return st;
    }
    // Every used slot must be found by its key (no probe chain cut), every
    // entry's count must cover the slots naming it, and the key count must be
    // the slots in use. With bShaders, device shaders are made of the held
    // bytecode (the device must refuse what is not whole microcode). Then
    // the table is emptied.
    void CheckAndEmpty(bool bShaders = false, bool bNoEntries = false)
    {
        u32 ulUsed = 0;
        for (SHC_st_Slot& stSlot : m_po->m_astSlots) {
            if (!Used(stSlot)) {
                if (stSlot.m_pstEntry)
                    std::abort();
                continue;
            }
            ++ulUsed;
            if (SHC_fn_pstFindSlot(&stSlot.m_stKey, m_po) != &stSlot)
                std::abort();
            SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry;
            if (pstEntry && (pstEntry->m_uwRefCount == 0 || bNoEntries))
                std::abort();
            if (bShaders && pstEntry && pstEntry->m_ucState == SHC_C_ucStateHeld && !pstEntry->m_pstShader) {
                pstEntry->m_pstShader = SHC_fn_pstCreateDeviceShader(pstEntry);
                if (pstEntry->m_pstShader)
                    pstEntry->m_ucState = SHC_C_ucStateStored;
            }
        }
        if (ulUsed != m_po->m_ulKeyCount)
            std::abort();
        // Emptied without a second walk when only a few slots were used.
        for (SHC_st_Slot& stSlot : m_po->m_astSlots) {
            if (ulUsed == 0)
                break;
            if (!Used(stSlot))
                continue;
            --ulUsed;
            if (SHC_st_ShaderEntry* pstEntry = stSlot.m_pstEntry) {
                stSlot.m_pstEntry = nullptr;
                SHC_fn_vReleaseShaderRequest(pstEntry);
            }
            stSlot.m_stKey = {};
        }
        m_po->m_ulKeyCount = 0;
        m_po->m_aulFileSetPair[0] = m_po->m_aulFileSetPair[1] = 0;
        m_po->m_ulListedKeys = 0;
    }
    SHC_cl_ShaderCache* m_po;
};
