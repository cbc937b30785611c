// Arbitrary bytes as an animation bank (type 1100): the first byte gives the
// number of keys of the entry's reference table, the next ones choose each
// key among the lists of the archive, an entry of another type, a set, an
// absent key and the two no-key values, and the rest is the bank's payload
// (flat or tree form). The bank is loaded through the loader as the engine
// loads it, asked for again (its refresh hook runs), copied, edited as AI
// code edits it, searched over every index, and released with everything it
// made loaded. No read outside the entry, nothing left behind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_sets.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "fuzz/ani_fuzz_drive.h"
#include "tools/lib/animation_writer.h"

namespace {

constexpr BIG_Key kAnimation = 0x10;
constexpr BIG_Key kSet = 0x20;
constexpr BIG_Key kLists[] = {0x30, 0x31, 0x32};
constexpr BIG_Key kOther = 0x40;
constexpr BIG_Key kBank = 0x1000;
constexpr LOA_TypeId kOtherType = 0x7004;
// What a reference selector byte names (modulo the count).
constexpr BIG_Key kChoices[] = {kLists[0], kLists[1], kLists[2], kOther, kSet, 0x999, 0xFFFFFFFFu, 0};
constexpr u32 kMaxReferences = 16;

struct Harness : AniFuzzDrive {
    Harness() : AniFuzzDrive("kova-ani-bank-fuzz") { LOA_fn_lRegisterType(&FuzzLoadPlaceholder, kOtherType); }
};

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::Animation a;
    a.frameCount = 8;
    KovaTools::AnimSet s;
    s.entries = {{2, 30, 255, kAnimation}};
    KovaTools::BigFileWriter w;
    w.Add(kAnimation, ANI_C_uwTypeAnimation, KovaTools::AnimationEntry(a));
    w.Add(kSet, ANI_C_uwTypeAnimSet, KovaTools::AnimSetEntryBytes(s));
    w.Add(kLists[0], ANI_C_uwTypeAnimList, KovaTools::AnimListEntryBytes({0, 100, {kSet, kSet}}));
    w.Add(kLists[1], ANI_C_uwTypeAnimList, KovaTools::AnimListEntryBytes({1, 101, {kSet}}));
    w.Add(kLists[2], ANI_C_uwTypeAnimList, KovaTools::AnimListEntryBytes({255, 0, {}}));
    w.Add(kOther, kOtherType, KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3}));
    const u32 refs = size ? data[0] % (kMaxReferences + 1) : 0;
    KovaTools::EntryOptions o;
    o.forceReferenceTable = true;
    size_t at = size ? 1 : 0;
    for (u32 i = 0; i < refs && at < size; ++i, ++at)
        o.references.push_back(kChoices[data[at] % (sizeof kChoices / sizeof kChoices[0])]);
    w.Add(kBank, ANI_C_uwTypeAnimBank, KovaTools::MakeEntry(KovaTools::Bytes(data + at, data + size), o));
    return w.Build();
}

// Every node of the tree, depth first, without recursing.
std::vector<ANI_st_BankNode*> Nodes(ANI_st_BankNode* pRoot)
{
    std::vector<ANI_st_BankNode*> v;
    if (pRoot)
        v.push_back(pRoot);
    for (size_t i = 0; i < v.size() && v.size() < 4096; ++i)
        for (u32 k = 0; k < v[i]->m_stChildren.m_ulCount; ++k)
            v.push_back(ENG_fn_pArrayData<ANI_st_BankNode*>(&v[i]->m_stChildren)[k]);
    return v;
}

void Exercise(ANI_st_Bank* pBank)
{
    for (u32 i = 0; i < 400; ++i)
        ANI_fn_pFindBankItem(pBank, u16(i));
    ANI_fn_vPrepareBankTimelines(pBank);
    ANI_st_Bank* pCopy = ANI_fn_pAllocBank();
    if (!pCopy)
        return;
    ANI_fn_vCopyAnimRecord(pCopy, pBank);
    pCopy->m_ucCopied = 1;
    pCopy->m_uwRefCount = 1;
    // AI edits: a list added next to or under a few nodes of the copy.
    auto* pList = static_cast<ANI_st_AnimList*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kLists[2])));
    const std::vector<ANI_st_BankNode*> nodes = Nodes(pCopy->m_pstTree);
    for (size_t i = 0; pList && i < nodes.size() && i < 8; ++i)
        ANI_fn_bAddBankList(pList, nodes[i], pCopy);
    ANI_fn_vClearAnimList(pCopy);
    ANI_fn_pFindBankItem(pCopy, 100);
    ANI_fn_vReleaseBank(pCopy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static Harness h;
    if (h.OpenArchive(Archive(data, size))) {
        // One list stays loaded by the harness, so that edits have one to add.
        void* pHeld = FuzzLoad(kLists[2]);
        auto* pBank = static_cast<ANI_st_Bank*>(FuzzLoad(kBank));
        if (pBank) {
            // Asked for again: the refresh hook runs over its lists.
            FuzzLoad(kBank);
            Exercise(pBank);
            ANI_fn_vReleaseBank(pBank);
            ANI_fn_vReleaseBank(pBank);
        }
        ANI_fn_vReleaseAnimList(static_cast<ANI_st_AnimList*>(pHeld));
        // Whatever is still recorded was left behind by someone.
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        for (u32 i = 0; i < km->ulGetCount(); ++i)
            if (km->pGetObject(s32(i)) && km->uwGetIndexType(s32(i)) != kOtherType)
                std::abort();
    }
    FuzzDrive::CloseArchive();
    return 0;
}
