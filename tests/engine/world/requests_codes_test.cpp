// The result codes of the world-change requests: one case per situation, each
// on a fresh big file and engine state.
#include "engine/world/requests_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "trov/core/trov_log.h"

namespace kova_test {
namespace {

// Pins down which result code each world-change request gives in which situation, and what an
// accepted or refused request leaves in the engine state. The first half is a table: a row's setup
// places worlds and may make earlier requests, then a single request is made and its answer
// compared. RequestCodes runs each row as a test of its own on a fresh fixture. The tests after
// the table look past the code, at the target fields, the world states, the recorded service calls
// and the log.
struct CodeCase {
    const char* m_szName;
    // Sets the situation up (requests it makes there must be accepted).
    std::function<void(RequestTest&)> m_Setup;
    std::function<s32()> m_Request;
    s32 m_lExpected;
};

// GoogleTest finds this by the argument's namespace when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os)
{
    *os << c.m_szName;
}

void Nothing(RequestTest&) {}

// The returned world is dropped, which gives the helper the signature that m_Setup needs.
void Current(RequestTest& t)
{
    t.PlaceCurrent();
}

void CurrentAndMainB(RequestTest& t)
{
    t.PlaceCurrent();
    t.Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
}

// Builds a setup rather than running one. The state and the list membership are chosen separately,
// so a row can describe a world that says it is included while the current world does not list it;
// a remove request then answers that it is not included.
std::function<void(RequestTest&)> CurrentAndIncludable(u32 state, bool inList = false)
{
    // Captures by copy because the function is kept in the table and runs long after these
    // arguments are gone.
    return [=](RequestTest& t) {
        WOR_st_World* current = t.PlaceCurrent();
        WOR_st_World* w = t.Place(kIncludable, WOR_C_ulIncludableOnRequest, state);
        if (inList)
            RequestTest::Include(current, w);
        // Include has just set the state to included, so the state the row asked for is written
        // last.
        w->m_ulState = state;
    };
}

const CodeCase kCases[] = {
    // The three checks.
    {"KeyMinusOne", Nothing, [] { return WOR_fn_lRequestWorldLoad(0xFFFFFFFFu, 1); }, WOR_C_lBadKey},
    {"KeyNotInTheFile", Nothing, [] { return WOR_fn_lRequestWorldLoad(kAbsent, 1); }, WOR_C_lBadKey},
    {"TextureKeyLoad", Nothing, [] { return WOR_fn_lRequestWorldLoad(kTexture, 1); }, WOR_C_lNotAWorld},
    {"TextureKeySwitch", Current, [] { return WOR_fn_lRequestWorldSwitch(kTexture, 0, 0); }, WOR_C_lNotAWorld},
    {"UnloadedWorldState", Nothing, [] { return WOR_fn_lGetWorldLoadState(kUnloaded); }, WOR_C_lWorldNotLoaded},
    {"UnloadedWorldFree", Current, [] { return WOR_fn_lRequestWorldFree(kUnloaded); }, WOR_C_lWorldNotLoaded},

    // Loads.
    {"SecondLoadWhileLoading",
     [](RequestTest&) { ASSERT_EQ(WOR_fn_lRequestWorldLoad(kUnloaded, 1), WOR_C_lRequestAccepted); },
     [] { return WOR_fn_lRequestWorldLoad(kUnloaded2, 1); }, WOR_C_lLoadRunning},
    {"SameLoadAgainWhileItsGroupIsQueued",
     [](RequestTest& t) {
         // kUnloaded is not in the fixture's default key list. A list holding only this key puts
         // it at position 0, which gives the world a group that can be queued; that is what sets
         // this row apart from the one above, where a second load is refused.
         t.SetKeyList({kUnloaded});
         ASSERT_EQ(WOR_fn_lRequestWorldLoad(kUnloaded, 1), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldLoad(kUnloaded, 1); }, WOR_C_lRequestAccepted},
    {"LoadOfLoadedWorld", CurrentAndMainB, [] { return WOR_fn_lRequestWorldLoad(kMainB, 1); }, WOR_C_lWorldLoaded},
    {"LoadOfPendingWorld", [](RequestTest& t) { t.Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoading, true); },
     [] { return WOR_fn_lRequestWorldLoad(kMainB, 1); }, WOR_C_lRequestAccepted},
    {"LoadStateOfPendingWorld",
     [](RequestTest& t) { t.Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoading, true); },
     [] { return WOR_fn_lGetWorldLoadState(kMainB); }, WOR_C_lWorldLoading},
    {"LoadStateOfLoadedWorld", CurrentAndMainB, [] { return WOR_fn_lGetWorldLoadState(kMainB); }, WOR_C_lWorldLoaded},
    {"LoadStateOfWorldWithoutState", [](RequestTest& t) { t.Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateNone); },
     [] { return WOR_fn_lGetWorldLoadState(kMainB); }, WOR_C_lWorldNotLoaded},

