#include "platform/aimodule/aim_runtime.h"
#include "platform/base/plt_room.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr u32 kVectorSlots = 8;
constexpr u32 kMatrixSlots = 4;
constexpr u32 kTextSlots = 8;

// The block: its bookkeeping, the text area, then the script data - scratch
// area, vector and matrix slots - which the frame stack after the block
// continues, so the engine is told of one range (AIM_fn_vDataArea).
struct LowBlock {
    u32 m_ulNextVector;
    u32 m_ulNextMatrix;
    u32 m_aulTextSlots[kTextSlots];
    u32 m_ulNextTextSlot;
    u32 m_ulTop;  // cells of the frame stack in use
    // Text constants copied so far: their source in the module and where
    // their copy starts in the text area.
    const char* m_apszTextSources[AIM_C_ulTextCount];
    u32 m_aulTextAt[AIM_C_ulTextCount];
    u32 m_ulTextCount;
    u32 m_ulTextUsed;
    alignas(4) char m_acTexts[AIM_C_ulTextBytes];
    alignas(16) u8 m_aucScratch[AIM_C_ulScratchBytes];
    u32 m_aaulVectors[kVectorSlots][4];
    u32 m_aaulMatrices[kMatrixSlots][16];
};
static_assert(sizeof(LowBlock) == offsetof(LowBlock, m_aaulMatrices) + sizeof(LowBlock::m_aaulMatrices),
              "the frame stack follows the matrix slots at once");
constexpr u32 kFrameCells = (AIM_C_ulLowBlockBytes - sizeof(LowBlock)) / 4;

LowBlock* s_pBlock = nullptr;

u32 s_ulRunDepth = 0;
// The budget the outermost run was handed (the engine's counter); a run
// handed none has a spent one of its own.
u32 s_ulNoBudget = 0;
u32* s_pulNodesLeft = &s_ulNoBudget;

u32* Frames()
{
    return reinterpret_cast<u32*>(s_pBlock + 1);
}

}  // namespace

