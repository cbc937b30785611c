/*
 * Takes a module file into memory whole and decides from its last 16 bytes whether the bytes
 * before them are intact. AI_fn_bReadModule fills the image; AI_fn_bModuleSealed then works on
 * bytes and a size alone, so it needs a read that succeeded. They share no state, and each writes
 * its reason text only when it answers false.
 */
#include "engine/ai/ai_module_check.h"

#include <zlib.h>

#include "platform/base/plt_regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

u32 Le32(const u8* p)
{
    // Built byte by byte because the seal follows a body of any length, so its numbers may lie at
    // any alignment.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

}  // namespace

bool AI_fn_bReadModule(const char* szPath, AI_st_ModuleImage* pImage, char* szReason, u32 ulReasonSize)
{
    *pImage = AI_st_ModuleImage{};
    // Not blocking at its open: a named pipe in the module's place would
    // hold the start-up until some process writes to it.
    std::FILE* f = PLT_fn_pOpenRegularStream(szPath, "rb");
    if (!f) {
        if (const char* szKind = PLT_fn_szNotRegularKind(szPath))
            std::snprintf(szReason, ulReasonSize, "it is %s, not a file", szKind);
        else
            std::snprintf(szReason, ulReasonSize, "cannot be read: %s", std::strerror(errno));
        return false;
    }
    // Read to its end as it is now: a file replaced meanwhile gives bytes
    // whose seal does not match, never a half-mapped module.
    bool bOk = std::fseek(f, 0, SEEK_END) == 0;
    const long lSize = bOk ? std::ftell(f) : -1;
    bOk = bOk && lSize >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (!bOk) {
        std::snprintf(szReason, ulReasonSize, "its size cannot be read: %s", std::strerror(errno));
    } else if (u64(lSize) > AI_C_ullModuleMaxSize) {
        std::snprintf(szReason, ulReasonSize, "%ld bytes, more than a module may hold (%llu)", lSize,
                      static_cast<unsigned long long>(AI_C_ullModuleMaxSize));
        bOk = false;
    } else {
        // One byte more than the size: a file that grew shows it.
        pImage->m_pucBytes.reset(new (std::nothrow) u8[size_t(lSize) + 1]);
        if (!pImage->m_pucBytes) {
            std::snprintf(szReason, ulReasonSize, "no memory for its %ld bytes", lSize);
            bOk = false;
        } else {
            // For a 100-byte file this asks for 101: 100 back means the size held, 101 that it
            // grew, 99 that it shrank.
            pImage->m_ullSize = std::fread(pImage->m_pucBytes.get(), 1, size_t(lSize) + 1, f);
            // Tested before the count, since a read error also leaves the count short and would be
            // reported as a change.
            if (std::ferror(f)) {
                std::snprintf(szReason, ulReasonSize, "unreadable: %s", std::strerror(errno));
                bOk = false;
            } else if (pImage->m_ullSize != u64(lSize)) {
                std::snprintf(szReason, ulReasonSize, "changed while it was read");
                bOk = false;
            }
        }
    }
    std::fclose(f);
    // A failed read leaves no partial bytes behind: the caller finds a null buffer and size 0.
    if (!bOk)
        *pImage = AI_st_ModuleImage{};
    return bOk;
}

bool AI_fn_bModuleSealed(const u8* pucBytes, u64 ullSize, char* szReason, u32 ulReasonSize)
{
    // Keeps the subtraction below from wrapping round; exactly 16 bytes pass, with an empty body.
    if (ullSize < AI_C_ulModuleSealSize) {
        std::snprintf(szReason, ulReasonSize, "no seal: %llu bytes", static_cast<unsigned long long>(ullSize));
        return false;
    }
    const u64 ullBody = ullSize - AI_C_ulModuleSealSize;
    const u8* pucSeal = pucBytes + ullBody;
    if (std::memcmp(pucSeal, AI_C_szModuleSealMagic, 8) != 0) {
        std::snprintf(szReason, ulReasonSize, "no seal at its end (not built as an AI module, or cut short)");
        return false;
    }
    const u32 ulWant = Le32(pucSeal + 8);
    const u32 ulCount = Le32(pucSeal + 12);
    // The count is 32 bits wide, so a body of 4 GB or more can't match it.
    if (ulCount != ullBody) {
        std::snprintf(szReason, ulReasonSize, "its seal covers %u bytes, the file holds %llu before it", ulCount,
                      static_cast<unsigned long long>(ullBody));
        return false;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    for (u64 at = 0; at < ullBody;) {
        // zlib takes a uInt length, so a 64-bit size goes in pieces of at most 1 GiB, each
        // continuing the running CRC: 2.5 GiB goes as 1, 1 and 0.5.
        const uInt n = ullBody - at < (1u << 30) ? uInt(ullBody - at) : (1u << 30);
        crc = crc32(crc, pucBytes + at, n);
        at += n;
    }
    if (u32(crc) != ulWant) {
        std::snprintf(szReason, ulReasonSize,
                      "its checksum 0x%08X does not match its seal 0x%08X (the file was changed)", unsigned(crc),
                      unsigned(ulWant));
        return false;
    }
    return true;
}