    // Switches.
    {"SwitchToCurrentWhileFreeingIt", Current, [] { return WOR_fn_lRequestWorldSwitch(kMainA, 1, 0); },
     WOR_C_lSwitchToCurrentFreeing},
    {"SwitchToCurrentKeepingIt", Current, [] { return WOR_fn_lRequestWorldSwitch(kMainA, 0, 0); },
     WOR_C_lRequestAccepted},
    {"SwitchToIncludable", CurrentAndIncludable(WOR_C_ulStateLoaded),
     [] { return WOR_fn_lRequestWorldSwitch(kIncludable, 0, 0); }, WOR_C_lWorldIncludable},
    {"SwitchToPendingWorld",
     [](RequestTest& t) {
         t.PlaceCurrent();
         // The last argument puts the world in the pending part of the list, and that is what the
         // switch has to answer to.
         t.Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoading, true);
     },
     [] { return WOR_fn_lRequestWorldSwitch(kMainB, 1, 0); }, WOR_C_lWorldLoading},
    {"SwitchToTheSwitchTargetAgain",
     [](RequestTest& t) {
         CurrentAndMainB(t);
         // The same switch is asked for again by the row's request. Repeating a pending switch is
         // accepted, while the next row shows that another target is refused.
         ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 1, 0), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldSwitch(kMainB, 1, 0); }, WOR_C_lRequestAccepted},
    {"SecondDifferentSwitch",
     [](RequestTest& t) {
         CurrentAndMainB(t);
         // Despite its name the key gets a loaded world here, so the refusal comes from the
         // pending switch and not from a missing world.
         t.Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
         ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 1, 0), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldSwitch(kUnloaded, 1, 0); }, WOR_C_lOtherSwitchPending},

    // Frees.
    {"FreeOfCurrentWorld", Current, [] { return WOR_fn_lRequestWorldFree(kMainA); }, WOR_C_lWorldIsCurrent},
    {"FreeOfSwitchTarget",
     [](RequestTest& t) {
         CurrentAndMainB(t);
         // The second argument is 0, so the switch does not ask for the current world to be freed.
         // No free is pending then, and the refusal can only come from the world being the switch
         // target.
         ASSERT_EQ(WOR_fn_lRequestWorldSwitch(kMainB, 0, 0), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldFree(kMainB); }, WOR_C_lWorldIsSwitchTarget},
    {"FreeWhileAnotherFreeIsPending",
     [](RequestTest& t) {
         CurrentAndMainB(t);
         // A third world is needed: the current one may not be freed, and asking twice for the
         // same one is accepted, as the next row shows.
         t.Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
         ASSERT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldFree(kUnloaded); }, WOR_C_lOtherFreePending},
    {"FreeAskedTwice",
     [](RequestTest& t) {
         CurrentAndMainB(t);
         ASSERT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestWorldFree(kMainB); }, WOR_C_lRequestAccepted},
    {"FreeOfWorldBeingRemoved", CurrentAndIncludable(WOR_C_ulStateRemoving),
     [] { return WOR_fn_lRequestWorldFree(kIncludable); }, WOR_C_lWorldBeingRemoved},
    {"FreeOfWorldBeingIncluded", CurrentAndIncludable(WOR_C_ulStateIncluding),
     [] { return WOR_fn_lRequestWorldFree(kIncludable); }, WOR_C_lWorldBeingIncluded},
    {"FreeOfIncludedWorld", CurrentAndIncludable(WOR_C_ulStateIncluded, true),
     [] { return WOR_fn_lRequestWorldFree(kIncludable); }, WOR_C_lWorldIncluded},

    // Includes.
    {"IncludeWith64Included",
     [](RequestTest& t) {
         WOR_st_World* current = t.PlaceCurrent();
         t.Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
         // Only the length of the list matters here, so the current world itself serves as filler
         // for all the entries. The fixture's TearDown sets the count back to 0, so these entries
         // are not followed when the world is released.
         for (u32 i = 0; i < WOR_C_ulMaxIncludedWorlds; ++i)
             ENG_fn_bArrayPushPointer(&current->m_stIncludedWorlds, current);
     },
     [] { return WOR_fn_lRequestIncludeWorld(kIncludable); }, WOR_C_lIncludesFull},
    {"IncludeOfMainWorld", CurrentAndMainB, [] { return WOR_fn_lRequestIncludeWorld(kMainB); },
     WOR_C_lWorldNotIncludable},
    {"IncludeWhileAnotherIncludeIsPending",
     [](RequestTest& t) {
         // The helper returns a function, which is called at once with this test.
         CurrentAndIncludable(WOR_C_ulStateLoaded)(t);
         t.Place(kIncludable2, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
         ASSERT_EQ(WOR_fn_lRequestIncludeWorld(kIncludable), WOR_C_lRequestAccepted);
     },
     [] { return WOR_fn_lRequestIncludeWorld(kIncludable2); }, WOR_C_lOtherIncludePending},
    {"IncludeOfIncludedWorld", CurrentAndIncludable(WOR_C_ulStateIncluded, true),
     [] { return WOR_fn_lRequestIncludeWorld(kIncludable); }, WOR_C_lWorldIncluded},

    // Include states.
    {"IncludeStateLoaded", CurrentAndIncludable(WOR_C_ulStateLoaded),
     [] { return WOR_fn_lGetIncludeState(kIncludable); }, WOR_C_lWorldNotIncluded},
    {"IncludeStateIncluding", CurrentAndIncludable(WOR_C_ulStateIncluding),
     [] { return WOR_fn_lGetIncludeState(kIncludable); }, WOR_C_lWorldBeingIncluded},
    {"IncludeStateIncluded", CurrentAndIncludable(WOR_C_ulStateIncluded, true),
     [] { return WOR_fn_lGetIncludeState(kIncludable); }, WOR_C_lWorldIncluded},
    {"IncludeStateRemoving", CurrentAndIncludable(WOR_C_ulStateRemoving),
     [] { return WOR_fn_lGetIncludeState(kIncludable); }, WOR_C_lWorldBeingRemoved},
    {"IncludeStateOfMainWorld", Current, [] { return WOR_fn_lGetIncludeState(kMainA); },
     WOR_C_lWorldCurrentOrSwitching},

    // Removes.
    {"RemoveOfLoadedNotIncludedWorld", CurrentAndIncludable(WOR_C_ulStateLoaded),
     [] { return WOR_fn_lRequestRemoveIncludedWorld(kIncludable); }, WOR_C_lWorldNotIncluded},
    {"RemoveOfIncludedWorldNotInTheCurrentList", CurrentAndIncludable(WOR_C_ulStateIncluded, false),
     [] { return WOR_fn_lRequestRemoveIncludedWorld(kIncludable); }, WOR_C_lWorldNotIncluded},
    {"RemoveOfMainWorld", CurrentAndMainB, [] { return WOR_fn_lRequestRemoveIncludedWorld(kMainB); },
     WOR_C_lWorldCurrentOrSwitching},
    {"RemoveOfWorldBeingIncluded", CurrentAndIncludable(WOR_C_ulStateIncluding),
     [] { return WOR_fn_lRequestRemoveIncludedWorld(kIncludable); }, WOR_C_lWorldBeingIncluded},
};

// Joins the request fixture with a row of the table, so each row gets its own SetUp and TearDown.
class RequestCodes : public RequestTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(RequestCodes, AnswerTheCodeOfTheSituation)
{
    const CodeCase& c = GetParam();
    c.m_Setup(*this);
    // An ASSERT that fails inside a setup leaves only that lambda, not this test. Without this
    // check the request would run in a half-built situation and report a misleading code.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(c.m_Request(), c.m_lExpected);
}

// The row's name becomes part of the test's name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RequestCodes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return info.param.m_szName; });

// A refusal leaves every request field as it was.
TEST_F(RequestTest, RefusalsRecordNothing)
{
    PlaceCurrent();
    Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    // Gives the request fields something to lose: with an idle state, a refusal that wrongly
    // cleared them would go unnoticed.
    ASSERT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
    ENG_st_EngineState before;
    // Copies raw bytes, padding included, so that the memcmp below compares like with like. A
    // plain assignment need not carry the padding over.
    std::memcpy(&before, m_pState, sizeof(before));
    EXPECT_EQ(WOR_fn_lRequestWorldSwitch(kMainA, 1, 0), WOR_C_lSwitchToCurrentFreeing);
    EXPECT_EQ(WOR_fn_lRequestWorldFree(kMainA), WOR_C_lWorldIsCurrent);
    // B is a main world, so the include is refused for its kind; the pending free of B must
    // survive this too.
    EXPECT_EQ(WOR_fn_lRequestIncludeWorld(kMainB), WOR_C_lWorldNotIncludable);
    EXPECT_EQ(WOR_fn_lRequestWorldLoad(kTexture, 1), WOR_C_lNotAWorld);
    EXPECT_EQ(std::memcmp(&before, m_pState, sizeof(before)), 0);
}

// A load request for a loaded world whose free is pending answers 3 and
// cancels the free; the world is loaded again, so it can be freed later.
TEST_F(RequestTest, LoadOfWorldAwaitingItsFreeCancelsTheFree)
{
    PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateFreeRequested);

    EXPECT_EQ(WOR_fn_lRequestWorldLoad(kMainB, 1), WOR_C_lWorldLoaded);
    EXPECT_EQ(m_pState->m_pstFreeTarget, nullptr);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestNone);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateLoaded);
    // With the request withdrawn, a service pass must find nothing to do; the recorder would show
    // a FreeWorld call if the free had only been hidden.
    WOR_fn_vServiceWorldRequests();
    EXPECT_EQ(RequestRecorder::Count("FreeWorld"), 0u);
    // Accepted only if no trace of the first free is left that would count as another one pending.
    EXPECT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
}

