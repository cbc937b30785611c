#include "tools/lib/camera_switch_world_writer.h"

#include <vector>

#include "tools/lib/ai_writer.h"
#include "tools/lib/view_settings_writer.h"
#include "tools/lib/world_writer.h"

namespace KovaTools {
namespace {

constexpr std::uint32_t kKeyList = kEngineStateKey + 1;
constexpr std::uint32_t kEyeModel = kCameraSwitchFirstWorld + 0x100;
constexpr std::uint32_t kDirectorModel = kCameraSwitchSecondWorld + 0x100;
constexpr std::uint32_t kBloomSettings = kCameraSwitchSecondWorld + 0x200;

// The engine functions the eye calls, and the kinds of their results.
constexpr std::uint16_t kFnCamAttachViewport = 110;
constexpr std::uint16_t kFnObjSetFlags = 250;
constexpr std::uint16_t kFnWorldLoad = 1102;
constexpr std::uint16_t kFnWorldIsLoaded = 1103;
constexpr std::uint16_t kFnWorldSwitch = 1104;
constexpr std::uint16_t kFnWorldFree = 1105;
constexpr std::uint16_t kFnViewRegisterSettings = 2066;
constexpr std::uint16_t kFnViewActivateSettings = 2067;
constexpr std::uint16_t kFnViewDeactivateSettings = 2068;
constexpr std::uint8_t kInt = 0x10;
constexpr std::uint8_t kKindInt = 6;
constexpr std::uint8_t kSet = 1;

AiCodeRecord State(const NodeWriter& n)
{
    AiCodeRecord r;
    r.nodes = n.Words();
    return r;
}

// 0: the camera follows the eye (whose placement is then re-made with a
// second placement when asked), and the second world is asked for; 1: once
// it is loaded, the switch to it with the first world freed; 2: done.
AiModel EyeModel(bool bChangePlacement, bool bKeepFirst = false)
{
    std::vector<AiCodeRecord> states;
    {
        NodeWriter n;
        n.Call(kFnCamAttachViewport, 1, kInt, false).SmallInt(0);
        if (bChangePlacement)
            n.Call(kFnObjSetFlags, 2, kInt, false).SmallInt(4).SmallInt(0);
        n.Call(kFnWorldLoad, 2, kInt, false).Int(std::int32_t(kCameraSwitchSecondWorld)).SmallInt(1);
        n.ChangeState(1, true);
        states.push_back(State(n));
    }
    {
        NodeWriter n;
        const std::size_t wait = n.Position();
        n.JumpIfFalse(0).Call(kFnWorldIsLoaded, 1, kInt, true).Int(std::int32_t(kCameraSwitchSecondWorld));
        n.Call(kFnWorldSwitch, 3, kInt, false)
            .Int(std::int32_t(kCameraSwitchSecondWorld))
            .SmallInt(bKeepFirst ? 0 : 1)
            .SmallInt(0);
        n.ChangeState(2, true);
        n.PatchJump(wait, n.Position());
        n.Return();
        states.push_back(State(n));
    }
    {
        NodeWriter n;
        n.Return();
        states.push_back(State(n));
    }
    AiModel model;
    model.objectSize = 16;
    model.objectFields = {AiField(1, 16, 0)};
    model.states = std::move(states);
    return model;
}

// The second world's director, run once the game switched to it with the
// first kept: 0: registers the bloom settings (2066) into its variable,
// switches them on (2067) and asks for the first world's free (1105);
// 1: once the free ran, switches the key off (2068) and on again (2067);
// 2: done.
AiModel DirectorModel(bool bFreeKept)
{
    constexpr std::uint16_t kKeyVar = 0;
    std::vector<AiCodeRecord> states;
    {
        NodeWriter n;
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kKeyVar, true).Call(kFnViewRegisterSettings, 1, kInt, true);
        const std::size_t at = n.Position() + 1;  // the constant's word takes the record
        n.Int(0);
        n.Call(kFnViewActivateSettings, 2, kInt, false).ObjectVar(kKindInt, kKeyVar).Real(0.0f);
        if (bFreeKept)
            n.Call(kFnWorldFree, 1, kInt, false).Int(std::int32_t(kCameraSwitchFirstWorld));
        n.ChangeState(1, true);
        AiCodeRecord r = State(n);
        r.references = {{std::uint32_t(at), kBloomSettings}};
        states.push_back(std::move(r));
    }
    {
        NodeWriter n;
        n.Call(kFnViewDeactivateSettings, 2, kInt, false).ObjectVar(kKindInt, kKeyVar).Real(0.0f);
        n.Call(kFnViewActivateSettings, 2, kInt, false).ObjectVar(kKindInt, kKeyVar).Real(0.0f);
        n.ChangeState(2, true);
        states.push_back(State(n));
    }
    {
        NodeWriter n;
        n.Return();
        states.push_back(State(n));
    }
    AiModel model;
    model.objectSize = 16;
    model.objectFields = {AiField(1, 16, 0)};
    model.states = std::move(states);
    return model;
}

// An object at the given place running one track of a model.
GameObject Scripted(std::uint32_t modelKey, float x, float y, float z)
{
    GameObject o;
    o.identityFlags = 0x1103;  // matrix placement, extended block, AI
    o.stateFlags = 0;
    o.matrix = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, x, y, z, 1.0f};
    AiBlock ai;
    ai.trackMask = 1;
    ai.tracks = {{0, 0}};
    ai.modelKeys = {modelKey};
    ByteWriter bytes;
    AppendAiBlock(ai, &bytes, &o.ai.references);
    o.ai.data = bytes.Take();
    return o;
}

