// kova_sample_data: writes the sample data set that scripts/run.sh runs kova
// on: a big file with the engine state record, its world key list and two
// worlds of a few game objects each (in the first, one template shared by
// two instances), a view-settings record for the viewport in each world, and
// the AI models that drive the run (the AI module is built from them). The
// first world holds a ground object and a sphere above it, with the physics
// descriptions of a static ground and a one-body falling sphere, and beyond
// the ground a ledge whose stored zone set is a collision mesh list of one
// cooked quad (its only collision) with a second sphere above it, and beside
// it an object of the zone-box kind whose box is made from its zones; the ground
// is the floor of a navigation shape with a wall in it, and a walker with a
// navigation block stands on it. The walker's model gives the viewport the
// first world's view settings and the walker a character controller, asks
// for a path to the far side of the wall and walks it, rests there, then
// loads the second world and switches to it, freeing the first. The second
// world's screen gives the viewport that world's view settings and plays a
// movie (the game folder's "videos\00000001.kmv") into the text material's
// texture, which the screen shows; the second world stands on a terrain
// sector of 4 x 4 tiles, one of them a hole, which the world's load makes
// into 15 patch objects, and its eye's model puts the viewport's camera
// above the terrain, looking down on it and the screen under its own sun.
//
// Sound: the game folder's sound folder (a project and a keyed archive of a
// 769 Hz sine with its play events and bank list); the engine state preloads
// the volume lines, which the sound start needs; in the first world an
// object to the listener's right whose timeline plays the sine through its
// sound component's bank group. The tool prints the level the sine should
// reach the right channel with at the object's distance. Options before the
// folder change how the sine is played, for runs that listen to its end:
// --sound-hardware plays it on the output device's own buffers instead of
// the sound engine's mixer, --sound-parts N makes its play event a sequence
// of N samples (the sine cut into N slices heard one after the other),
// --sound-volume DB sets the volume lines' Master group to DB and
// --sound-frequency HZ plays a sine of that frequency instead.
//
// Graphics: textures (2D, DXT, zlib-wrapped, a cube), render materials of
// one standard layer each, a skeleton, two geometries of two levels of detail
// (a float mesh then a compressed one; a skinned pair with the skeleton) and
// bitmap fonts; the skeleton comes in with the character's geometry.
// The worlds' settings name the fonts, loaded with the world once the device
// is there: the first world's font and three font slots whose fonts are
// drawn with the other materials, so that every texture and material comes
// in with it and goes with it; the second world keeps the font only. The
// geometries are in the big file for the objects that will show them. The
// shader-cache set the game folder ships is made by running the engine's
// cache writable over the shaders the sample asks for: the simple shaders of
// start-up and the standard shaders of the sample's layers.
//
//   kova_sample_data [--sound-hardware] [--sound-parts N] [--sound-volume DB]
//                    [--sound-frequency HZ] <folder> [<game folder>]
//       writes <folder>/sample.big, and the movie and the shader-cache set
//       into the game folder (where kova runs from; default <folder>)
//   kova_sample_data --ai-models <big file>
//       writes the sample's AI models alone, which the AI module is built from
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "engine/effects/par_default_materials.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/shc_cache.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "tools/lib/ai_walk_writer.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/animation_writer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/foundation_writer.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/graph_material_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/kelst_font_writer.h"
#include "tools/lib/kelst_package_writer.h"
#include "tools/lib/movie_writer.h"
#include "tools/lib/nav_writer.h"
#include "tools/lib/physics_writer.h"
#include "tools/lib/shader_cache_set.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/sound_sample_set.h"
#include "tools/lib/texture_writer.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/view_settings_writer.h"
#include "tools/lib/terrain_writer.h"
#include "tools/lib/world_writer.h"
#include "platform/physx/physx.h"

using namespace KovaTools;

