#include "tools/lib/busy_world_writer.h"
#include "tools/lib/upper_body_figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "tools/lib/ai_walk_writer.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/animation_writer.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/foundation_writer.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/graph_material_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/nav_writer.h"
#include "tools/lib/physics_writer.h"
#include "tools/lib/sound_binding_writer.h"
#include "tools/lib/texture_writer.h"
#include "tools/lib/timeline_writer.h"
#include "tools/lib/world_writer.h"

namespace KovaTools {
namespace {

using Point = std::array<float, 3>;

constexpr std::uint32_t kWorld = 0x00D00000;
constexpr std::uint32_t kKeyList = kEngineStateKey + 1;
constexpr std::uint32_t kGround = kWorld + 0x10;
// The eye the main viewport's camera follows, and the sun.
constexpr std::uint32_t kEye = kWorld + 0x11;
constexpr std::uint32_t kSun = kWorld + 0x12;
constexpr std::uint32_t kEyeModel = kBusyWalkerModel + 1;
// Shared resources.
constexpr std::uint32_t kVolumeLines = 0x00D0F001;
constexpr std::uint32_t kTexture = 0x00D0F100;
constexpr std::uint32_t kMaterial = 0x00D0F101;
constexpr std::uint32_t kFigureMesh = 0x00D0F110;
constexpr std::uint32_t kBlockMesh = 0x00D0F111;
constexpr std::uint32_t kFloorMesh = 0x00D0F112;
constexpr std::uint32_t kSkeleton = 0x00D0F120;
// Bone b's key is kBones + b.
constexpr std::uint32_t kBones = 0x00D0F140;
constexpr std::uint32_t kGeometryFigure = 0x00D0F130;
constexpr std::uint32_t kGeometryBlock = 0x00D0F131;
constexpr std::uint32_t kGeometryFloor = 0x00D0F132;
constexpr std::uint32_t kAnimList = 0x00D0F200;
constexpr std::uint32_t kAnimSet = 0x00D0F201;
constexpr std::uint32_t kAnimation = 0x00D0F202;
constexpr std::uint32_t kGroundDescription = 0x00D0F400;
constexpr std::uint32_t kWalkerDescription = 0x00D0F401;
constexpr std::uint32_t kGroundZone = 0x00D0F410;
constexpr std::uint32_t kGroundZones = 0x00D0F411;
constexpr std::uint32_t kGenerator = 0x00D0F500;
constexpr std::uint32_t kBankGroup = 0x00D0F600;
constexpr std::uint32_t kSoundTimeline = 0x00D0F601;
constexpr std::uint32_t kFloorShape = 0x00D0F700;
constexpr std::uint32_t kFloorCorners = 0x00D0F710;
// Wall w: its shape at kWallShapes + 8w, its corners after it.
constexpr std::uint32_t kWallShapes = 0x00D0F780;
constexpr unsigned kWalls = 4;
// The populations.
constexpr std::uint32_t kCharacters = 0x00D10000;
constexpr std::uint32_t kFountains = 0x00D20000;
constexpr std::uint32_t kStatics = 0x00D30000;
// The ground, its three further floor corners, every wall's four, the eye
// and the sun.
constexpr unsigned kFixedObjects = 1 + 3 + 4 * kWalls + 2;

constexpr float kFloorZ = -2.0f;
constexpr float kPace = 1.5f;     // metres per second
constexpr float kArrived = 0.3f;  // a path point is reached within this distance

// The floor's side: about 16 square metres a character (a floor for 2,000
// is 200 m across).
float FloorSide(unsigned characters)
{
    return 20.0f + 4.0f * std::sqrt(static_cast<float>(characters));
}

// ---- the walker's model ----
// Engine functions it calls and their result kinds.
constexpr std::uint16_t kFnPosition = 258;
constexpr std::uint16_t kFnCreateController = 2377;
constexpr std::uint16_t kFnWalk = 2399;
constexpr std::uint16_t kFnRequestPath = 2437;
constexpr std::uint16_t kFnTakePath = 2438;
constexpr std::uint16_t kFnPathState = 2439;
constexpr std::uint16_t kFnJointSet = 2470;
constexpr std::uint16_t kFnJointWeight = 2475;
constexpr std::uint16_t kFnPelvisPair = 2466;
constexpr std::uint16_t kFnBodySolver = 3180;
constexpr std::uint16_t kFnBodyLook = 3181;
constexpr std::uint16_t kFnCamAttachViewport = 110;
constexpr std::int16_t kPathFound = 1;  // path states
constexpr std::int16_t kPathIdle = 2;
constexpr std::uint8_t kInt = 0x10;
constexpr std::uint8_t kVector = 0x70;
constexpr std::uint8_t kKindInt = 6;
constexpr std::uint8_t kKindVector = 9;
constexpr std::uint8_t kSet = 1;
constexpr std::uint8_t kSub = 2;
constexpr std::uint8_t kEqual = 14;
// The walker's memory: where it started, where it goes, its path's array
// and the point of it it walks to; then the bone keys its upper-body
// controller and its pelvis-and-legs controller are made with, which every
// walker starts with.
constexpr std::uint16_t kHomeVar = 0;
constexpr std::uint16_t kGoalVar = 12;
constexpr std::uint16_t kPathVar = 24;
constexpr std::uint16_t kPointVar = 28;
constexpr std::uint16_t kBodyKeysVar = 32;
constexpr std::uint32_t kBodyKeys = 27;
constexpr std::uint16_t kPelvisKeysVar = kBodyKeysVar + 4 * kBodyKeys;
constexpr std::uint32_t kPelvisKeys = 9;
constexpr std::uint32_t kWalkerMemory = kPelvisKeysVar + 4 * kPelvisKeys;

// ---- the figure's skeleton (tools/lib/upper_body_figure.h) ----
constexpr unsigned kBoneCount = kFigureBones;
constexpr const auto& kParents = kFigureParents;
constexpr const auto& kRest = kFigureRest;
constexpr const auto& kFace = kFigureFace;

bool AlongSpine(unsigned bone)
{
    return bone >= 1 && bone <= 15;
}
// The upper-body controller's 27 bones: spine to face, the four leg bones
// it hands the legs' controller, the arms.
constexpr std::array<std::uint8_t, kBodyKeys> kBodyBones = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                            15, 26, 27, 30, 31, 16, 17, 18, 19, 20, 21, 22, 23};
// The pelvis-and-legs controller's: the pelvis, then each leg's four.
constexpr std::array<std::uint8_t, kPelvisKeys> kPelvisBones = {0, 24, 25, 26, 27, 28, 29, 30, 31};
Bytes BoneKeys(const std::uint8_t* bones, std::size_t count)
{
    ByteWriter w;
    for (std::size_t i = 0; i < count; ++i)
        w.U32(kBones + bones[i]);
    return w.Take();
}

AiCodeRecord State(const NodeWriter& n, std::uint16_t locals)
{
    AiCodeRecord r;
    r.locals = locals;
    r.nodes = n.Words();
    return r;
}

// Asks for a path from where the walker stands to its goal.
void RequestPath(NodeWriter& n)
{
    n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 0, true).Call(kFnPosition, 0, kVector, true);
    n.Call(kFnRequestPath, 3, kInt, false).SmallInt(0).Local(kKindVector, 0, true).ObjectVar(kKindVector, kGoalVar, true);
}

