#include "engine/foundation/eng_globals.h"

#include "engine/foundation/loa_load_buffer.h"

constinit std::mutex ENG_g_oSequenceLock;
constinit std::mutex ENG_g_oObjectModuleLock;
constinit std::mutex ENG_g_oTimelineReferenceLock;
constinit std::mutex ENG_g_oTimelineEvaluatorLock;
constinit std::mutex ENG_g_oVideoLock;
constinit std::mutex ENG_g_oSoundLoaderLock;

constinit u32 WOR_g_ulStagedWorldKey = BIG_C_ulNoKey;
constinit ENG_st_Array WOR_g_astAfterLoadLists[2] = {};
constinit s32 WOR_g_lAfterLoadIndex = -1;

namespace {

// Reserves the after-load lists before the application entry and frees them
// at exit. A failed reservation leaves a list empty; it grows on first use.
struct AfterLoadLists {
    AfterLoadLists()
    {
        for (ENG_st_Array& stList : WOR_g_astAfterLoadLists)
            ENG_fn_bArrayResize(&stList, sizeof(void*), WOR_C_ulAfterLoadReserve);
    }
    ~AfterLoadLists()
    {
        for (ENG_st_Array& stList : WOR_g_astAfterLoadLists)
            ENG_fn_vArrayFree(&stList);
    }
};
AfterLoadLists s_oAfterLoadLists;

}  // namespace