namespace {

constexpr std::uint32_t kKeyList = kEngineStateKey + 1;
constexpr std::uint32_t kFirstWorld = 0x00B10000;
constexpr std::uint32_t kSecondWorld = 0x00B20000;
// The first world's ground and sphere, and their physics descriptions.
constexpr std::uint32_t kGround = kFirstWorld + 0x20;
constexpr std::uint32_t kSphere = kFirstWorld + 0x21;
constexpr std::uint32_t kGroundDescription = kFirstWorld + 0x30;
constexpr std::uint32_t kSphereDescription = kFirstWorld + 0x31;
// Their zones (one each) and the zone lists that hold them.
constexpr std::uint32_t kGroundZone = kFirstWorld + 0x40;
constexpr std::uint32_t kSphereZone = kFirstWorld + 0x41;
constexpr std::uint32_t kGroundZones = kFirstWorld + 0x48;
constexpr std::uint32_t kSphereZones = kFirstWorld + 0x49;
// The ledge beyond the floor's right edge: an object whose stored zone set
// is a collision mesh list of one cooked quad, and a second sphere (its own
// zone in its own list) that falls onto it.
constexpr std::uint32_t kLedge = kFirstWorld + 0x2B;
constexpr std::uint32_t kLedgeSphere = kFirstWorld + 0x2C;
constexpr std::uint32_t kLedgeSphereZone = kFirstWorld + 0x42;
constexpr std::uint32_t kLedgeSphereZones = kFirstWorld + 0x4A;
constexpr std::uint32_t kLedgeMeshes = kFirstWorld + 0xB0;
constexpr std::uint32_t kLedgeMesh = kFirstWorld + 0xB1;
constexpr std::uint32_t kLedgeCooked = kFirstWorld + 0xB2;
// Beside the ledge, an object of the zone-box kind with neither geometry nor
// physics: its world box is made from its zone list only (one box zone).
constexpr std::uint32_t kZoneBoxObject = kFirstWorld + 0x2E;
constexpr std::uint32_t kZoneBoxZone = kFirstWorld + 0x43;
constexpr std::uint32_t kZoneBoxZones = kFirstWorld + 0x4B;
// The floor's navigation shape and the wall in it, their corner objects (the
// floor's first corner is the ground itself) and the walker on the floor.
constexpr std::uint32_t kFloorShape = kFirstWorld + 0x50;
constexpr std::uint32_t kWallShape = kFirstWorld + 0x51;
constexpr std::uint32_t kFloorCorners = kFirstWorld + 0x58;
constexpr std::uint32_t kWallCorners = kFirstWorld + 0x5C;
constexpr std::uint32_t kWalker = kFirstWorld + 0x22;
// The dancer: the skinned character playing its list's default animation.
constexpr std::uint32_t kDancer = kFirstWorld + 0x23;
// The wall the walker goes round, as the viewer sees it (navigation keeps
// its own hole in the floor).
constexpr std::uint32_t kWall = kFirstWorld + 0x24;
// The sun: a shadow-casting directional light object.
constexpr std::uint32_t kSun = kFirstWorld + 0x25;
constexpr std::uint32_t kDanceList = kFirstWorld + 0x70;
constexpr std::uint32_t kDanceSet = kFirstWorld + 0x71;
constexpr std::uint32_t kDanceAnimation = kFirstWorld + 0x72;
// The effects, left of the walker's start and away from its path: a
// fountain of particles (a generator reference) beside a deflector, and an
// effect list of one emitter; their generator and effect-list resources.
constexpr std::uint32_t kFountain = kFirstWorld + 0x26;
constexpr std::uint32_t kDeflector = kFirstWorld + 0x27;
constexpr std::uint32_t kEmitterObject = kFirstWorld + 0x28;
constexpr std::uint32_t kFountainGenerator = kFirstWorld + 0x78;
constexpr std::uint32_t kEmitterList = kFirstWorld + 0x79;
// The walker's physics description (one empty configuration: a component
// for its character controller) and its AI model.
constexpr std::uint32_t kWalkerDescription = kFirstWorld + 0x32;
constexpr std::uint32_t kWalkerModel = kFirstWorld + 0x60;
// The first world's game menu: its package (the menu package type), the
// pixmap font its text draws with, and the object whose model opens it.
constexpr std::uint32_t kMenuPackage = kFirstWorld + 0x90;
constexpr std::uint16_t kTypeMenuPackage = 13538;
constexpr std::uint32_t kMenuFont = kFirstWorld + 0x91;
constexpr std::uint16_t kTypeMenuFont = 13524;
constexpr std::uint32_t kMenuHost = kFirstWorld + 0x29;
constexpr std::uint32_t kMenuModel = kFirstWorld + 0x61;
// The second world's screen, whose model shows the movie on it; the eye,
// whose model puts the viewport's camera where it stands, above the
// terrain looking down on it; the sun that lights them.
constexpr std::uint32_t kScreen = kSecondWorld + 0x20;
constexpr std::uint32_t kEye = kSecondWorld + 0x21;
constexpr std::uint32_t kSecondSun = kSecondWorld + 0x25;
constexpr std::uint32_t kScreenModel = kSecondWorld + 0x60;
constexpr std::uint32_t kEyeModel = kSecondWorld + 0x61;
// The second world's ground: a terrain sector of 64 x 64 samples in 4 x 4
// tiles, one of them a hole.
constexpr std::uint32_t kSecondTerrain = kSecondWorld + 0x80;
// The geometries the objects show.
constexpr std::uint32_t kGeometryScenery = 0x00C00401;
constexpr std::uint32_t kGeometryCharacter = 0x00C00402;
constexpr std::uint32_t kGeometryFloor = 0x00C00403;
constexpr std::uint32_t kGeometryWall = 0x00C00404;
constexpr std::uint32_t kGeometryBall = 0x00C00405;
constexpr std::uint32_t kGeometryFigure = 0x00C00406;
constexpr std::uint32_t kGeometryScreen = 0x00C00407;
// The view settings of the sample's viewport in each world.
constexpr std::uint32_t kFirstViewSettings = kFirstWorld + 4;
constexpr std::uint32_t kSecondViewSettings = kSecondWorld + 4;
// The material whose texture the movie plays into (the text font's).
constexpr std::uint32_t kMaterialText = 0x00C00104;
// Sound: the volume lines (the engine state's preloaded resource: sound
// starts with the window, before any world), and in the first world an
// object whose timeline plays the sine through its sound component's bank
// group, the group naming the sound folder's events.
constexpr std::uint32_t kVolumeLines = 0x00C00601;
constexpr std::uint32_t kSoundObject = kFirstWorld + 0x2A;
constexpr std::uint32_t kSoundBankGroup = kFirstWorld + 0xA0;
constexpr std::uint32_t kSoundTimeline = kFirstWorld + 0xA1;
// No script registers a tracked object in the sample, so the listener stays
// at the origin, where the camera stands, with +x on its right as on the
// camera's.
constexpr std::array<float, 3> kSoundPosition = {10.0f, 0.0f, 0.0f};
// The sine is not a whole number of waves per 10 ms mixing step (1 kHz would
// be ten) nor per block of 256 frames the mixer thread writes: one to twelve
// of either heard twice or jumped over at 44.1 kHz move its phase by 4 frames
// or more, which the sample run's check of the recording reads even where the
// seam is smoothed over a few waves (at 997 Hz a step moved it by 1.3, at
// 991 Hz four blocks by 0.5, as little as a crossfade moves a clean wave).
// Nearer 1 kHz no frequency keeps every count that far from whole waves.
// 4 s of it are whole waves, so it ends as a 1 kHz sine does.
SoundSampleSetOptions SoundOptions()
{
    SoundSampleSetOptions options;
    options.frequency = 769.0;
    return options;
}

// The options that change how the sine is played; false (with the reason
// in *pError) for one that is unknown, lacks its value or whose value is not
// a number in range.
struct SoundPlayOptions {
    SoundSampleSetOptions set = SoundOptions();
    float masterDb = 0.0f;
};

bool ReadSoundOption(int argc, char** argv, int* pi, SoundPlayOptions* o, std::string* pError)
{
    const std::string name = argv[*pi];
    if (name == "--sound-hardware") {
        o->set.software = false;
        return true;
    }
    if (name != "--sound-parts" && name != "--sound-volume" && name != "--sound-frequency") {
        *pError = "unknown option " + name;
        return false;
    }
    if (*pi + 1 >= argc) {
        *pError = name + " needs a value";
        return false;
    }
    const char* value = argv[++*pi];
    char* end = nullptr;
    errno = 0;
    if (name == "--sound-parts") {
        // Slices of 16 ms of the 4 s sine at the most, parts shorter than a
        // game frame for a sequence's chain of parts; more slices than that
        // are not what the option is for.
        const unsigned long parts = std::strtoul(value, &end, 10);
        if (end == value || *end || errno || value[0] == '-' || parts < 1 || parts > 256) {
            *pError = "--sound-parts takes a whole number from 1 to 256, not \"" + std::string(value) + "\"";
            return false;
        }
        o->set.sequenceParts = static_cast<std::uint32_t>(parts);
        return true;
    }
    if (name == "--sound-frequency") {
        // Below half the sample's rate, or the frames are no longer that sine.
        const double hz = std::strtod(value, &end);
        if (end == value || *end || errno || !std::isfinite(hz) || hz <= 0.0 || 2.0 * hz >= o->set.rate) {
            *pError = "--sound-frequency takes a number of Hz above 0 and below " + std::to_string(o->set.rate / 2) +
                      ", not \"" + std::string(value) + "\"";
            return false;
        }
        o->set.frequency = hz;
        return true;
    }
    const float db = std::strtof(value, &end);
    if (end == value || *end || errno || !std::isfinite(db)) {
        *pError = "--sound-volume takes a finite number of dB, not \"" + std::string(value) + "\"";
        return false;
    }
    o->masterDb = db;
    return true;
}

WorldSettings SampleSettings(bool slots);
void AddEffects(BigFileWriter* w, std::vector<std::uint32_t>* pObjects);

// ---- the sample's AI ----
// Engine functions the models call and their result kinds.
constexpr std::uint16_t kFnCamAttachViewport = 110;
constexpr std::uint16_t kFnPosition = 258;
constexpr std::uint16_t kFnWorldLoad = 1102;
constexpr std::uint16_t kFnWorldIsLoaded = 1103;
constexpr std::uint16_t kFnWorldSwitch = 1104;
constexpr std::uint16_t kFnMenuPackageRef = 1450;
constexpr std::uint16_t kFnMenuPushPage = 1453;
constexpr std::uint16_t kFnMenuElementRef = 1463;
constexpr std::uint16_t kFnMenuAreaRef = 1464;
constexpr std::uint16_t kFnMenuSetText = 1469;
constexpr std::uint16_t kFnMenuAttachEventRecorder = 1476;
constexpr std::uint16_t kFnMovieGetState = 1506;
constexpr std::uint16_t kFnMovieOpen = 1510;
constexpr std::uint16_t kFnMovieAttach = 1512;
constexpr std::uint16_t kFnMoviePlay = 1513;
constexpr std::uint16_t kFnMovieGetFrame = 1519;
constexpr std::uint16_t kFnViewRegister = 2066;
constexpr std::uint16_t kFnViewActivate = 2067;
constexpr std::uint16_t kFnCreateController = 2377;
constexpr std::uint16_t kFnWalk = 2399;
constexpr std::uint16_t kFnRequestPath = 2437;
constexpr std::uint16_t kFnTakePath = 2438;
constexpr std::uint16_t kFnPathState = 2439;
constexpr std::uint16_t kFnQuit = 3146;
constexpr std::uint8_t kInt = 0x10;
constexpr std::uint8_t kVector = 0x70;
// Value kinds of variables and operations.
constexpr std::uint8_t kKindInt = 6;
constexpr std::uint8_t kKindVector = 9;
// Operators.
constexpr std::uint8_t kSet = 1;
constexpr std::uint8_t kEqual = 14;
// The walker's memory: the path's array and the point it walks to.
constexpr std::uint16_t kPathVar = 0;
constexpr std::uint16_t kPointVar = 4;
// Where the first world lies: the main viewport's camera stands at the origin
// and looks along +Y with Z up, and the engine offers the world no way to
// move it, so the world is laid out before it: 14 units ahead, 3 below the
// eye (the floor seen from above, not edge on) and 2 to the right (the wall
// along y seen from its side). Every position of the first world is
// relative to this point.
constexpr float kShift[3] = {2.0f, 14.0f, -3.0f};
std::array<float, 3> Shifted(float x, float y, float z)
{
    return {x + kShift[0], y + kShift[1], z + kShift[2]};
}
// The walker's goal, beyond the wall, and its pace.
constexpr float kGoal[3] = {4.0f + kShift[0], 0.0f + kShift[1], 0.0f + kShift[2]};
constexpr float kPace = 3.0f;      // metres per second
constexpr float kArrived = 0.2f;   // a point is reached within this distance
// Conditions of the wait nodes: a time in milliseconds, a count of frames.
constexpr std::uint16_t kWaitTime = 1;
constexpr std::uint16_t kWaitFrames = 5;
// How long the walker stands at its goal before it asks for the second
// world, and how long a view-settings override takes to blend in.
constexpr std::int16_t kRestMilliseconds = 500;
constexpr float kBlendSeconds = 0.5f;

// An int constant that the engine replaces with the loaded resource of the
// key (a reference of the code record).
void LoadedResource(KovaTools::NodeWriter& n, std::vector<KovaTools::AiCodeRecord::Reference>* references,
                    std::uint32_t key)
{
    n.Int(0);
    references->push_back({std::uint32_t(n.Position() - 1), key});
}

// The view settings of the key on the active viewport: registered as an
// override and blended in.
void ActivateViewSettings(KovaTools::NodeWriter& n, std::vector<KovaTools::AiCodeRecord::Reference>* references,
                          std::uint32_t key)
{
    n.Call(kFnViewActivate, 2, kInt, false).Call(kFnViewRegister, 1, kInt, true);
    LoadedResource(n, references, key);
    n.Real(kBlendSeconds);
}

KovaTools::AiCodeRecord AiState(const KovaTools::NodeWriter& n, std::uint16_t locals,
                                std::vector<KovaTools::AiCodeRecord::Reference> references = {})
{
    KovaTools::AiCodeRecord r;
    r.locals = locals;
    r.nodes = n.Words();
    r.references = std::move(references);
    return r;
}

// The model of the states given, closed by a last state that only returns
// (the one the others end in), with the 16 bytes of object memory both
// sample models use.
KovaTools::AiModel SampleModel(std::vector<KovaTools::AiCodeRecord> states)
{
    KovaTools::NodeWriter n;
    n.Return();
    states.push_back(AiState(n, 0));
    KovaTools::AiModel model;
    model.objectSize = 16;
    model.objectFields = {KovaTools::AiField(1, 16, 0)};
    model.states = std::move(states);
    return model;
}

// The walker: the first world's view settings on the viewport, a character
// controller, a path from where it stands to the goal beyond the wall, each
// point of the path walked in turn, a rest at the goal, and then the second
// world loaded and switched to, the first freed.
KovaTools::AiModel WalkerModel()
{
    using KovaTools::NodeWriter;
    std::vector<KovaTools::AiCodeRecord> states;
    {  // 0: the view, the controller, and the path asked for
        NodeWriter n;
        std::vector<KovaTools::AiCodeRecord::Reference> references;
        ActivateViewSettings(n, &references, kFirstViewSettings);
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 0, true).Vector(0.6f, 0.0f, 1.2f);
        n.Call(kFnCreateController, 3, kInt, false).Local(kKindVector, 0, true).Real(0.3f).Real(0.7f);
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 12, true).Call(kFnPosition, 0, kVector, true);
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 24, true).Vector(kGoal[0], kGoal[1], kGoal[2]);
        n.Call(kFnRequestPath, 3, kInt, false).SmallInt(0).Local(kKindVector, 12, true).Local(kKindVector, 24, true);
        n.ChangeState(1, true);
        states.push_back(AiState(n, 9, std::move(references)));
    }
    {  // 1: once the path is found, take it and walk from its first point
        NodeWriter n;
        const std::size_t wait = n.Position();
        n.JumpIfFalse(0).Binary(kEqual, kKindInt).Call(kFnPathState, 0, kInt, true).SmallInt(1);
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kPathVar, true).Call(kFnTakePath, 0, kInt, true);
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kPointVar, true).SmallInt(0);
        n.ChangeState(2, true);
        n.PatchJump(wait, n.Position());
        n.Return();
        states.push_back(AiState(n, 0));
    }
    {  // 2: walk to the point at 3 m/s; within 0.2 of it, on to the next
        NodeWriter n;
        const KovaTools::PathWalk walk{kPathVar, kPointVar, kPace, kArrived};
        const std::size_t more = KovaTools::AppendPathWalkedTest(n, walk);
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 0, true).Vector(0.0f, 0.0f, 0.0f);
        n.Call(kFnWalk, 1, kInt, false).Local(kKindVector, 0, true);
        n.ChangeState(3, true);
        KovaTools::AppendWalkToPoint(n, walk, more);
        states.push_back(AiState(n, KovaTools::kPathWalkLocals));
    }
    {  // 3: rest at the goal, then ask for the second world
        NodeWriter n;
        n.Wait(kWaitTime, 1).SmallInt(kRestMilliseconds);
        n.Call(kFnWorldLoad, 2, kInt, false).Int(std::int32_t(kSecondWorld)).SmallInt(1);
        n.ChangeState(4, true);
        states.push_back(AiState(n, 0));
    }
    {  // 4: once it is loaded, switch to it and free this one
        NodeWriter n;
        const std::size_t wait = n.Position();
        n.JumpIfFalse(0).Call(kFnWorldIsLoaded, 1, kInt, true).Int(std::int32_t(kSecondWorld));
        n.Call(kFnWorldSwitch, 3, kInt, false).Int(std::int32_t(kSecondWorld)).SmallInt(1).SmallInt(0);
        n.ChangeState(5, true);
        n.PatchJump(wait, n.Position());
        n.Return();
        states.push_back(AiState(n, 0));
    }
    return SampleModel(std::move(states));  // 5: done
}