// The log sink is a plain function with no object behind it, so its lines go to a static list.
// That list outlives a test and has to be cleared before use.
std::vector<std::string>& Said()
{
    static std::vector<std::string> s;
    return s;
}

void OnSaid(u32, const char* szText)
{
    Said().emplace_back(szText);
}

// A switch's own free (or none) replaces a free asked for before; the world
// of the dropped request is loaded again rather than stuck "free requested",
// and the log says the free will not come.
TEST_F(RequestTest, SwitchReplacesAPendingFree)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_st_World* c = Place(kUnloaded, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    ASSERT_EQ(WOR_fn_lRequestWorldFree(kUnloaded), WOR_C_lRequestAccepted);

    Said().clear();
    ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnSaid)));
    // The result is kept and checked only after the sink is removed. An ASSERT in between would
    // leave the test with the sink still attached for later ones.
    const s32 lSwitch = WOR_fn_lRequestWorldSwitch(kMainB, 1, 7);
    Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnSaid));
    ASSERT_EQ(lSwitch, WOR_C_lRequestAccepted);
    char szCancelled[80];
    // The key is written as eight upper-case hex digits: 0x400 gives "0x00000400", and the whole
    // text of 54 characters fits the buffer.
    std::snprintf(szCancelled, sizeof szCancelled, "free of world 0x%08X cancelled by a switch request", kUnloaded);
    // Searches for the text inside each line, so anything the log puts around it does not matter.
    EXPECT_TRUE(std::any_of(Said().begin(), Said().end(),
                            [&](const std::string& s) { return s.find(szCancelled) != std::string::npos; }))
        << szCancelled;
    // The free flag of 1 made A, the world being left, the new free target in place of C.
    EXPECT_EQ(m_pState->m_pstFreeTarget, a);
    EXPECT_EQ(c->m_ulState, WOR_C_ulStateLoaded);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateSwitchRequested);
    EXPECT_EQ(m_pState->m_pstSwitchTarget, b);
    EXPECT_EQ(m_pState->m_ucFreeCurrentOnSwitch, 1);
    // 7 differs from the free flag of 1, so a mix-up of the two arguments would show.
    EXPECT_EQ(m_pState->m_ucSwitchOption, 7);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestSwitch);
}

