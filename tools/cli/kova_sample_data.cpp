// kova_sample_data: writes the sample data set that scripts/run.sh runs kova
// on: a big file with the engine state record, its world key list and two
// worlds of a few game objects each, and the AI script that loads the second
// world a few frames in and switches to it, freeing the first. The first
// world also holds a ground object and a sphere above it, with the physics
// descriptions of a static ground and a one-body falling sphere.
//
//   kova_sample_data <folder>     writes <folder>/sample.big and <folder>/sample.ai
#include <cstdio>
#include <string>

#include "tools/lib/big_writer.h"
#include "tools/lib/physics_writer.h"
#include "tools/lib/world_writer.h"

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

// The first world: three plain objects on a line from x = 10, the ground at
// the origin and the sphere at (5, 5, 5).
void AddFirstWorld(BigFileWriter* w)
{
    std::vector<std::uint32_t> objects;
    for (unsigned i = 0; i < 3; ++i) {
        GameObject object;
        object.position = {10.0f + static_cast<float>(i), 0.0f, 0.0f};
        w->Add(kFirstWorld + 0x10 + i, kTypeGameObject, MakeGameObject(object));
        objects.push_back(kFirstWorld + 0x10 + i);
    }
    GameObject ground;
    ground.position = {0.0f, 0.0f, 0.0f};
    w->Add(kGround, kTypeGameObject, MakeGameObject(ground));
    objects.push_back(kGround);
    GameObject sphere;
    sphere.position = {5.0f, 5.0f, 5.0f};
    w->Add(kSphere, kTypeGameObject, MakeGameObject(sphere));
    objects.push_back(kSphere);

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

    WorldResource world;
    world.objectTableKey = kFirstWorld + 1;
    world.settingsKey = kFirstWorld + 2;
    world.navShapeListKey = kFirstWorld + 3;
    w->Add(kFirstWorld, kTypeWorld, MakeWorld(world));
    w->Add(kFirstWorld + 1, kTypeObjectTable, MakeObjectTable(objects));
    w->Add(kFirstWorld + 2, kTypeWorldSettings, MakeWorldSettings({}));
    w->Add(kFirstWorld + 3, kTypeNavShapeList, MakeNavShapeList({}));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_sample_data <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];

    BigFileWriter w;
    EngineState state;
    state.firstWorldKey = kFirstWorld;
    state.keyListKey = kKeyList;
    w.Add(kEngineStateKey, kTypeEngineState, MakeEngineState(state));
    w.Add(kKeyList, kTypeKeyList, MakeKeyList({kFirstWorld, kSecondWorld}));
    AddFirstWorld(&w);
    AddSimpleWorld(&w, kSecondWorld, 4, 20.0f);
    if (!w.Write(folder + "/sample.big")) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/sample.big\n", folder.c_str());
        return 1;
    }

    char script[512];
    std::snprintf(script, sizeof(script),
                  "# Two frames in, ask for the second world; once it is loaded, switch\n"
                  "# to it and free the first.\n"
                  "after 2: WorldLoad 0x%08X 1\n"
                  "when WorldLoadState 0x%08X = 1: WorldSwitch 0x%08X 1 0\n",
                  kSecondWorld, kSecondWorld, kSecondWorld);
    const std::string text = script;
    if (!WriteFileBytes(folder + "/sample.ai", Bytes(text.begin(), text.end()))) {
        std::fprintf(stderr, "kova_sample_data: cannot write %s/sample.ai\n", folder.c_str());
        return 1;
    }
    std::printf("kova_sample_data: wrote %s/sample.big and %s/sample.ai\n", folder.c_str(), folder.c_str());
    return 0;
}