// The second world's screen: the world's view settings on the viewport, and
// the game folder's movie "videos\00000001.kmv" played looped into the text
// material's texture; the frame it shows once it plays and 20 frames later,
// and then the end of the game: the sample has shown what it holds.
// Its memory: the movie's stream key, and the cell of the movie's name (the
// name record the open reads).
KovaTools::AiModel ScreenModel()
{
    using KovaTools::NodeWriter;
    constexpr std::uint16_t kStreamVar = 0;
    constexpr std::uint16_t kNameVar = 4;
    std::vector<KovaTools::AiCodeRecord> states;
    {  // 0: the view, and the movie opened, shown in the material and played
        NodeWriter n;
        std::vector<KovaTools::AiCodeRecord::Reference> references;
        ActivateViewSettings(n, &references, kSecondViewSettings);
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kNameVar, true).Text("00000001.kmv");
        n.Assign(kSet, kKindInt)
            .ObjectVar(kKindInt, kStreamVar, true)
            .Call(kFnMovieOpen, 5, kInt, true)
            .ObjectVar(kKindInt, kNameVar, true)
            .SmallInt(0)
            .SmallInt(0)
            .SmallInt(0)
            .Real(0.0f);
        n.Call(kFnMovieAttach, 4, kInt, false).ObjectVar(kKindInt, kStreamVar);
        LoadedResource(n, &references, kMaterialText);
        n.SmallInt(0).SmallInt(0);
        n.Call(kFnMoviePlay, 3, kInt, false).ObjectVar(kKindInt, kStreamVar).SmallInt(1).SmallInt(0);
        n.ChangeState(1, true);
        states.push_back(AiState(n, 0, std::move(references)));
    }
    {  // 1: once it plays, the frame it shows
        NodeWriter n;
        const std::size_t wait = n.Position();
        n.JumpIfFalse(0)
            .Binary(kEqual, kKindInt)
            .Call(kFnMovieGetState, 1, kInt, true)
            .ObjectVar(kKindInt, kStreamVar)
            .SmallInt(1);
        n.Call(kFnMovieGetFrame, 1, kInt, false).ObjectVar(kKindInt, kStreamVar);
        n.ChangeState(2, true);
        n.PatchJump(wait, n.Position());
        n.Return();
        states.push_back(AiState(n, 0));
    }
    {  // 2: 20 frames later, the frame it shows then, and the end
        NodeWriter n;
        n.Wait(kWaitFrames, 1).SmallInt(20);
        n.Call(kFnMovieGetFrame, 1, kInt, false).ObjectVar(kKindInt, kStreamVar);
        n.Call(kFnQuit, 0, kInt, false);
        n.ChangeState(3, true);
        states.push_back(AiState(n, 0));
    }
    return SampleModel(std::move(states));  // 3: done
}

// The second world's eye: the main viewport's camera follows its placement.
KovaTools::AiModel EyeModel()
{
    std::vector<KovaTools::AiCodeRecord> states;
    {  // 0: the camera attached
        KovaTools::NodeWriter n;
        n.Call(kFnCamAttachViewport, 1, kInt, false).SmallInt(0);
        n.ChangeState(1, true);
        states.push_back(AiState(n, 0));
    }
    return SampleModel(std::move(states));  // 1: done
}

// The first world's menu host: at its first frame the menu package (which
// the world preloads) by key, its page "main" pushed on the main stack and
// the first input stack, the event recorder on its buttons, and the
// caption's text set. Its memory: the package, page and caption references.
KovaTools::AiModel MenuModel()
{
    using KovaTools::NodeWriter;
    constexpr std::uint16_t kPackageVar = 0;
    constexpr std::uint16_t kPageVar = 4;
    constexpr std::uint16_t kCaptionVar = 8;
    std::vector<KovaTools::AiCodeRecord> states;
    {  // 0: the page opened, its caption written
        NodeWriter n;
        n.Assign(kSet, kKindInt)
            .ObjectVar(kKindInt, kPackageVar, true)
            .Call(kFnMenuPackageRef, 1, kInt, true)
            .Int(std::int32_t(kMenuPackage));
        n.Assign(kSet, kKindInt)
            .ObjectVar(kKindInt, kPageVar, true)
            .Call(kFnMenuAreaRef, 2, kInt, true)
            .ObjectVar(kKindInt, kPackageVar)
            .Int(std::int32_t(KpbId("main")));
        n.Call(kFnMenuPushPage, 3, kInt, false).ObjectVar(kKindInt, kPageVar).SmallInt(1).SmallInt(0);
        n.Call(kFnMenuAttachEventRecorder, 1, kInt, false).ObjectVar(kKindInt, kPageVar);
        n.Assign(kSet, kKindInt)
            .ObjectVar(kKindInt, kCaptionVar, true)
            .Call(kFnMenuElementRef, 2, kInt, true)
            .ObjectVar(kKindInt, kPageVar)
            .Int(std::int32_t(KpbId("caption")));
        n.Call(kFnMenuSetText, 2, kInt, false).ObjectVar(kKindInt, kCaptionVar).Text("cabbage");
        n.ChangeState(1, true);
        states.push_back(AiState(n, 0));
    }
    return SampleModel(std::move(states));  // 1: done
}

void AddSampleModels(BigFileWriter* w)
{
    w->Add(kWalkerModel, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(WalkerModel()));
    w->Add(kMenuModel, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(MenuModel()));
    w->Add(kScreenModel, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(ScreenModel()));
    w->Add(kEyeModel, KovaTools::kTypeAiModel, KovaTools::MakeAiModel(EyeModel()));
}

// A game object that runs the model: a placement and an AI block of one track.
GameObject AiObject(std::uint32_t model)
{
    GameObject object;
    object.identityFlags = 0x1101;  // position, extended block, AI
    object.stateFlags = 0;          // in the broad phase
    KovaTools::AiBlock ai;
    ai.trackMask = 1;
    ai.tracks = {{0, 0}};
    ai.modelKeys = {model};
    ByteWriter aiBytes;
    KovaTools::AppendAiBlock(ai, &aiBytes, &object.ai.references);
    object.ai.data = aiBytes.Take();
    return object;
}

// The first world: three scenery objects on a line from x = 10, the first
// the template of the other two (instances that share its visual), the
// ground at the origin and the sphere at (5, 5, 5), each with its visual.
// Visuals, placements and boxes are the objects' own records; the instances
// keep their placement and box and take the rest from their template.
GameObject SceneryObject(float x, std::uint32_t geometry)
{
    GameObject object;
    object.identityFlags = 0x20000209;  // position, visual, box stored with it
    object.position = Shifted(x, 0.0f, 0.0f);
    object.visual.geometryKey = geometry;
    object.localBox = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    return object;
}

// The floor: a 12 x 12 navigation shape centred on the origin whose first
// corner is the ground, and a wall as a hole in it (along x = 0 from y = -3
// to 3; nothing physical stands there), a shape that shares the floor's
// graph. Their other corners are objects of their own.
void AddFloorNavigation(BigFileWriter* w)
{
    // Both carry 0x1: graphs are built only for shapes whose link ends stay.
    NavCornerShape floor;
    floor.flags = 0x3;
    floor.corners = {Shifted(-6.0f, -6.0f, 0.0f), Shifted(6.0f, -6.0f, 0.0f), Shifted(6.0f, 6.0f, 0.0f),
                     Shifted(-6.0f, 6.0f, 0.0f)};
    NavShapeForm floorForm = NavShapeFromCorners(floor, kFloorShape, kFloorCorners);
    floorForm.subShapes[0].target = kGround;
    for (std::size_t i = 1; i < floor.corners.size(); ++i) {
        GameObject corner;
        corner.position = floor.corners[i];
        w->Add(kFloorCorners + std::uint32_t(i), kTypeGameObject, MakeGameObject(corner));
    }
    w->Add(kFloorShape, kTypeNavShape, NavShapeEntry(floorForm));
    NavCornerShape wall;
    wall.corners = {Shifted(-0.1f, -3.0f, 0.0f), Shifted(-0.1f, 3.0f, 0.0f), Shifted(0.1f, 3.0f, 0.0f),
                    Shifted(0.1f, -3.0f, 0.0f)};
    wall.flags = 0x5;
    wall.referred = kFloorShape;
    AddNavCornerShape(w, kWallShape, kWallCorners, wall);
}

// An object lit by the world's lights (identity 0x8000), its visual keeping
// a light list in every light group (0x4000).
void LitByLights(GameObject* pObject)
{
    pObject->identityFlags |= 0x8000;
    pObject->visual.flags |= 0x4000;
    pObject->visual.lightMask = 0xFFFF;
}

// An object the sun lights, listed by the lights that keep back-lists
// (0x800: the sun's casters) and receiving the sun's shadow (0x1000).
void LitBySun(GameObject* pObject)
{
    LitByLights(pObject);
    // Version 1: a version-0 visual with 0x800 would carry a word of its own.
    pObject->visual.version = 1;
    pObject->visual.flags |= 0x800 | 0x1000;
}

// The character's two bones as the skeleton names them.
constexpr std::uint32_t kRootBone = 0x00C00311;
constexpr std::uint32_t kChildBone = 0x00C00312;