bool AIM_fn_bMapLowBlock()
{
    if (s_pBlock)
        return true;
    // Below 2 GB, where the module's 32-bit cells reach, and out of the core
    // allocator's range: under a memory limit that range is mapped only as it
    // fills, and a block inside it would end the allocator there (the range
    // MAP_32BIT draws from is where it usually lies). From the top down, away
    // from the C library's heap growing up from the bottom; the kernel's own
    // choice last.
    constexpr uintptr_t kStep = 0x01000000;
    void* p = MAP_FAILED;
    for (uintptr_t at = 0x80000000u - kStep; p == MAP_FAILED && at >= kStep; at -= kStep) {
        if (PLT_fn_bMeetsArenaRange(at, AIM_C_ulLowBlockBytes))
            continue;
        p = ::mmap(reinterpret_cast<void*>(at), AIM_C_ulLowBlockBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // An old kernel takes MAP_FIXED_NOREPLACE as a plain hint.
        if (p != MAP_FAILED && p != reinterpret_cast<void*>(at)) {
            ::munmap(p, AIM_C_ulLowBlockBytes);
            p = MAP_FAILED;
        }
    }
    if (p == MAP_FAILED)
        p = ::mmap(nullptr, AIM_C_ulLowBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED)
        return false;
    // The kernel's choice may fall in the allocator's range as well.
    if ((reinterpret_cast<uintptr_t>(p) + AIM_C_ulLowBlockBytes) > 0x80000000u ||
        PLT_fn_bMeetsArenaRange(reinterpret_cast<uintptr_t>(p), AIM_C_ulLowBlockBytes)) {
        ::munmap(p, AIM_C_ulLowBlockBytes);
        return false;
    }
    s_pBlock = static_cast<LowBlock*>(p);
    return true;
}

void AIM_fn_vUnmapLowBlock()
{
    if (s_pBlock)
        ::munmap(s_pBlock, AIM_C_ulLowBlockBytes);
    s_pBlock = nullptr;
}

u32* AIM_fn_pulPushFrame(u32 ulCells)
{
    if (!s_pBlock || ulCells > kFrameCells - s_pBlock->m_ulTop)
        return nullptr;
    u32* p = Frames() + s_pBlock->m_ulTop;
    s_pBlock->m_ulTop += ulCells;
    std::memset(p, 0, ulCells * 4u);
    return p;
}

void AIM_fn_vPopFrame(u32* pulFrame)
{
    if (s_pBlock && pulFrame && pulFrame >= Frames() && pulFrame < Frames() + kFrameCells)
        s_pBlock->m_ulTop = u32(pulFrame - Frames());
}

bool AIM_fn_bInFrames(const void* p)
{
    const auto* q = static_cast<const u32*>(p);
    return s_pBlock && q >= Frames() && q < Frames() + kFrameCells;
}

u8* AIM_fn_pOwnData(u32 ulCell, u32 ulBytes)
{
    if (!s_pBlock)
        return nullptr;
    const auto Inside = [&](const void* pFirst, u32 ulSize) {
        const u32 ulFirst = AIM_fn_ulCell(pFirst);
        return ulCell >= ulFirst && ulCell - ulFirst <= ulSize && ulBytes <= ulSize - (ulCell - ulFirst);
    };
    if (Inside(s_pBlock->m_aucScratch, AIM_C_ulScratchBytes) || Inside(Frames(), kFrameCells * 4u))
        return AIM_fn_pPointer(ulCell);
    return nullptr;
}

u32* AIM_fn_pulVectorSlot()
{
    if (!s_pBlock)
        return nullptr;
    u32* p = s_pBlock->m_aaulVectors[s_pBlock->m_ulNextVector];
    s_pBlock->m_ulNextVector = (s_pBlock->m_ulNextVector + 1) % kVectorSlots;
    return p;
}

u32* AIM_fn_pulMatrixSlot()
{
    if (!s_pBlock)
        return nullptr;
    u32* p = s_pBlock->m_aaulMatrices[s_pBlock->m_ulNextMatrix];
    s_pBlock->m_ulNextMatrix = (s_pBlock->m_ulNextMatrix + 1) % kMatrixSlots;
    return p;
}

u32* AIM_fn_pulTextSlot()
{
    if (!s_pBlock)
        return nullptr;
    u32* p = &s_pBlock->m_aulTextSlots[s_pBlock->m_ulNextTextSlot];
    s_pBlock->m_ulNextTextSlot = (s_pBlock->m_ulNextTextSlot + 1) % kTextSlots;
    *p = 0;
    return p;
}

void AIM_fn_vDataArea(u32* pulFirstCell, u32* pulBytes)
{
    *pulFirstCell = s_pBlock ? AIM_fn_ulCell(s_pBlock->m_aucScratch) : 0u;
    *pulBytes = s_pBlock ? u32(AIM_C_ulLowBlockBytes - offsetof(LowBlock, m_aucScratch)) : 0u;
}

void AIM_fn_vTextArea(u32* pulFirstCell, u32* pulBytes)
{
    *pulFirstCell = s_pBlock ? AIM_fn_ulCell(s_pBlock->m_acTexts) : 0u;
    *pulBytes = s_pBlock ? AIM_C_ulTextBytes : 0u;
}

bool AIM_fn_bInTextArea(u32 ulCell, u32 ulUnitBytes)
{
    const u32 ulFirst = s_pBlock ? AIM_fn_ulCell(s_pBlock->m_acTexts) : 0u;
    if (!ulFirst || ulCell < ulFirst || ulCell - ulFirst >= AIM_C_ulTextBytes)
        return false;
    if (ulUnitBytes != 1 && ulUnitBytes != 2)
        return false;
    if (ulCell % ulUnitBytes)
        return false;
    const char* p = s_pBlock->m_acTexts;
    for (u32 i = ulCell - ulFirst; i + ulUnitBytes <= AIM_C_ulTextBytes; i += ulUnitBytes)
        if (!p[i] && (ulUnitBytes == 1 || !p[i + 1]))
            return true;
    return false;
}

u32 AIM_fn_ulText(const char* szText, u32 ulBytes)
{
    if (!s_pBlock || !szText)
        return 0;
    LowBlock& b = *s_pBlock;
    for (u32 i = 0; i < b.m_ulTextCount; ++i)
        if (b.m_apszTextSources[i] == szText)
            return AIM_fn_ulCell(b.m_acTexts + b.m_aulTextAt[i]);
    const u32 ulRounded = (ulBytes + 3u) & ~3u;
    if (ulBytes == 0 || b.m_ulTextCount == AIM_C_ulTextCount || ulRounded > AIM_C_ulTextBytes - b.m_ulTextUsed)
        return 0;
    char* p = b.m_acTexts + b.m_ulTextUsed;
    std::memcpy(p, szText, ulBytes);
    p[ulBytes - 1] = '\0';
    b.m_apszTextSources[b.m_ulTextCount] = szText;
    b.m_aulTextAt[b.m_ulTextCount++] = b.m_ulTextUsed;
    b.m_ulTextUsed += ulRounded;
    return AIM_fn_ulCell(p);
}

u8* AIM_fn_pScratch(u32 ulBytes)
{
    if (!s_pBlock)
        return nullptr;
    const u32 n = ulBytes < 64 ? 64 : ulBytes < AIM_C_ulScratchBytes ? ulBytes : AIM_C_ulScratchBytes;
    std::memset(s_pBlock->m_aucScratch, 0, n);
    return s_pBlock->m_aucScratch;
}

AIM_cl_RunBudget::AIM_cl_RunBudget(u32* pulNodesLeft)
{
    if (s_ulRunDepth++ == 0) {
        s_ulNoBudget = 0;
        s_pulNodesLeft = pulNodesLeft ? pulNodesLeft : &s_ulNoBudget;
    }
}

AIM_cl_RunBudget::~AIM_cl_RunBudget()
{
    --s_ulRunDepth;
}

bool AIM_fn_bSpendNodes(u32 ulNodes)
{
    if (*s_pulNodesLeft < ulNodes) {
        *s_pulNodesLeft = 0;
        return false;
    }
    *s_pulNodesLeft -= ulNodes;
    return true;
}

bool AIM_fn_bNodesSpent()
{
    return *s_pulNodesLeft == 0;
}