// Free, include and remove each have their own target field, so the three can be pending together.
// The request kind is a single field and follows the latest accepted request, which is why it is
// checked after each step.
TEST_F(RequestTest, AcceptedRequestsRecordTheirWorldAndState)
{
    WOR_st_World* a = PlaceCurrent();
    WOR_st_World* b = Place(kMainB, WOR_C_ulMainWorld, WOR_C_ulStateLoaded);
    WOR_st_World* inc = Place(kIncludable, WOR_C_ulIncludableOnRequest, WOR_C_ulStateLoaded);
    WOR_st_World* inc2 = Place(kIncludable2, WOR_C_ulIncludableListed, WOR_C_ulStateLoaded);
    Include(a, inc2);

    EXPECT_EQ(WOR_fn_lRequestWorldFree(kMainB), WOR_C_lRequestAccepted);
    EXPECT_EQ(m_pState->m_pstFreeTarget, b);
    EXPECT_EQ(b->m_ulState, WOR_C_ulStateFreeRequested);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestFree);

    // The include waits for every outstanding load first.
    EXPECT_EQ(WOR_fn_lRequestIncludeWorld(kIncludable), WOR_C_lRequestAccepted);
    // The wait is the only recorded call: the free and the include are noted here and carried out
    // by a later service.
    EXPECT_EQ(RequestRecorder::Names(), std::vector<std::string>{"WaitForAllLoads"});
    EXPECT_EQ(m_pState->m_pstIncludeTarget, inc);
    EXPECT_EQ(inc->m_ulState, WOR_C_ulStateIncluding);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestInclude);

    EXPECT_EQ(WOR_fn_lRequestRemoveIncludedWorld(kIncludable2), WOR_C_lRequestAccepted);
    EXPECT_EQ(m_pState->m_pstRemoveTarget, inc2);
    EXPECT_EQ(m_pState->m_ulRemovePhase, 0u);
    EXPECT_EQ(inc2->m_ulState, WOR_C_ulStateRemoving);
    EXPECT_EQ(m_pState->m_ulRequestKind, ENG_C_ulRequestRemove);
    // Repeating the pending remove is accepted, as it is for a repeated free or switch.
    EXPECT_EQ(WOR_fn_lRequestRemoveIncludedWorld(kIncludable2), WOR_C_lRequestAccepted);
    // The world is being removed, but the free of B is still pending and decides the answer.
    // Without that pending free the code would be the one for a world being removed, as in the
    // table.
    EXPECT_EQ(WOR_fn_lRequestWorldFree(kIncludable2), WOR_C_lOtherFreePending);
}

}  // namespace
}  // namespace kova_test