// The dancer stands before the camera and plays its list's default item: one
// second in which its root slides one unit along y and its child bone turns
// a quarter turn about z, so its pose and palette change every frame.
void AddDancer(BigFileWriter* w, std::vector<std::uint32_t>* objects)
{
    // Linear keys: the headless frames take a millisecond or two, far less
    // than an animation frame, and the keys are interpolated between.
    constexpr std::uint16_t kLast = 29;
    constexpr std::uint32_t kTranslationY = 0x41c3f1f1;
    constexpr std::uint32_t kEulerZ = 0x9f80ab82;
    Animation dance;
    dance.frameCount = kLast + 1;
    dance.tracks = {{0, 1, {{kTranslationY, 0, HermiteCurve({{0, 0.0f}, {kLast, 1.0f}})}}},
                    {kChildBone, 2, {{kEulerZ, 0, HermiteCurve({{0, 0.0f}, {kLast, 1.5707964f}})}}}};
    w->Add(kDanceAnimation, kTypeAnimation, AnimationEntry(dance));
    AnimSet set;
    // The entry's value byte is its frame rate: 30 frames a second.
    set.entries = {{1, 30, 255, kDanceAnimation}};
    w->Add(kDanceSet, kTypeAnimSet, AnimSetEntryBytes(set));
    w->Add(kDanceList, kTypeAnimList, AnimListEntryBytes({0, 0, {kDanceSet}}));

    GameObject dancer = SceneryObject(2.0f, kGeometryCharacter);
    dancer.identityFlags |= 0x10;  // the animation actor
    // On the floor's near edge, before the wall, within ten units of the
    // camera: the animation updates an actor whose elapsed frames times ten
    // units reach it, so further away its pose would move every other frame.
    // Its visual keeps the default flags: a visual that never fades (0x400)
    // is drawn as an overlay in screen space.
    dancer.position = Shifted(0.0f, -5.5f, 0.0f);
    dancer.localBox = {-1.0f, -0.5f, 0.0f, 1.0f, 0.5f, 2.0f};
    dancer.actor.references = {kDanceList};
    // The world has no ambient light: lit by nothing, the dancer would draw
    // black wherever materials draw through their lit shaders. It casts no
    // shadow, so that it is drawn once a frame.
    LitByLights(&dancer);
    w->Add(kDancer, kTypeGameObject, MakeGameObject(dancer));
    objects->push_back(kDancer);
}

// The sun: a directional light (kind 3) that may light visuals (0x1),
// keeps back-lists of what it lights and casts the sun's shadow (0x4800).
// It shines along its second row; its two day keys, morning (slot 0) and
// evening (slot 15), give it its direction and colour through the day: low
// from the right and warm in the morning, from above left in the evening.
void AddSun(BigFileWriter* w, std::uint32_t objectKey, std::array<float, 3> position,
            std::vector<std::uint32_t>* pObjects)
{
    Light light;
    light.kind = 3;
    light.flags = 0x4801;
    light.group = 1;
    light.dayKeyMask = 0x8001;
    const auto key = [](std::array<float, 3> d, std::array<float, 4> colour) {
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        LightDayKey k;
        k.colour = colour;
        // Row 0 across the direction in the ground plane, row 2 completing.
        const std::array<float, 3> y{d[0] / n, d[1] / n, d[2] / n};
        const float m = std::sqrt(y[0] * y[0] + y[1] * y[1]);
        const std::array<float, 3> x{y[1] / m, -y[0] / m, 0.0f};
        const std::array<float, 3> z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        k.rows = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
        return k;
    };
    light.dayKeys[0] = key({-0.5f, 0.3f, -0.8f}, {1.0f, 0.9f, 0.8f, 1.0f});
    light.dayKeys[15] = key({0.5f, 0.3f, -0.8f}, {0.9f, 0.9f, 1.0f, 1.0f});
    GameObject sun;
    sun.identityFlags = 0x4003;  // matrix placement, light
    std::copy(position.begin(), position.end(), sun.matrix.begin() + 12);
    ByteWriter block;
    block.Raw(MakeLightRecord(light)).U16(0);  // no objects listed after it
    sun.light.data = block.Data();
    sun.light.references = LightReferenceTable(light);
    w->Add(objectKey, kTypeGameObject, MakeGameObject(sun));
    pObjects->push_back(objectKey);
}

// The first world's game menu: page "main" of an image of the sample's 2D
// texture, a panel, a caption in the pixmap font "Letters" and a button
// shown by the button area "knob"; the font's glyphs "a" to "e" on the
// glyph texture; and the object whose model opens the page.
void AddMenu(BigFileWriter* w, std::vector<std::uint32_t>* objects)
{
    constexpr std::uint32_t kTexture2DKey = 0x00C00001;
    constexpr std::uint32_t kGlyphsKey = 0x00C00005;
    char szName[16];
    const auto KeyName = [&szName](std::uint32_t key) {
        std::snprintf(szName, sizeof szName, "%08X", key);
        return std::string(szName);
    };
    KfnFont font;
    font.name = "Letters";
    for (std::uint16_t i = 0; i < 5; ++i) {
        KfnGlyph glyph;
        glyph.code = std::uint16_t('a' + i);
        glyph.uMin = 0.125f * float(i);
        glyph.uMax = 0.125f * float(i + 1);
        glyph.vMax = 1.0f;
        glyph.width = 8;
        glyph.height = 12;
        glyph.advance = 9;
        font.glyphs.push_back(glyph);
    }
    font.blocks[0] = MakeKfnBlock('a', 'e', 0);
    font.pageFiles = {KeyName(kGlyphsKey)};
    w->Add(kMenuFont, kTypeMenuFont, MakeEntry(MakeKelstFont(font)));

    KpbPackage package = KpbMinimalPackage("sample");
    package.materials.push_back({.id = KpbId("picture"), .texture = KeyName(kTexture2DKey), .left = 0, .top = 0,
                                 .right = 16, .bottom = 16});
    // A family names a font of its own package.
    package.fonts = {{kKpbPixmapFont, KeyName(kMenuFont), std::nullopt, "Letters"}};
    package.fontFamilies = {{KpbId("Sans"), "Sans", {"Letters", ""}}};
    const auto Element = [](std::int32_t type, const char* name, std::array<std::int16_t, 4> rect) {
        KpbElement element;
        element.type = type;
        element.id = KpbId(name);
        KpbKeyframe keyframe;
        keyframe.state.rect = rect;  // xMin, xMax, yMin, yMax
        element.keyframes.push_back(keyframe);
        return element;
    };
    KpbElement picture = Element(kKpbImage, "picture", {40, 200, 40, 140});
    picture.widget.material = KpbMaterialRef{KpbId("picture"), ""};
    picture.keyframes[0].state.imageValues = {1.0f, 1.0f, 0.0f, 0.0f};
    picture.keyframes[0].state.cornerColors = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    KpbElement panel = Element(kKpbRectShape, "panel", {220, 600, 40, 140});
    panel.widget.shapeFlagA = 1;
    panel.widget.shapeFlagB = 1;
    panel.keyframes[0].state.shapeValue = 3;
    panel.keyframes[0].state.shapeColor = 0xFFE0C040u;
    panel.keyframes[0].state.color = 0xC0203040u;
    KpbElement caption = Element(kKpbText, "caption", {240, 580, 60, 120});
    caption.widget.text = u"abc";
    caption.widget.fontFamily = {"Sans", ""};
    caption.keyframes[0].state.fontHeight = 24;
    // A button instance's state places it by its top-left corner; its size
    // is its area's (the knob's face, 160 x 40).
    KpbElement button = Element(kKpbButtonInstance, "start", {});
    button.keyframes[0].state.x = 40;
    button.keyframes[0].state.y = 160;
    button.widget.links[0] = KpbAreaLink{0, "", KpbId("knob"), false};
    KpbArea page;
    page.type = kKpbPage;
    page.id = KpbId("main");
    page.elements = {picture, panel, caption, button};
    KpbArea knob;
    knob.type = kKpbButton;
    knob.id = KpbId("knob");
    knob.elements = {Element(kKpbRectShape, "face", {0, 160, 0, 40})};
    knob.elements[0].widget.shapeFlagA = 0;
    knob.elements[0].widget.shapeFlagB = 1;
    knob.elements[0].keyframes[0].state.color = 0xFF40A060u;
    package.areas = {page, knob};
    w->Add(kMenuPackage, kTypeMenuPackage, MakeEntry(MakeKelstPackage(package)));

    w->Add(kMenuHost, kTypeGameObject, MakeGameObject(AiObject(kMenuModel)));
    objects->push_back(kMenuHost);
}

// The first world's sound: an object to the listener's right whose sound
// component's single slot holds a bank group naming the set's two events
// (entry 0 plays the sine once, entry 1 loops it), and whose timeline plays
// entry 0 of that slot shortly after the world starts.
void AddSoundObject(BigFileWriter* w, const SoundSampleSet& set, std::vector<std::uint32_t>* objects)
{
    w->Add(kSoundBankGroup, kBankGroupType, MakeBankGroupEntry(SoundSampleSetBankGroup(set)));

    w->Add(kSoundTimeline, kTypeTimeline, MakeTimeline(MakeSlotSoundTimeline(kSoundBankGroup, 0, 0.1f, 4.5f, 5.0f)));

    GameObject object;
    object.identityFlags = 0x802001;  // position, sound, sequence
    object.position = kSoundPosition;
    ObjectSoundComponent component;
    component.bankGroup = kSoundBankGroup;
    object.sound.data = WriteObjectSoundComponent(component, &object.sound.references);
    object.timelineKeys = {kSoundTimeline};
    w->Add(kSoundObject, kTypeGameObject, MakeGameObject(object));
    objects->push_back(kSoundObject);
}

// The level the set's sine reaches its side's channel with at the object's
// distance (wholly to one side, it sounds on that side alone): its own RMS
// attenuated by the project's default roll-off (0 dB up to the saturation
// distance, then the inverse distance law up to the maximum distance). False
// for a roll-off with a fade, which this does not follow.
bool ExpectedSoundLevel(const SoundSampleSet& set, float* pfDb)
{
    const float satur = set.rollOff[0], maximum = set.rollOff[1];
    if (set.rollOff[2] != -1.0f || set.rollOff[3] != -1.0f || satur <= 0.0f)
        return false;
    float d = std::sqrt(kSoundPosition[0] * kSoundPosition[0] + kSoundPosition[1] * kSoundPosition[1] +
                        kSoundPosition[2] * kSoundPosition[2]);
    if (maximum != -1.0f && d > maximum)
        d = maximum;
    const float rollOff = d <= satur ? 0.0f : 20.0f * std::log10(satur / d);
    *pfDb = 20.0f * std::log10(set.amplitude / std::sqrt(2.0f)) + rollOff;
    return true;
}