// The goal becomes the point opposite the object variable's across the
// floor's centre.
void OppositeAsGoal(NodeWriter& n, std::uint16_t from, float centreX, float centreY)
{
    n.Assign(kSet, kKindVector, kKindVector)
        .ObjectVar(kKindVector, kGoalVar, true)
        .Binary(kSub, kKindVector, kKindVector)
        .Vector(2.0f * centreX, 2.0f * centreY, 2.0f * kFloorZ)
        .ObjectVar(kKindVector, from);
}

// 0: a controller, the start kept, the goal the point opposite across the
// floor's centre (every walker's goal is on the floor), a path asked for.
// 1: once found, taken; asked again while refused. 2: walked point by point; at its end the goal
// becomes the other end and a new path is asked for.
AiModel WalkerModel(float centreX, float centreY)
{
    std::vector<AiCodeRecord> states;
    {
        NodeWriter n;
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 0, true).Vector(0.6f, 0.0f, 1.2f);
        n.Call(kFnCreateController, 3, kInt, false).Local(kKindVector, 0, true).Real(0.3f).Real(0.7f);
        n.Assign(kSet, kKindVector, kKindVector).ObjectVar(kKindVector, kHomeVar, true).Call(kFnPosition, 0, kVector, true);
        OppositeAsGoal(n, kHomeVar, centreX, centreY);
        // The upper body turns its head toward the goal (and bends, looks
        // about and blinks); the pelvis and legs under it keep the feet
        // where the body's bend leaves them.
        n.Call(kFnJointSet, 1, kInt, false).SmallInt(2);
        n.Call(kFnBodySolver, 2, kInt, false).SmallInt(0).ObjectVar(kKindInt, kBodyKeysVar, true);
        n.Call(kFnPelvisPair, 2, kInt, false).SmallInt(1).ObjectVar(kKindInt, kPelvisKeysVar, true);
        for (std::int16_t slot = 0; slot < 2; ++slot)
            n.Call(kFnJointWeight, 3, kInt, false).SmallInt(slot).Real(1.0f).Real(0.0f);
        n.Call(kFnBodyLook, 5, kInt, false).SmallInt(0).SmallInt(1).ObjectVar(kKindVector, kGoalVar, true).SmallInt(1).SmallInt(0);
        RequestPath(n);
        n.ChangeState(1, true);
        states.push_back(State(n, 3));
    }
    {
        NodeWriter n;
        const std::size_t wait = n.Position();
        n.JumpIfFalse(0).Binary(kEqual, kKindInt).Call(kFnPathState, 0, kInt, true).SmallInt(kPathFound);
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kPathVar, true).Call(kFnTakePath, 0, kInt, true);
        n.Assign(kSet, kKindInt).ObjectVar(kKindInt, kPointVar, true).SmallInt(0);
        n.ChangeState(2, true);
        n.PatchJump(wait, n.Position());
        // Idle again: the request was refused (the queue takes so many a
        // frame) or found no way; asked again.
        const std::size_t idle = n.Position();
        n.JumpIfFalse(0).Binary(kEqual, kKindInt).Call(kFnPathState, 0, kInt, true).SmallInt(kPathIdle);
        RequestPath(n);
        n.PatchJump(idle, n.Position());
        n.Return();
        states.push_back(State(n, 3));
    }
    {
        NodeWriter n;
        const PathWalk walk{kPathVar, kPointVar, kPace, kArrived};
        const std::size_t more = AppendPathWalkedTest(n, walk);
        // At the path's end: stand, turn the goal round and ask again.
        n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 0, true).Vector(0.0f, 0.0f, 0.0f);
        n.Call(kFnWalk, 1, kInt, false).Local(kKindVector, 0, true);
        OppositeAsGoal(n, kGoalVar, centreX, centreY);
        RequestPath(n);
        n.ChangeState(1, true);
        AppendWalkToPoint(n, walk, more);
        states.push_back(State(n, kPathWalkLocals));
    }
    AiModel model;
    model.objectSize = kWalkerMemory;
    model.objectFields = {AiField(1, kBodyKeysVar, 0),
                          AiField(2, 4 * kBodyKeys, kBodyKeysVar, 0x1, 0, BoneKeys(kBodyBones.data(), kBodyKeys)),
                          AiField(3, 4 * kPelvisKeys, kPelvisKeysVar, 0x1, 0, BoneKeys(kPelvisBones.data(), kPelvisKeys))};
    model.states = std::move(states);
    return model;
}

