/*
 * Queues calls to be made later and runs them in the order they were added. Each queued call is a
 * DeferredCall allocated beside its list node, and both go together, whether the call is run or
 * its owner withdraws it.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_deferred_calls.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"

namespace {

struct DeferredCall {
    SND_tdpfnDeferredCall m_pfnCall;
    void* m_pArgument;
    const void* m_pOwner;
};

sndCList& Calls()
{
    static sndCList s_lstCalls;
    return s_lstCalls;
}

}  // namespace

void* SND_fn_pAddDeferredCall(SND_tdpfnDeferredCall pfnCall, void* pArgument, const void* pOwner)
{
    auto* pCall = static_cast<DeferredCall*>(SND_fn_pAlloc(sizeof(DeferredCall), alignof(DeferredCall)));
    if (!pCall)
        return nullptr;
    *pCall = {pfnCall, pArgument, pOwner};
    sndCListNode* pNode = Calls().AddTail(0, pCall);
    if (!pNode) {
        SND_fn_vFree(pCall);
        return nullptr;
    }
    return pNode;
}

void SND_fn_vRunDeferredCalls()
{
    while (sndCListNode* pNode = Calls().GetHead()) {
        auto* pCall = static_cast<DeferredCall*>(pNode->m_pData);
        Calls().Remove(pNode);
        // Copied and freed before it is made, so the call may itself add or remove deferred calls;
        // one added here runs in this same pass, as the loop takes the head afresh.
        const DeferredCall stCall = *pCall;
        SND_fn_vFree(pCall);
        if (stCall.m_pfnCall)
            stCall.m_pfnCall(stCall.m_pArgument);
    }
}

void SND_fn_vRemoveDeferredCalls(const void* pOwner)
{
    sndCListNode* pNode = Calls().GetHead();
    while (pNode) {
        // Read before Remove, after which the node can no longer be followed.
        sndCListNode* pNext = pNode->m_pNext;
        auto* pCall = static_cast<DeferredCall*>(pNode->m_pData);
        if (pCall->m_pOwner == pOwner) {
            Calls().Remove(pNode);
            SND_fn_vFree(pCall);
        }
        pNode = pNext;
    }
}

u32 SND_fn_ulGetDeferredCallCount()
{
    return Calls().GetCount();
}