// The ledge: a 4 x 4 quad at z = 1 beyond the floor's right edge (x 7 to
// 11, y 3 to 7), nothing under it, stored as its object's zone set: a
// collision mesh list of one mesh linked to its cooked triangles. The
// object has no physics description of its own: the world makes its static
// shape from the mesh when it comes in. Its four group words are the
// ground slab's (group 1, meeting what the spheres are). A sphere like the
// first one falls onto it from z = 5 and comes to rest at z = 1.5; without
// the ledge's shape it would fall past it for good. False when the runtime's
// cooker refuses the quad (nothing of the ledge is written then).
bool AddLedge(BigFileWriter* w, std::vector<std::uint32_t>* objects)
{
    CollisionMesh quad;
    quad.points = {{0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, {4.0f, 4.0f, 0.0f}};
    quad.triangles.resize(2);
    quad.triangles[0] = MeshTriangle{{0, 1, 2}, 0};
    quad.triangles[1] = MeshTriangle{{1, 3, 2}, 0};
    quad.vectors = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    // One entry of hit codes, which every triangle names.
    quad.indexEntries = {{1, 2, 3, 4, 5, 6, 7, 8}};
    quad.words = {5, 5, 5, 5};
    quad.links = {kLedgeCooked};
    // The cooker runs only while started: an entry cooked without it would
    // be empty, and the game would load the mesh without its triangles.
    NxInitCooking();
    const Bytes cooked = CookedMeshPayload(quad, false);
    NxCloseCooking();
    if (cooked.empty())
        return false;
    w->Add(kLedgeCooked, kTypeCookedMesh, MakeEntry(cooked));
    w->Add(kLedgeMesh, kTypeCollisionMesh, CollisionMeshEntry(quad));
    w->Add(kLedgeMeshes, kTypeCollisionMeshList, CollisionMeshListEntry({kLedgeMesh}));

    GameObject ledge;
    ledge.identityFlags = 0x20000223;  // position, matrix, zone set, box stored with it
    ledge.flagByte3 = 0x02;            // the zone set is read
    ledge.zoneSetKey = kLedgeMeshes;
    ledge.position = Shifted(7.0f, 3.0f, 1.0f);
    std::copy(ledge.position.begin(), ledge.position.end(), ledge.matrix.begin() + 12);
    ledge.localBox = {0.0f, 0.0f, -0.1f, 4.0f, 4.0f, 0.1f};
    w->Add(kLedge, kTypeGameObject, MakeGameObject(ledge));
    objects->push_back(kLedge);

    GameObject sphere = SceneryObject(9.0f, kGeometryBall);
    sphere.identityFlags |= 0x880;
    sphere.dynamicsKey = kSphereDescription;
    sphere.zoneListKey = kLedgeSphereZones;
    const std::array<float, 3> afSphere = Shifted(9.0f, 5.0f, 5.0f);
    std::copy(afSphere.begin(), afSphere.end(), sphere.matrix.begin() + 12);
    LitBySun(&sphere);
    w->Add(kLedgeSphere, kTypeGameObject, MakeGameObject(sphere));
    objects->push_back(kLedgeSphere);
    VolumeRecord ball;
    ball.flags = 0x200;
    ball.filterWords = {1, 0, 1, 0};
    ball.kind = 2;  // sphere
    ball.shape = {0.0f, 0.0f, 0.0f, 0.5f};
    w->Add(kLedgeSphereZone, kTypeVolume, MakeEntry(VolumePayload(ball)));
    w->Add(kLedgeSphereZones, kTypeVolumeList, VolumeListEntry({kLedgeSphereZone}));

    GameObject zoned;
    zoned.identityFlags = 0x00000A03;  // position, matrix, bounds, zone list
    zoned.kind = 4;                    // its box is its zones' box,
    zoned.stateFlags |= 0x0010;        // computed, not stored
    zoned.zoneListKey = kZoneBoxZones;
    zoned.position = Shifted(12.0f, 6.0f, 3.0f);
    std::copy(zoned.position.begin(), zoned.position.end(), zoned.matrix.begin() + 12);
    w->Add(kZoneBoxObject, kTypeGameObject, MakeGameObject(zoned));
    objects->push_back(kZoneBoxObject);
    // No solid or trigger flag: the zone makes no physics shape.
    VolumeRecord box;
    box.kind = 3;  // a box by its corners
    box.shape = {-1.0f, -0.5f, 0.0f, 1.0f, 0.5f, 2.0f};
    w->Add(kZoneBoxZone, kTypeVolume, MakeEntry(VolumePayload(box)));
    w->Add(kZoneBoxZones, kTypeVolumeList, VolumeListEntry({kZoneBoxZone}));
    return true;
}

bool AddFirstWorld(BigFileWriter* w, const SoundSampleSet& set)
{
    std::vector<std::uint32_t> objects;
    for (unsigned i = 0; i < 3; ++i) {
        GameObject object = SceneryObject(10.0f + static_cast<float>(i), kGeometryScenery);
        if (i > 0)
            object.templateKey = kFirstWorld + 0x10;
        w->Add(kFirstWorld + 0x10 + i, kTypeGameObject, MakeGameObject(object));
        objects.push_back(kFirstWorld + 0x10 + i);
    }
    // The ground and the sphere carry their physics description and one
    // zone each (a slab under the whole floor whose top is at z = 0, a sphere
    // of radius 0.5); dynamics give them a matrix placement.
    // The ground is also the floor that navigation walks on: the first
    // corner, at (-6, -6), of its 12 x 12 navigation shape, whose bounds box
    // covers the shape so that the broad phase puts the floor in the
    // contact list of an object standing on it.
    GameObject ground = SceneryObject(-6.0f, kGeometryScenery);
    ground.identityFlags |= 0x880;
    ground.dynamicsKey = kGroundDescription;
    ground.zoneListKey = kGroundZones;
    ground.visual.geometryKey = kGeometryFloor;
    ground.position = Shifted(-6.0f, -6.0f, 0.0f);
    std::copy(ground.position.begin(), ground.position.end(), ground.matrix.begin() + 12);
    ground.localBox = {0.0f, 0.0f, -1.0f, 12.0f, 12.0f, 1.0f};
    ground.kind = 1;
    ground.kindKey = kFloorShape;
    ground.stateFlags = 0;  // in the broad phase
    LitBySun(&ground);
    w->Add(kGround, kTypeGameObject, MakeGameObject(ground));
    objects.push_back(kGround);
    GameObject sphere = SceneryObject(5.0f, kGeometryBall);
    sphere.identityFlags |= 0x880;
    sphere.dynamicsKey = kSphereDescription;
    sphere.zoneListKey = kSphereZones;
    const std::array<float, 3> afSphere = Shifted(5.0f, 5.0f, 5.0f);
    std::copy(afSphere.begin(), afSphere.end(), sphere.matrix.begin() + 12);
    LitBySun(&sphere);
    w->Add(kSphere, kTypeGameObject, MakeGameObject(sphere));
    objects.push_back(kSphere);
    // Both zones carry their own filter words: each has bit 0 and meets bit
    // 0 (a zone whose words are all 0 makes no shape). The slab also has bit
    // 2, the collision-group field's default place: its shape is in group 1,
    // the group character controllers walk on.
    VolumeRecord slab;
    slab.flags = 0x200;
    slab.filterWords = {5, 5, 5, 5};
    slab.kind = 3;  // box by minimum and maximum
    // Posed on the ground at (-6, -6, 0): the floor, 12 x 12 and 1 thick, its
    // top at z = 0 (z is up).
    slab.shape = {0.0f, 0.0f, -1.0f, 12.0f, 12.0f, 0.0f};
    w->Add(kGroundZone, kTypeVolume, MakeEntry(VolumePayload(slab)));
    w->Add(kGroundZones, kTypeVolumeList, VolumeListEntry({kGroundZone}));
    VolumeRecord ball;
    ball.flags = 0x200;
    ball.filterWords = {1, 0, 1, 0};
    ball.kind = 2;  // sphere
    ball.shape = {0.0f, 0.0f, 0.0f, 0.5f};
    w->Add(kSphereZone, kTypeVolume, MakeEntry(VolumePayload(ball)));
    w->Add(kSphereZones, kTypeVolumeList, VolumeListEntry({kSphereZone}));

    // The ground: one static shape (no body) from its first zone.
    PhysicsConfiguration groundConfiguration;
    ShapeRecord groundShape;
    groundShape.body = 255;
    groundConfiguration.shapes.push_back(groundShape);
    w->Add(kGroundDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({groundConfiguration}));
    // The sphere: one moving body with gravity that drives its object, its
    // shape from its first zone.
    PhysicsConfiguration sphereConfiguration;
    BodyRecord body;
    body.flags = 0x12;
    sphereConfiguration.bodies.push_back(body);
    sphereConfiguration.shapes.push_back(ShapeRecord{});
    w->Add(kSphereDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({sphereConfiguration}));
    if (!AddLedge(w, &objects))
        return false;

    WorldResource world;
    world.objectTableKey = kFirstWorld + 1;
    world.settingsKey = kFirstWorld + 2;
    world.navShapeListKey = kFirstWorld + 3;
    world.menuKeys = {kMenuPackage};
    w->Add(kFirstWorld, kTypeWorld, MakeWorld(world));
    w->Add(kFirstWorld + 2, kTypeWorldSettings, MakeWorldSettings(SampleSettings(true)));
    AddFloorNavigation(w);
    // The walker stands on the floor, left of the wall, with a navigation
    // block, a contact list, a physics component for its controller and its
    // AI.
    GameObject walker = AiObject(kWalkerModel);
    // position, dynamics, box stored with it, AI, navigation, contact list
    walker.identityFlags = 0x200C1389;  // and a visual: a figure 1.8 high
    walker.visual.geometryKey = kGeometryFigure;
    walker.dynamicsKey = kWalkerDescription;
    w->Add(kWalkerDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({PhysicsConfiguration{}}));
    walker.position = Shifted(-4.0f, 0.0f, 0.0f);
    // dynamics give it a matrix placement
    std::copy(walker.position.begin(), walker.position.end(), walker.matrix.begin() + 12);
    walker.localBox = {-0.3f, -0.3f, 0.0f, 0.3f, 0.3f, 1.8f};
    ByteWriter block;
    WriteNavBlock(block, NavBlockForm{});
    walker.navigation.data = block.Data();
    LitBySun(&walker);
    w->Add(kWalker, kTypeGameObject, MakeGameObject(walker));
    objects.push_back(kWalker);
    AddDancer(w, &objects);
    // The wall stands where navigation has its hole: along x = 0 from
    // y = -3 to 3, 2 high.
    GameObject wallObject = SceneryObject(0.0f, kGeometryWall);
    wallObject.localBox = {-0.1f, -3.0f, 0.0f, 0.1f, 3.0f, 2.0f};
    LitBySun(&wallObject);
    w->Add(kWall, kTypeGameObject, MakeGameObject(wallObject));
    objects.push_back(kWall);
    AddSun(w, kSun, Shifted(0.0f, 0.0f, 10.0f), &objects);
    AddMenu(w, &objects);
    AddEffects(w, &objects);
    AddSoundObject(w, set, &objects);
    w->Add(kFirstWorld + 1, kTypeObjectTable, MakeObjectTable(objects));
    w->Add(kFirstWorld + 3, kTypeNavShapeList, MakeNavShapeList({kFloorShape, kWallShape}));
    return true;
}

// ---- graphics ----
// Textures: a 2D texture, a DXT1 one, a zlib-wrapped one, a cube and the
// font's glyph sheet.
constexpr std::uint32_t kTexture2D = 0x00C00001;
constexpr std::uint32_t kTextureDxt = 0x00C00002;
constexpr std::uint32_t kTextureZlib = 0x00C00003;
constexpr std::uint32_t kTextureCube = 0x00C00004;
constexpr std::uint32_t kTextureGlyphs = 0x00C00005;
// Render materials, each of one standard layer.
constexpr std::uint32_t kMaterialPlain = 0x00C00101;
constexpr std::uint32_t kMaterialTwoTextures = 0x00C00102;
constexpr std::uint32_t kMaterialEnvironment = 0x00C00103;
// Meshes, the skeleton, the geometries and the font.
constexpr std::uint32_t kFloatMesh = 0x00C00201;
constexpr std::uint32_t kCompressedMesh = 0x00C00202;
constexpr std::uint32_t kSkinnedMeshNear = 0x00C00203;
constexpr std::uint32_t kSkinnedMeshFar = 0x00C00204;
constexpr std::uint32_t kFloorMesh = 0x00C00205;
constexpr std::uint32_t kWallMesh = 0x00C00206;
constexpr std::uint32_t kBallMesh = 0x00C00207;
constexpr std::uint32_t kFigureMesh = 0x00C00208;
constexpr std::uint32_t kScreenMesh = 0x00C00209;
constexpr std::uint32_t kSkeleton = 0x00C00301;
// The text font and the fonts of the first world's slots, one per material.
constexpr std::uint32_t kFont = 0x00C00501;
constexpr std::uint32_t kSlotFonts[] = {0x00C00502, 0x00C00503, 0x00C00504};
constexpr std::uint32_t kSlotMaterials[] = {kMaterialPlain, kMaterialTwoTextures, kMaterialEnvironment};

// The effects of the first world. The fountain's generator draws its
// particles with the first of the particle default materials (a graph
// material of one constant colour, which the engine loads at start-up from
// its fixed key) and the 2D texture: up to
// 64 at a time, rising 1.5 units a second for 1.5 to 2 seconds. The
// deflector beside it is a radial force source. The emitter object's effect
// list names a list of one continuous emitter of the same texture as its
// template.
void AddEffects(BigFileWriter* w, std::vector<std::uint32_t>* pObjects)
{
    Generator generator;
    generator.renderFlags = 0x101;  // the default material, a colour texture
    generator.capacity = 64;
    generator.lifeMin = 1.5f;
    generator.lifeMax = 2.0f;
    generator.sizeA = generator.sizeB = FlatCurve({0.3f, 0.3f}, 3, 2);
    generator.velocityA = generator.velocityB = FlatCurve({0.0f, 0.0f, 1.5f}, 2, 3);
    GeneratorReferences textures;
    textures.colorTexture = kTexture2D;
    w->Add(kFountainGenerator, kGeneratorType, MakeGeneratorEntry(generator, textures));
    // The default material glows orange: a constant colour into the
    // definition node's emissive colour (input 5) and alpha (input 11).
    GraphMaterialResource material = MakeEmptyGraphMaterial(2);
    GraphSubGraph& graph = material.graphs[0];
    graph.nodes[0].inputs.resize(12);
    graph.nodes[0].inputs[5] = {2, 0, SHD_eSelector_XYZ};
    graph.nodes[0].inputs[11] = {2, 0, SHD_eSelector_W};
    graph.nodes.push_back({"eSID_ConstantColor", {}, FloatParams({1.0f, 0.55f, 0.1f, 1.0f, 1.0f}), -1});
    w->Add(PAR_fn_ulDefaultMaterialKey(0), SHD_C_uwTypeGraphMaterial, MakeGraphMaterialEntry(material));
    GameObject fountain;
    fountain.identityFlags = 0x20103;  // matrix placement, extended block, particles
    const std::array<float, 3> afFountain = Shifted(-4.5f, -5.0f, 0.2f);
    std::copy(afFountain.begin(), afFountain.end(), fountain.matrix.begin() + 12);
    ByteWriter dust;
    dust.U32(3).F32(0.0f).U32(0);  // version, run-ahead, tree value; the generator by reference
    fountain.dust.data = dust.Data();
    fountain.dust.references = {kFountainGenerator};
    w->Add(kFountain, kTypeGameObject, MakeGameObject(fountain));
    pObjects->push_back(kFountain);

    GameObject deflector;
    deflector.identityFlags = 0x143;  // matrix placement, deflector, extended block
    deflector.deflector.kind = 0;     // radial
    const std::array<float, 3> afDeflector = Shifted(-3.5f, -5.0f, 1.0f);
    std::copy(afDeflector.begin(), afDeflector.end(), deflector.matrix.begin() + 12);
    w->Add(kDeflector, kTypeGameObject, MakeGameObject(deflector));
    pObjects->push_back(kDeflector);

    EffectList list;
    EffectElement element;
    element.kind = 1;  // an emitter
    element.emitter.resource = kTexture2D;
    element.emitter.sizeX = element.emitter.sizeY = {0.2f, 0.2f, 0.2f, 0.2f};
    // No burst windows: it emits from the start (the first window would
    // open after a period, when the walker may have left this world).
    element.emitter.burstPeriod = element.emitter.burstDuration = 0.0f;
    list.elements.push_back(element);
    w->Add(kEmitterList, kEffectListType, MakeEffectListEntry(list));
    GameObject emitter;
    // Bounds too: the renderer collects an effect list's object by its box,
    // which is computed (state 0x10) from the list's bounds.
    emitter.identityFlags = 0x10000303;  // matrix placement, extended block, bounds, effect list
    emitter.stateFlags = 0x0018;
    const std::array<float, 3> afEmitter = Shifted(-4.5f, 4.5f, 0.2f);
    std::copy(afEmitter.begin(), afEmitter.end(), emitter.matrix.begin() + 12);
    emitter.effectList.references = {kEmitterList};
    w->Add(kEmitterObject, kTypeGameObject, MakeGameObject(emitter));
    pObjects->push_back(kEmitterObject);
}

constexpr std::uint16_t kTypeTexture = 20705;
constexpr std::uint16_t kTypeCubeTexture = 3718;
constexpr std::uint16_t kTypeMaterial = 13364;
constexpr std::uint16_t kTypeGeometry = 7668;
constexpr std::uint16_t kTypeFont = 6612;
// Texture formats as version 2 numbers them.
constexpr std::uint8_t kFormatArgb = 4;
constexpr std::uint8_t kFormatDxt1 = 8;

// The layers' share of standard-key word 0: the texture count, and the
// environment map of the cube material.
constexpr std::uint32_t kOneTexture = 1u << SHC_C_ulW0TexCountShift;
constexpr std::uint32_t kTwoTextures = 2u << SHC_C_ulW0TexCountShift;
constexpr std::uint32_t kLayerWords[] = {kOneTexture, kTwoTextures, kOneTexture | SHC_C_ulW0EnvMap, kOneTexture};
// What a draw of the sample adds to the key in word 2: nothing for the
// float mesh, compression, skinning.
constexpr std::uint32_t kObjectWords[] = {0, SHC_C_ulW2Compressed, SHC_C_ulW2Skinned};
// The headless device's shader levels (vs_3_0, ps_3_0).
constexpr std::int32_t kVertexLevel = 5;
constexpr std::int32_t kPixelLevel = 13;

TextureResource Texture(std::uint8_t format, std::uint16_t edge, std::uint8_t levels, unsigned faces, bool zlib)
{
    TextureResource t;
    t.zlib = zlib;
    t.width = t.height = edge;
    t.levels = levels;
    t.format = format;
    t.levelData = TextureLevelData(format, edge, edge, levels, faces, [](unsigned l, unsigned f, std::size_t i) {
        return static_cast<unsigned>(i * 7 + l * 31 + f * 53);
    });
    return t;
}

MaterialResource Material(std::uint32_t layerWord, const std::vector<std::uint32_t>& textures)
{
    MaterialLayer layer;
    layer.flagsWord = layerWord;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        MaterialSlot slot;
        slot.baseKey = textures[i];
        slot.type = static_cast<std::uint8_t>(i);
        layer.slots.push_back(slot);
    }
    MaterialResource m;
    m.layers = {layer};
    return m;
}