// The floor lies before the default camera (at the origin, looking along
// +y), round a centre that no size moves: the walkers' model, which every
// size shares, turns their goals round it.
constexpr Point kCentre = {0.0f, 110.0f, kFloorZ};

// Lit by the world's lights: without them the lit materials draw black.
void LitByLights(GameObject* pObject)
{
    pObject->identityFlags |= 0x8000;
    pObject->visual.flags |= 0x4000;
    pObject->visual.lightMask = 0xFFFF;
}

// ---- graphics ----
// An upright grid of n x n quads, width x height, standing on z = 0 and
// facing -y: each triangle runs counter-clockwise seen from -y, so that the
// device's initial cull mode, which culls clockwise triangles, keeps the side
// its normals point to. Skinned vertices are bound to the pelvis and the
// right upper arm by their x.
Mesh UprightGrid(std::uint32_t flags, unsigned n, float width, float height)
{
    Mesh m;
    m.flags = flags;
    for (unsigned y = 0; y <= n; ++y)
        for (unsigned x = 0; x <= n; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(n);
            const float v = static_cast<float>(y) / static_cast<float>(n);
            MeshVertex vertex;
            vertex.position = {width * (u - 0.5f), 0.0f, height * v};
            vertex.normal = {0.0f, -1.0f, 0.0f};
            vertex.uv[0] = {u, v};
            const auto toSecond = static_cast<std::uint8_t>(255.0f * u);
            vertex.weights = {static_cast<std::uint8_t>(255 - toSecond), toSecond, 0, 0};
            vertex.indices = {0, 1, 0, 0};
            m.vertices.push_back(vertex);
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
        s.palette = {0, 17};
    m.subMeshes = {s};
    return m;
}

// The grid turned a quarter about z beside itself, and both drawn from
// either side: a walker turns as it walks, and one flat grid seen edge-on
// is a line a pixel wide.
Mesh CrossedBothSides(Mesh m)
{
    const std::size_t vertices = m.vertices.size(), indices = m.indices.size();
    for (std::size_t i = 0; i < vertices; ++i) {
        MeshVertex v = m.vertices[i];
        v.position = {0.0f, v.position[0], v.position[2]};
        v.normal = {-1.0f, 0.0f, 0.0f};
        m.vertices.push_back(v);
    }
    for (std::size_t i = 0; i < indices; ++i)
        m.indices.push_back(static_cast<std::uint16_t>(m.indices[i] + vertices));
    for (std::size_t i = 0; i < 2 * indices; i += 3)
        m.indices.insert(m.indices.end(), {m.indices[i], m.indices[i + 2], m.indices[i + 1]});
    m.subMeshes[0].vertexCount = static_cast<std::uint16_t>(m.vertices.size());
    m.subMeshes[0].primitiveCount = static_cast<std::uint16_t>(m.indices.size() / 3);
    return m;
}

// The rest pose: every bone at its place, the spine's and the face's
// turned so that their X axes point up; each bone's local translation and
// rotation from its parent's.
Skeleton FigureSkeleton()
{
    // The turn a quarter about -y takes X to Z: its rows and its quaternion.
    constexpr float kUp[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    constexpr float kHalf = 0.70710678f;
    const auto Rows = [&](unsigned b, unsigned r, unsigned c) {
        return AlongSpine(b) ? kUp[r][c] : (r == c ? 1.0f : 0.0f);
    };
    Skeleton skeleton;
    for (unsigned b = 0; b < kBoneCount; ++b) {
        SkeletonBone bone;
        bone.key = kBones + b;
        bone.parent = kParents[b];
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 3; ++c) {
                bone.model[4 * r + c] = Rows(b, r, c);
                bone.second[4 * r + c] = Rows(b, c, r);  // the inverse turn
            }
        for (unsigned c = 0; c < 3; ++c) {
            bone.model[12 + c] = kRest[b][c];
            float inverse = 0.0f;
            for (unsigned k = 0; k < 3; ++k)
                inverse -= kRest[b][k] * Rows(b, c, k);
            bone.second[12 + c] = inverse;
        }
        if (bone.parent == 255) {
            bone.translation = {kRest[b][0], kRest[b][1], kRest[b][2]};
        } else {
            const unsigned p = bone.parent;
            for (unsigned c = 0; c < 3; ++c) {
                float local = 0.0f;
                for (unsigned k = 0; k < 3; ++k)
                    local += (kRest[b][k] - kRest[p][k]) * Rows(p, c, k);
                bone.translation[c] = local;
            }
            if (AlongSpine(b) && !AlongSpine(p))
                bone.rotation = {0.0f, -kHalf, 0.0f, kHalf};
            else if (!AlongSpine(b) && AlongSpine(p))
                bone.rotation = {0.0f, kHalf, 0.0f, kHalf};
        }
        skeleton.bones.push_back(bone);
    }
    return skeleton;
}

GeometryResource OneMeshGeometry(std::uint32_t mesh)
{
    GeometryElement element;
    element.meshKey = mesh;
    element.materials = {kMaterial};
    GeometryResource g;
    g.lods = {{0.0f, 0}};
    g.elements = {{element}};
    return g;
}

void AddGraphics(BigFileWriter* w, float side)
{
    constexpr std::uint16_t kTypeTexture = 20705;
    constexpr std::uint16_t kTypeMaterial = 13364;
    constexpr std::uint16_t kTypeGeometry = 7668;
    constexpr std::uint8_t kFormatArgb = 4;
    TextureResource texture;
    texture.width = texture.height = 16;
    texture.levels = 1;
    texture.format = kFormatArgb;
    texture.levelData = TextureLevelData(kFormatArgb, 16, 16, 1, 1, [](unsigned, unsigned, std::size_t i) {
        return static_cast<unsigned>(i * 13);
    });
    w->Add(kTexture, kTypeTexture, MakeEntry(MakeTextureResource(texture)));
    MaterialSlot slot;
    slot.baseKey = kTexture;
    MaterialLayer layer;
    layer.flagsWord = 1u << SHC_C_ulW0TexCountShift;
    layer.slots = {slot};
    MaterialResource material;
    material.layers = {layer};
    w->Add(kMaterial, kTypeMaterial, MakeMaterialEntry(material));

    // A figure 0.6 wide and 1.8 high on two bones, crossed; a block of scenery 1 x 1;
    // the floor, the side of the world.
    w->Add(kFigureMesh, kMeshType, MakeEntry(MakeMeshResource(CrossedBothSides(UprightGrid(kMeshSkinned, 4, 0.6f, 1.8f)))));
    w->Add(kBlockMesh, kMeshType, MakeEntry(MakeMeshResource(BusyWorldBlockMesh())));
    w->Add(kFloorMesh, kMeshType, MakeEntry(MakeMeshResource(BusyWorldFloorMesh(side))));

    w->Add(kSkeleton, kSkeletonType, MakeEntry(MakeSkeletonResource(FigureSkeleton())));

    GeometryResource figure = OneMeshGeometry(kFigureMesh);
    figure.skeletonKey = kSkeleton;
    figure.flags = 0x10;  // the angle table: the face data
    figure.angles = kFace;
    w->Add(kGeometryFigure, kTypeGeometry, MakeGeometryEntry(figure));
    w->Add(kGeometryBlock, kTypeGeometry, MakeGeometryEntry(OneMeshGeometry(kBlockMesh)));
    w->Add(kGeometryFloor, kTypeGeometry, MakeGeometryEntry(OneMeshGeometry(kFloorMesh)));

    // One second, looped by its list: the right upper arm swings a quarter
    // turn about z and back, so every character's pose and palette change
    // each frame.
    constexpr std::uint16_t kLast = 29;
    constexpr std::uint32_t kEulerZ = 0x9f80ab82;
    Animation swing;
    swing.frameCount = kLast + 1;
    swing.tracks = {{kBones + 17, 2, {{kEulerZ, 0, HermiteCurve({{0, 0.0f}, {15, 1.5707964f}, {kLast, 0.0f}})}}}};
    w->Add(kAnimation, kTypeAnimation, AnimationEntry(swing));
    AnimSet set;
    set.entries = {{1, 30, 255, kAnimation}};  // 30 frames a second
    w->Add(kAnimSet, kTypeAnimSet, AnimSetEntryBytes(set));
    w->Add(kAnimList, kTypeAnimList, AnimListEntryBytes({0, 0, {kAnimSet}}));
}

// ---- the floor: physics ground, navigation shape and its walls ----
struct Wall {
    float x, y0, y1;
};

std::array<Wall, kWalls> Walls(float side)
{
    const Point& c = kCentre;
    const float q = side / 4.0f, h = side / 8.0f;
    return {{{c[0] - q, c[1] - q - h, c[1] - q + h},
             {c[0] + q, c[1] - q - h, c[1] - q + h},
             {c[0] - q, c[1] + q - h, c[1] + q + h},
             {c[0] + q, c[1] + q - h, c[1] + q + h}}};
}

bool NearWall(const std::array<Wall, kWalls>& walls, float x, float y)
{
    for (const Wall& wall : walls)
        if (std::fabs(x - wall.x) < 1.0f && y > wall.y0 - 1.0f && y < wall.y1 + 1.0f)
            return true;
    return false;
}

void AddFloor(BigFileWriter* w, float side, std::vector<std::uint32_t>* objects)
{
    const Point& c = kCentre;
    const float x0 = c[0] - side / 2.0f, y0 = c[1] - side / 2.0f;
    // The ground is the floor shape's first corner, a static slab under it
    // whose top is the floor (the group character controllers walk on).
    GameObject ground;
    ground.identityFlags = 0x20000209 | 0x880;
    ground.stateFlags = 0;
    ground.visual.geometryKey = kGeometryFloor;
    // The sun's one caster and receiver: its map is drawn, so the sun lights.
    LitByLights(&ground);
    ground.visual.version = 1;
    ground.visual.flags |= 0x800 | 0x1000;
    ground.position = {x0, y0, kFloorZ};
    std::copy(ground.position.begin(), ground.position.end(), ground.matrix.begin() + 12);
    ground.localBox = {0.0f, 0.0f, -1.0f, side, side, 1.0f};
    ground.dynamicsKey = kGroundDescription;
    ground.zoneListKey = kGroundZones;
    ground.kind = 1;
    ground.kindKey = kFloorShape;
    w->Add(kGround, kTypeGameObject, MakeGameObject(ground));
    objects->push_back(kGround);
    VolumeRecord slab;
    slab.flags = 0x200;
    slab.filterWords = {5, 5, 5, 5};
    slab.kind = 3;
    slab.shape = {0.0f, 0.0f, -1.0f, side, side, 0.0f};
    w->Add(kGroundZone, kTypeVolume, MakeEntry(VolumePayload(slab)));
    w->Add(kGroundZones, kTypeVolumeList, VolumeListEntry({kGroundZone}));
    PhysicsConfiguration groundConfiguration;
    ShapeRecord groundShape;
    groundShape.body = 255;
    groundConfiguration.shapes.push_back(groundShape);
    w->Add(kGroundDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({groundConfiguration}));

    NavCornerShape floor;
    floor.flags = 0x3;
    floor.corners = {Point{x0, y0, kFloorZ}, Point{x0 + side, y0, kFloorZ}, Point{x0 + side, y0 + side, kFloorZ},
                     Point{x0, y0 + side, kFloorZ}};
    NavShapeForm form = NavShapeFromCorners(floor, kFloorShape, kFloorCorners);
    form.subShapes[0].target = kGround;
    for (std::size_t i = 1; i < floor.corners.size(); ++i) {
        GameObject corner;
        corner.position = floor.corners[i];
        w->Add(kFloorCorners + static_cast<std::uint32_t>(i), kTypeGameObject, MakeGameObject(corner));
    }
    w->Add(kFloorShape, kTypeNavShape, NavShapeEntry(form));
    // The walls are holes in the floor that share its graph, so that paths
    // bend round them.
    const std::array<Wall, kWalls> walls = Walls(side);
    for (unsigned i = 0; i < kWalls; ++i) {
        const Wall& wall = walls[i];
        NavCornerShape hole;
        hole.corners = {Point{wall.x - 0.1f, wall.y0, kFloorZ}, Point{wall.x - 0.1f, wall.y1, kFloorZ},
                        Point{wall.x + 0.1f, wall.y1, kFloorZ}, Point{wall.x + 0.1f, wall.y0, kFloorZ}};
        hole.flags = 0x5;
        hole.referred = kFloorShape;
        AddNavCornerShape(w, kWallShapes + 8 * i, kWallShapes + 8 * i + 1, hole);
    }
}

// ---- the populations ----
void AddSound(BigFileWriter* w, const SoundSampleSet& sound)
{
    w->Add(kBankGroup, kBankGroupType, MakeBankGroupEntry(SoundSampleSetBankGroup(sound)));
    // The loop (entry 1) starts once the world runs and lasts as long as any run.
    w->Add(kSoundTimeline, kTypeTimeline, MakeTimeline(MakeSlotSoundTimeline(kBankGroup, 1, 0.05f, 1.0e5f, 1.0e5f)));
}

GameObject Character(Point at)
{
    GameObject o;
    // position, visual, actor, dynamics, extended block, box stored with it,
    // AI, sequence, navigation, contact list, sound
    o.identityFlags = 0x200C1389 | 0x10 | 0x2000 | 0x800000;
    o.stateFlags = 0;
    o.position = at;
    std::copy(at.begin(), at.end(), o.matrix.begin() + 12);
    o.localBox = {-0.3f, -0.3f, 0.0f, 0.3f, 0.3f, 1.8f};
    o.visual.geometryKey = kGeometryFigure;
    LitByLights(&o);
    o.actor.references = {kAnimList};
    o.dynamicsKey = kWalkerDescription;
    AiBlock ai;
    ai.trackMask = 1;
    ai.tracks = {{0, 0}};
    ai.modelKeys = {kBusyWalkerModel};
    ByteWriter aiBytes;
    AppendAiBlock(ai, &aiBytes, &o.ai.references);
    o.ai.data = aiBytes.Take();
    ByteWriter nav;
    WriteNavBlock(nav, NavBlockForm{});
    o.navigation.data = nav.Data();
    ObjectSoundComponent component;
    component.bankGroup = kBankGroup;
    o.sound.data = WriteObjectSoundComponent(component, &o.sound.references);
    o.timelineKeys = {kSoundTimeline};
    return o;
}

void AddFountainResources(BigFileWriter* w, std::uint32_t materialKey)
{
    Generator generator;
    generator.renderFlags = 0x101;  // the default material, a colour texture
    generator.capacity = 32;
    generator.lifeMin = 1.0f;
    generator.lifeMax = 1.5f;
    generator.sizeA = generator.sizeB = FlatCurve({0.2f, 0.2f}, 3, 2);
    generator.velocityA = generator.velocityB = FlatCurve({0.0f, 0.0f, 1.5f}, 2, 3);
    GeneratorReferences textures;
    textures.colorTexture = kTexture;
    w->Add(kGenerator, kGeneratorType, MakeGeneratorEntry(generator, textures));
    if (materialKey == kNoKey)
        return;
    GraphMaterialResource material = MakeEmptyGraphMaterial(2);
    GraphSubGraph& graph = material.graphs[0];
    graph.nodes[0].inputs.resize(12);
    graph.nodes[0].inputs[5] = {2, 0, SHD_eSelector_XYZ};
    graph.nodes[0].inputs[11] = {2, 0, SHD_eSelector_W};
    graph.nodes.push_back({"eSID_ConstantColor", {}, FloatParams({0.3f, 0.6f, 1.0f, 1.0f, 1.0f}), -1});
    w->Add(materialKey, SHD_C_uwTypeGraphMaterial, MakeGraphMaterialEntry(material));
}

// The eye's model: the main viewport's camera follows the eye from its
// first frame on.
AiModel EyeModel()
{
    std::vector<AiCodeRecord> states;
    {
        NodeWriter n;
        n.Call(kFnCamAttachViewport, 1, kInt, false).SmallInt(0);
        n.ChangeState(1, true);
        states.push_back(State(n, 0));
    }
    NodeWriter n;
    n.Return();
    states.push_back(State(n, 0));
    AiModel model;
    model.objectSize = 16;
    model.objectFields = {AiField(1, 16, 0)};
    model.states = std::move(states);
    return model;
}

// The eye stands 20 m before the floor's centre, 12 m above it, looking
// along +y and 35 degrees down (rows: x across, the view direction, up;
// then the place): the floor fills the picture, the crowd and fountains
// round its centre in front. It keeps its distance at every size: an eye
// that backed off to take in the whole floor saw a crowd of 580 a pixel or
// two wide.
GameObject Eye()
{
    GameObject eye;
    eye.identityFlags = 0x1103;  // matrix placement, extended block, AI
    eye.stateFlags = 0;
    AiBlock ai;
    ai.trackMask = 1;
    ai.tracks = {{0, 0}};
    ai.modelKeys = {kEyeModel};
    ByteWriter aiBytes;
    AppendAiBlock(ai, &aiBytes, &eye.ai.references);
    eye.ai.data = aiBytes.Take();
    const float c = std::cos(0.6109f), s = std::sin(0.6109f);
    const float y = kCentre[1] - 20.0f, z = kFloorZ + 12.0f;
    eye.matrix = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, 0.0f, s, c, 0.0f, kCentre[0], y, z, 1.0f};
    std::copy(eye.matrix.begin() + 12, eye.matrix.begin() + 15, eye.position.begin());
    return eye;
}