// The eye: a matrix placement away from the origin looking along +y, and an
// AI block of one track running the eye's model.
GameObject Eye()
{
    GameObject eye;
    eye.identityFlags = 0x1103;  // matrix placement, extended block, AI
    eye.stateFlags = 0;
    eye.matrix = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 6.0f, -8.0f, 2.5f, 1.0f};
    AiBlock ai;
    ai.trackMask = 1;
    ai.tracks = {{0, 0}};
    ai.modelKeys = {kEyeModel};
    ByteWriter bytes;
    AppendAiBlock(ai, &bytes, &eye.ai.references);
    eye.ai.data = bytes.Take();
    return eye;
}

}  // namespace

void AddCameraSwitchWorld(BigFileWriter* w, bool bChangePlacement)
{
    EngineState state;
    state.firstWorldKey = kCameraSwitchFirstWorld;
    state.keyListKey = kKeyList;
    w->Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w->Add(kKeyList, kTypeKeyList, MakeKeyList({kCameraSwitchFirstWorld, kCameraSwitchSecondWorld}));
    w->Add(kEyeModel, kTypeAiModel, MakeAiModel(EyeModel(bChangePlacement)));
    w->Add(kCameraSwitchEye, kTypeGameObject, MakeGameObject(Eye()));
    AddSimpleWorld(w, kCameraSwitchFirstWorld, 2, -2.0f, {}, {kCameraSwitchEye});
    AddSimpleWorld(w, kCameraSwitchSecondWorld, 3, -3.0f);
}

void AddCameraSwitchKeptWorld(BigFileWriter* w, bool bFreeKept)
{
    EngineState state;
    state.firstWorldKey = kCameraSwitchFirstWorld;
    state.keyListKey = kKeyList;
    w->Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w->Add(kKeyList, kTypeKeyList, MakeKeyList({kCameraSwitchFirstWorld, kCameraSwitchSecondWorld}));
    w->Add(kEyeModel, kTypeAiModel, MakeAiModel(EyeModel(false, true)));
    w->Add(kCameraSwitchEye, kTypeGameObject, MakeGameObject(Eye()));
    ViewSettingsRecord bloom;
    bloom.groupMask = bloom.enabledGroups = 1u << 9;
    bloom.bloomIntensity2 = 9.0f;
    bloom.bloomThreshold2 = 0.5f;
    w->Add(kBloomSettings, kTypeViewSettings, MakeViewSettings(bloom));
    w->Add(kDirectorModel, kTypeAiModel, MakeAiModel(DirectorModel(bFreeKept)));
    w->Add(kCameraSwitchDirector, kTypeGameObject, MakeGameObject(Scripted(kDirectorModel, 0.0f, 4.0f, 0.0f)));
    AddSimpleWorld(w, kCameraSwitchFirstWorld, 2, -2.0f, {}, {kCameraSwitchEye});
    AddSimpleWorld(w, kCameraSwitchSecondWorld, 3, -3.0f, {}, {kCameraSwitchDirector});
}

bool WriteCameraSwitchKeptWorld(const std::string& folder, std::string* pError, bool bFreeKept)
{
    BigFileWriter w;
    AddCameraSwitchKeptWorld(&w, bFreeKept);
    if (!w.Write(folder + "/camera_switch_kept.big")) {
        *pError = "cannot write " + folder + "/camera_switch_kept.big";
        return false;
    }
    return true;
}

bool WriteCameraSwitchWorld(const std::string& folder, std::string* pError, bool bChangePlacement)
{
    BigFileWriter w;
    AddCameraSwitchWorld(&w, bChangePlacement);
    if (!w.Write(folder + "/camera_switch.big")) {
        *pError = "cannot write " + folder + "/camera_switch.big";
        return false;
    }
    return true;
}

}  // namespace KovaTools