// A grid of n x n quads of edge 1 in the z = 0 plane around the origin, one
// sub-mesh on material 0; skinned vertices are bound to the first two bones
// by their x.
Mesh Grid(std::uint32_t flags, unsigned n)
{
    Mesh m;
    m.flags = flags;
    const float half = static_cast<float>(n) / 2.0f;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x) {
            MeshVertex v;
            v.position = {static_cast<float>(x) - half, static_cast<float>(y) - half, 0.0f};
            v.uv[0] = {static_cast<float>(x) / static_cast<float>(n), static_cast<float>(y) / static_cast<float>(n)};
            const auto toSecond = static_cast<std::uint8_t>(255 * x / n);
            v.weights = {static_cast<std::uint8_t>(255 - toSecond), toSecond, 0, 0};
            v.indices = {0, 1, 0, 0};
            m.vertices.push_back(v);
        }
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            const auto a = static_cast<std::uint16_t>(y * (n + 1) + x);
            const auto b = static_cast<std::uint16_t>(a + n + 1);
            m.indices.insert(m.indices.end(), {a, static_cast<std::uint16_t>(a + 1), b,
                                               static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(b + 1), b});
        }
    MeshSubMesh s;
    s.vertexCount = static_cast<std::uint16_t>(m.vertices.size());
    s.primitiveCount = static_cast<std::uint16_t>(m.indices.size() / 3);
    if (flags & kMeshSkinned)
        s.palette = {0, 1};
    m.subMeshes = {s};
    return m;
}

// A grid with each vertex moved by f (texture coordinates kept); the
// triangles keep their order, so f must keep the side they face.
template <class F>
Mesh Moved(Mesh m, F f)
{
    for (MeshVertex& v : m.vertices)
        v.position = f(v.position);
    return m;
}