// The sun: a directional light (kind 3) that lights visuals (0x1), from above
// and a little from the right, white. It is the sun of the shadow pass
// (0x4800), which is what lights the visuals that ask for lights; nothing
// casts into its map (no visual has the casters' flag), so that the crowd is
// drawn once a frame.
GameObject Sun(const Point& at)
{
    Light light;
    light.kind = 3;
    light.flags = 0x4801;
    light.group = 1;
    light.dayKeyMask = 0x1;
    const std::array<float, 3> d{0.3f, 0.4f, -0.866f};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const std::array<float, 3> y{d[0] / n, d[1] / n, d[2] / n};
    const float m = std::sqrt(y[0] * y[0] + y[1] * y[1]);
    const std::array<float, 3> x{y[1] / m, -y[0] / m, 0.0f};
    const std::array<float, 3> z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    light.dayKeys[0].rows = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
    GameObject sun;
    sun.identityFlags = 0x4003;  // matrix placement, light
    std::copy(at.begin(), at.end(), sun.matrix.begin() + 12);
    ByteWriter block;
    block.Raw(MakeLightRecord(light)).U16(0);  // no objects listed after it
    sun.light.data = block.Data();
    sun.light.references = LightReferenceTable(light);
    return sun;
}

GameObject Fountain(Point at)
{
    GameObject o;
    o.identityFlags = 0x20103;  // matrix placement, extended block, particles
    std::copy(at.begin(), at.end(), o.matrix.begin() + 12);
    ByteWriter dust;
    dust.U32(3).F32(0.0f).U32(0);  // version, run-ahead, tree value; the generator by reference
    o.dust.data = dust.Data();
    o.dust.references = {kGenerator};
    return o;
}

}  // namespace