// A ball of radius 0.5 around the origin: n bands of 2n quads, each facing
// out.
Mesh Ball(unsigned n)
{
    Mesh m;
    constexpr float kPi = 3.14159265f;
    for (unsigned b = 0; b <= n; ++b)
        for (unsigned a = 0; a <= 2 * n; ++a) {
            const float fPolar = kPi * static_cast<float>(b) / static_cast<float>(n);
            const float fAround = kPi * static_cast<float>(a) / static_cast<float>(n);
            MeshVertex v;
            v.position = {0.5f * std::sin(fPolar) * std::cos(fAround), 0.5f * std::sin(fPolar) * std::sin(fAround),
                          -0.5f * std::cos(fPolar)};
            v.uv[0] = {static_cast<float>(a) / static_cast<float>(n), static_cast<float>(b) / static_cast<float>(n)};
            m.vertices.push_back(v);
        }
    const unsigned row = 2 * n + 1;
    for (unsigned b = 0; b < n; ++b)
        for (unsigned a = 0; a < 2 * n; ++a) {
            const auto i = static_cast<std::uint16_t>(b * row + a);
            const auto j = static_cast<std::uint16_t>(i + row);
            m.indices.insert(m.indices.end(), {i, static_cast<std::uint16_t>(i + 1), j, static_cast<std::uint16_t>(i + 1),
                                               static_cast<std::uint16_t>(j + 1), j});
        }
    MeshSubMesh s;
    s.vertexCount = static_cast<std::uint16_t>(m.vertices.size());
    s.primitiveCount = static_cast<std::uint16_t>(m.indices.size() / 3);
    m.subMeshes = {s};
    return m;
}

GeometryElement Element(std::uint32_t mesh, std::uint32_t material)
{
    GeometryElement e;
    e.meshKey = mesh;
    e.materials = {material};
    return e;
}

void AddGraphics(BigFileWriter* w)
{
    w->Add(kTexture2D, kTypeTexture, MakeEntry(MakeTextureResource(Texture(kFormatArgb, 16, 2, 1, false))));
    w->Add(kTextureDxt, kTypeTexture, MakeEntry(MakeTextureResource(Texture(kFormatDxt1, 16, 1, 1, false))));
    w->Add(kTextureZlib, kTypeTexture, MakeEntry(MakeTextureResource(Texture(kFormatArgb, 32, 1, 1, true))));
    w->Add(kTextureCube, kTypeCubeTexture, MakeEntry(MakeTextureResource(Texture(kFormatArgb, 8, 1, 6, false))));
    w->Add(kTextureGlyphs, kTypeTexture, MakeEntry(MakeTextureResource(Texture(kFormatArgb, 64, 1, 1, true))));

    w->Add(kMaterialPlain, kTypeMaterial, MakeMaterialEntry(Material(kLayerWords[0], {kTexture2D})));
    w->Add(kMaterialTwoTextures, kTypeMaterial,
           MakeMaterialEntry(Material(kLayerWords[1], {kTextureDxt, kTextureZlib})));
    w->Add(kMaterialEnvironment, kTypeMaterial,
           MakeMaterialEntry(Material(kLayerWords[2], {kTexture2D, kTextureCube})));
    w->Add(kMaterialText, kTypeMaterial, MakeMaterialEntry(Material(kLayerWords[3], {kTextureGlyphs})));

    w->Add(kFloatMesh, kMeshType, MakeEntry(MakeMeshResource(Grid(0, 4))));
    w->Add(kCompressedMesh, kMeshType, MakeEntry(MakeMeshResource(Grid(kMeshCompressed, 2))));
    // The dancer's figure: 2 x 2 standing upright, facing -y (the camera),
    // its left edge on the root bone and its right edge on the child.
    using Point = std::array<float, 3>;
    const auto upright = [](float fScale) {
        return [fScale](const Point& p) { return Point{fScale * p[0], 0.0f, fScale * p[1] + 1.0f}; };
    };
    w->Add(kSkinnedMeshNear, kMeshType, MakeEntry(MakeMeshResource(Moved(Grid(kMeshSkinned, 4), upright(0.5f)))));
    w->Add(kSkinnedMeshFar, kMeshType,
           MakeEntry(MakeMeshResource(Moved(Grid(kMeshSkinned | kMeshCompressed, 2), upright(1.0f)))));
    // The floor: 12 x 12 from the ground's corner, facing up. The wall: 6
    // long and 2 high in the plane x = -0.1, facing -x (towards the camera):
    // the grid's x runs along -y so that its triangles face that way.
    w->Add(kFloorMesh, kMeshType, MakeEntry(MakeMeshResource(Moved(Grid(0, 12), [](const Point& p) {
               return Point{p[0] + 6.0f, p[1] + 6.0f, 0.0f};
           }))));
    w->Add(kWallMesh, kMeshType, MakeEntry(MakeMeshResource(Moved(Grid(0, 6), [](const Point& p) {
               return Point{-0.1f, -p[0], (p[1] + 3.0f) / 3.0f};
           }))));
    // The walker's figure: 0.6 wide and 1.8 high, facing -y (the camera).
    w->Add(kFigureMesh, kMeshType, MakeEntry(MakeMeshResource(Moved(Grid(0, 2), [](const Point& p) {
               return Point{0.3f * p[0], 0.0f, 0.9f * (p[1] + 1.0f)};
           }))));
    w->Add(kBallMesh, kMeshType, MakeEntry(MakeMeshResource(Ball(8))));
    // The second world's screen: 8 wide and 6 high, facing -y, the movie's
    // frame across it upright.
    w->Add(kScreenMesh, kMeshType, MakeEntry(MakeMeshResource(Moved(Grid(0, 2), [](const Point& p) {
               return Point{4.0f * p[0], 0.0f, 3.0f * (p[1] + 1.0f)};
           }))));

    // Two bones: a root and a child one unit along x.
    Skeleton skeleton;
    SkeletonBone root;
    root.key = kRootBone;
    SkeletonBone child;
    child.key = kChildBone;
    child.parent = 0;
    child.translation = {1.0f, 0.0f, 0.0f};
    child.model[12] = 1.0f;
    skeleton.bones = {root, child};
    w->Add(kSkeleton, kSkeletonType, MakeEntry(MakeSkeletonResource(skeleton)));

    // The character: LOD 0 near, LOD 1 from 30 units, with the skeleton.
    // Each level's mesh has its own vertices (flag 0x8): by default the
    // further levels would draw from LOD 0's vertex buffer.
    GeometryResource character;
    character.flags = 0x8;
    character.lods = {{0.0f, 0}, {30.0f, 0}};
    character.elements = {{Element(kSkinnedMeshNear, kMaterialPlain)}, {Element(kSkinnedMeshFar, kMaterialPlain)}};
    character.skeletonKey = kSkeleton;
    w->Add(kGeometryCharacter, kTypeGeometry, MakeGeometryEntry(character));
    // The scenery: a float LOD 0 and a compressed LOD 1 from 40 units, an
    // element of two textures and one with the environment map, linked to
    // the character.
    GeometryResource scenery;
    scenery.flags = 0x4 | 0x8;
    scenery.linkedKey = kGeometryCharacter;
    scenery.lods = {{0.0f, 0}, {40.0f, 0}};
    scenery.elements = {{Element(kFloatMesh, kMaterialTwoTextures), Element(kFloatMesh, kMaterialEnvironment)},
                        {Element(kCompressedMesh, kMaterialTwoTextures), Element(kCompressedMesh, kMaterialEnvironment)}};
    w->Add(kGeometryScenery, kTypeGeometry, MakeGeometryEntry(scenery));
    // The floor and the wall: one level, one plainly textured element each.
    struct Shape {
        std::uint32_t m_geometry, m_mesh, m_material;
    };
    for (const Shape& shape : {Shape{kGeometryFloor, kFloorMesh, kMaterialTwoTextures},
                               Shape{kGeometryWall, kWallMesh, kMaterialPlain},
                               Shape{kGeometryBall, kBallMesh, kMaterialEnvironment},
                               Shape{kGeometryFigure, kFigureMesh, kMaterialPlain},
                               Shape{kGeometryScreen, kScreenMesh, kMaterialText}}) {
        GeometryResource g;
        g.lods = {{0.0f, 0}};
        g.elements = {{Element(shape.m_mesh, shape.m_material)}};
        w->Add(shape.m_geometry, kTypeGeometry, MakeGeometryEntry(g));
    }

    w->Add(kFont, kTypeFont, MakeFontEntry(MakeGridFont(kMaterialText)));
    for (std::size_t i = 0; i < std::size(kSlotFonts); ++i)
        w->Add(kSlotFonts[i], kTypeFont, MakeFontEntry(MakeGridFont(kSlotMaterials[i])));
}

// Both worlds name the text font; the first also fills three font slots.
WorldSettings SampleSettings(bool slots)
{
    WorldSettings settings;
    settings.fontKey = kFont;
    if (slots)
        for (std::size_t i = 0; i < std::size(kSlotFonts); ++i) {
            settings.fontValues[i] = static_cast<std::uint32_t>(i + 1);
            settings.fontKeys[i] = kSlotFonts[i];
        }
    return settings;
}