Mesh BusyWorldBlockMesh()
{
    return UprightGrid(0, 2, 1.0f, 1.0f);
}

// The upright grid laid down: turned a quarter about x, its front (-y) comes
// up, so it faces an eye above it.
Mesh BusyWorldFloorMesh(float side)
{
    Mesh floor = UprightGrid(0, 8, side, side);
    for (MeshVertex& v : floor.vertices) {
        v.position = {v.position[0] + side / 2.0f, v.position[2], 0.0f};
        v.normal = {0.0f, 0.0f, 1.0f};
    }
    return floor;
}

void AddBusyWorldModels(BigFileWriter* w)
{
    w->Add(kBusyWalkerModel, kTypeAiModel, MakeAiModel(WalkerModel(kCentre[0], kCentre[1])));
    w->Add(kEyeModel, kTypeAiModel, MakeAiModel(EyeModel()));
}

BusyWorldCounts AddBusyWorld(BigFileWriter* w, const SoundSampleSet& sound, const BusyWorldOptions& options)
{
    BusyWorldCounts counts;
    counts.characters = options.characters;
    counts.fountains = options.characters / 10;
    const unsigned used = kFixedObjects + counts.characters + counts.fountains;
    // A margin for what the engine makes itself (cameras, the listener).
    const unsigned room = used + 16 < kBusyWorldObjectStore ? kBusyWorldObjectStore - used - 16 : 0;
    counts.statics = std::min(4 * options.characters, room);
    counts.objects = used + counts.statics;
    const float side = FloorSide(options.characters);
    counts.floorSide = side;
    const Point& centre = kCentre;

    EngineState state;
    state.firstWorldKey = kWorld;
    state.keyListKey = kKeyList;
    state.preloadedKey = kVolumeLines;
    w->Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w->Add(kKeyList, kTypeKeyList, MakeKeyList({kWorld}));
    VolumeLines lines;
    lines.groups = {{.name = "Master", .value = options.masterValue, .handle = 0}};
    lines.lines = {{.name = "Effects", .volume = options.effectsVolume, .group = 0, .playWithoutPosition = 0, .distanceCallback = 0,
                    .spare = 0}};
    w->Add(kVolumeLines, kVolumeLinesType, MakeEntry(WriteVolumeLines(lines)));

    AddGraphics(w, side);
    AddSound(w, sound);
    AddFountainResources(w, options.particleMaterialKey);
    AddBusyWorldModels(w);
    w->Add(kWalkerDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({PhysicsConfiguration{}}));

    std::vector<std::uint32_t> objects;
    AddFloor(w, side, &objects);
    w->Add(kEye, kTypeGameObject, MakeGameObject(Eye()));
    objects.push_back(kEye);
    w->Add(kSun, kTypeGameObject, MakeGameObject(Sun({centre[0], centre[1], 50.0f})));
    objects.push_back(kSun);
    const std::array<Wall, kWalls> walls = Walls(side);
    std::mt19937 random(options.seed);
    const float margin = 1.0f;
    std::uniform_real_distribution<float> across(-side / 2.0f + margin, side / 2.0f - margin);
    const auto SomewhereOnFloor = [&]() {
        for (;;) {
            const float x = centre[0] + across(random), y = centre[1] + across(random);
            if (!NearWall(walls, x, y))
                return Point{x, y, kFloorZ};
        }
    };
    for (unsigned i = 0; i < counts.characters; ++i) {
        w->Add(kCharacters + i, kTypeGameObject, MakeGameObject(Character(SomewhereOnFloor())));
        objects.push_back(kCharacters + i);
    }
    for (unsigned i = 0; i < counts.fountains; ++i) {
        Point at = SomewhereOnFloor();
        at[2] += 0.2f;
        w->Add(kFountains + i, kTypeGameObject, MakeGameObject(Fountain(at)));
        objects.push_back(kFountains + i);
    }
    // The statics: the first is the template the others share their visual
    // with.
    for (unsigned i = 0; i < counts.statics; ++i) {
        GameObject block;
        block.identityFlags = 0x20000209;  // position, visual, box stored with it
        block.position = SomewhereOnFloor();
        block.visual.geometryKey = kGeometryBlock;
        LitByLights(&block);
        block.localBox = {-0.5f, -0.1f, 0.0f, 0.5f, 0.1f, 1.0f};
        if (i > 0)
            block.templateKey = kStatics;
        w->Add(kStatics + i, kTypeGameObject, MakeGameObject(block));
        objects.push_back(kStatics + i);
    }

    WorldResource world;
    world.objectTableKey = kWorld + 1;
    world.settingsKey = kWorld + 2;
    world.navShapeListKey = kWorld + 3;
    w->Add(kWorld, kTypeWorld, MakeWorld(world));
    w->Add(kWorld + 1, kTypeObjectTable, MakeObjectTable(objects));
    w->Add(kWorld + 2, kTypeWorldSettings, MakeWorldSettings(WorldSettings{}));
    std::vector<std::uint32_t> shapes = {kFloorShape};
    for (unsigned i = 0; i < kWalls; ++i)
        shapes.push_back(kWallShapes + 8 * i);
    w->Add(kWorld + 3, kTypeNavShapeList, MakeNavShapeList(shapes));
    return counts;
}

bool WriteBusyWorld(const std::string& folder, const std::string& gameFolder, const BusyWorldOptions& options,
                    BusyWorldCounts* pCounts, std::string* pError)
{
    const SoundSampleSet sound = WriteSoundSampleSet(gameFolder);
    if (!sound.written) {
        *pError = "cannot write the sound folder in " + gameFolder;
        return false;
    }
    BigFileWriter w;
    *pCounts = AddBusyWorld(&w, sound, options);
    if (!w.Write(folder + "/busy.big")) {
        *pError = "cannot write " + folder + "/busy.big";
        return false;
    }
    return true;
}

}  // namespace KovaTools