// The shaders the sample asks the cache for: the simple shaders that
// start-up compiles, and the standard shaders of the sample's layers drawn
// unlit on each kind of mesh, with their keys normalised and their define
// lists built as the engine builds them at the headless device's levels.
std::vector<ShaderCacheRequest> SampleShaders()
{
    std::vector<ShaderCacheRequest> requests;
    const auto simple = [&](std::uint32_t index, std::uint8_t kind, const char* entry, std::int32_t level) {
        ShaderCacheRequest r;
        r.key = {0, 0, 0, index & 0xFFFF, 0, (std::uint32_t(SHC_C_ucCategorySimple) << 16) | (std::uint32_t(kind) << 24)};
        r.file = "SimpleShaders/SimpleShaders.hlsl";
        r.entry = entry;
        r.profile = static_cast<std::uint32_t>(level);
        r.defines = {{"KOVA_PC", "1"}};
        requests.push_back(r);
    };
    for (std::uint32_t i = 0; i < SHC_C_ulSimpleVertexCount; ++i)
        if (i != 2)  // index 2 shares index 0's shader
            simple(i, SHC_C_ucKindVertex, SHC_C_aszSimpleVertexEntries[i], kVertexLevel);
    for (std::uint32_t i = 0; i < SHC_C_ulSimplePixelCount; ++i)
        simple(i, SHC_C_ucKindPixel, SHC_C_aszSimplePixelEntries[i], kPixelLevel);

    GDRV_g_lVertexShaderLevel = kVertexLevel;
    GDRV_g_lPixelShaderLevel = kPixelLevel;
    const auto standard = [&](SHC_st_StandardKey key, std::uint8_t kind) {
        ShaderCacheRequest r;
        r.key = {0, key.m_aulWords[0], key.m_aulWords[1], key.m_aulWords[2], key.m_aulWords[3],
                 (std::uint32_t(SHC_C_ucCategoryStandard) << 16) | (std::uint32_t(kind) << 24)};
        const bool vertex = kind == SHC_C_ucKindVertex;
        if (vertex)
            SHC_fn_vBuildVSDefines(key);
        else
            SHC_fn_vBuildPSDefines(key);
        for (const D3DXMACRO* p = SHC_fn_pstDefines(); p->Name; ++p)
            r.defines.emplace_back(p->Name, p->Definition ? p->Definition : "");
        r.file = vertex ? "VS/main_vs.vsh" : "PS/main_ps.vsh";
        r.entry = vertex ? "VertexShader_Main" : "PixelShader_Main";
        r.profile = static_cast<std::uint32_t>(vertex ? kVertexLevel : kPixelLevel);
        for (const ShaderCacheRequest& known : requests)
            if (known.key == r.key)
                return;
        requests.push_back(r);
    };
    // Unlit, both keys start as the layer's bits over the object's (a draw
    // in skinning mode 2 drops the high bit of the texture count): the
    // vertex key is the pixel key before its normalisation.
    for (std::uint32_t layer : kLayerWords)
        for (std::uint32_t object : kObjectWords) {
            const bool skinMode2 = ((object >> SHC_C_ulW2SkinShift) & 3u) == 2u;
            const std::uint32_t word0 = skinMode2 ? layer & ~(2u << SHC_C_ulW0TexCountShift) : layer;
            const SHC_st_StandardKey key = {{word0, 0, object, 0}};
            SHC_st_StandardKey pixel = key;
            SHC_fn_vNormalisePSKey(&pixel);
            standard(pixel, SHC_C_ucKindPixel);
            SHC_st_StandardKey vertex = key;
            SHC_fn_lNormaliseVSKey(&vertex);
            standard(vertex, SHC_C_ucKindVertex);
        }
    return requests;
}

}  // namespace

// Rolling ground under the second world's screen: tile (1, 1) is a hole,
// the others draw with the plain material; hills up to 8 units high.
TerrainSector SecondTerrain()
{
    TerrainSector s = MakeTerrainSector(8, 64, 4, kMaterialPlain, 5);
    s.heightUnit = 4.0f;
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
            s.heights[x + y * 64] = static_cast<std::uint16_t>(256.0f * (1.0f + std::sin(0.2f * float(x)) * std::cos(0.15f * float(y))));
    return s;
}

// The second world's objects beside its terrain (64 x 64 units from the
// origin): the screen standing on the far half, the eye above the near edge
// looking down at the terrain's middle, and a sun above.
std::vector<std::uint32_t> AddSecondWorldObjects(BigFileWriter* w)
{
    std::vector<std::uint32_t> objects;
    GameObject screen = AiObject(kScreenModel);
    screen.identityFlags |= 0x20000208;  // visual, box stored with it
    screen.position = {40.0f, 34.0f, 7.0f};
    screen.visual.geometryKey = kGeometryScreen;
    screen.localBox = {-4.0f, -0.5f, 0.0f, 4.0f, 0.5f, 6.0f};
    LitBySun(&screen);
    w->Add(kScreen, kTypeGameObject, MakeGameObject(screen));
    objects.push_back(kScreen);

    // Rows: x across, y the view direction tilted down by 40 degrees, z up
    // completing them; then the place.
    GameObject eye = AiObject(kEyeModel);
    eye.identityFlags |= 0x2;  // matrix placement
    const float c = std::cos(0.6981f), s = std::sin(0.6981f);
    eye.matrix = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, 0.0f, s, c, 0.0f, 32.0f, -12.0f, 34.0f, 1.0f};
    w->Add(kEye, kTypeGameObject, MakeGameObject(eye));
    objects.push_back(kEye);

    AddSun(w, kSecondSun, {32.0f, 32.0f, 40.0f}, &objects);
    return objects;
}

int main(int argc, char** argv)
{
    // The sample's AI models alone, for the translator that builds the AI
    // module from them.
    if (argc == 3 && std::string(argv[1]) == "--ai-models") {
        BigFileWriter models;
        AddSampleModels(&models);
        if (!models.Write(argv[2])) {
            std::fprintf(stderr, "kova_sample_data: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    const char* usage = "usage: kova_sample_data [--sound-hardware] [--sound-parts N] [--sound-volume DB] "
                        "[--sound-frequency HZ] <folder> [<game folder>]\n"
                        "       kova_sample_data --ai-models <big file>\n";
    SoundPlayOptions play;
    int first = 1;
    for (; first < argc && std::string(argv[first]).rfind("--", 0) == 0; ++first) {
        std::string error;
        if (!ReadSoundOption(argc, argv, &first, &play, &error)) {
            std::fprintf(stderr, "kova_sample_data: %s\n%s", error.c_str(), usage);
            return 2;
        }
    }
    if (argc - first != 1 && argc - first != 2) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string folder = argv[first];
    std::string game = argc - first == 2 ? argv[first + 1] : folder;
    if (game.empty() || game.back() != '/')
        game += '/';

    // The game's sound folder, beside kova.
    const SoundSampleSet sound = WriteSoundSampleSet(game, play.set);
    float expectedDb = 0.0f;
    if (!sound.written || !ExpectedSoundLevel(sound, &expectedDb)) {
        std::fprintf(stderr, "kova_sample_data: cannot write the sound folder in %s\n", game.c_str());
        return 1;
    }

    BigFileWriter w;
    EngineState state;
    state.firstWorldKey = kFirstWorld;
    state.keyListKey = kKeyList;
    state.preloadedKey = kVolumeLines;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w.Add(kKeyList, kTypeKeyList, MakeKeyList({kFirstWorld, kSecondWorld}));
    VolumeLines lines;
    lines.groups = {{.name = "Master", .value = play.masterDb, .handle = 0}};
    lines.lines = {{.name = "Effects", .volume = 0.0f, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0}};
    w.Add(kVolumeLines, kVolumeLinesType, MakeEntry(WriteVolumeLines(lines)));
    if (!AddFirstWorld(&w, sound)) {
        std::fprintf(stderr, "kova_sample_data: the runtime's cooker refused the ledge's collision mesh\n");
        return 1;
    }
    AddSampleModels(&w);
    AddSimpleWorld(&w, kSecondWorld, 4, 20.0f, SampleSettings(false), AddSecondWorldObjects(&w), kSecondTerrain);
    w.Add(kSecondTerrain, kTerrainSectorType, MakeTerrainSectorEntry(SecondTerrain()));
    AddGraphics(&w);
    // The first world's view: bloom, colour curves and a zoom blur at the
    // newest layout; the second's: a screen blur and depth of field as an
    // older record stores them.
    ViewSettingsRecord firstView;
    firstView.groupMask = 0x288;
    firstView.enabledGroups = 0x288;
    firstView.zoomStrength = 0.2f;
    firstView.bloom0 = {0.6f, 1.5f, 100.0f, 110.0f};
    w.Add(kFirstViewSettings, kTypeViewSettings, MakeViewSettings(firstView));
    ViewSettingsRecord secondView;
    secondView.version = 23;
    secondView.groupMask = 0x41;
    secondView.enabledGroups = 0x41;
    secondView.blurTapsX = 4;
    secondView.blurTapsY = 4;
    w.Add(kSecondViewSettings, kTypeViewSettings, MakeViewSettings(secondView));
    if (!w.Write(folder + "/sample.big")) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/sample.big\n", folder.c_str());
        return 1;
    }

    // The movie the screen plays, where the game looks for movies: the game
    // folder's "videos".
    MovieFile movie;
    movie.width = 32;
    movie.height = 32;
    movie.frames = 120;
    movie.frameRate = 60;
    std::error_code ec;
    std::filesystem::create_directories(game + "/videos", ec);
    if (!WriteFileBytes(game + "/videos/00000001.kmv", MakeMovie(movie))) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/videos/00000001.kmv\n", game.c_str());
        return 1;
    }

    // One set under each quality's name, so that any "ShadowBlurQuality"
    // finds it; after the first run the cache holds every key and only copies.
    ShaderCacheSetReport report;
    std::string error;
    for (const char* suffix : {"_MIN", "_LOW", "_MED", "_HI"})
        if (!MakeShaderCacheSet(game, SampleShaders(), suffix, &report, &error) || report.failed)
            break;
    if (!error.empty()) {
        std::fprintf(stderr, "kova_sample_data: %s\n", error.c_str());
        return 1;
    }
    if (report.failed) {
        std::fprintf(stderr, "kova_sample_data: %u of %u sample shaders do not compile\n", report.failed,
                     report.requested);
        return 1;
    }
    std::printf("kova_sample_data: wrote %s/sample.big, the movie, the sound folder and the shader-cache set of %u "
                "shaders in %s\n",
                folder.c_str(), report.keys, game.c_str());
    // Where the walker ends, in the first world's frame: it stops once
    // within reach of its path's last point, its goal.
    std::printf("kova_sample_data: the walker stops within %.2f of its goal (%g, %g, %g)\n", kArrived,
                kGoal[0] - kShift[0], kGoal[1] - kShift[1], kGoal[2] - kShift[2]);
    std::printf("kova_sample_data: sound object 0x%08X plays event 0x%08X %.1f units right of the listener: expected "
                "level %.1f dB on the right\n",
                kSoundObject, sound.playEvent, kSoundPosition[0], expectedDb);
    // How the sine is played, when not as by default; the expected level
    // above is the sine's at a Master group of 0 dB.
    if (!play.set.software)
        std::printf("kova_sample_data: the sine plays on the output device's own buffers\n");
    if (play.set.sequenceParts)
        std::printf("kova_sample_data: the play event plays a sequence of %u slices of the sine\n",
                    play.set.sequenceParts);
    if (play.masterDb != 0.0f)
        std::printf("kova_sample_data: the Master group is at %+.1f dB\n", play.masterDb);
    std::printf("kova_sample_data: the sine is %g Hz\n", play.set.frequency);
    std::printf("kova_sample_data: the sine lasts %.3f s\n", play.set.seconds);
    return 0;
}
