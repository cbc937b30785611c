#pragma once
// The busy world: a big file whose first world holds a crowd of living
// characters on one navigation floor, for measuring what a frame costs as
// the crowd grows. Each character is a skinned, animated game object with a
// character controller, a navigation block, an AI model that walks it
// between its start and the point opposite across the floor (along the path
// the navigation finds, over and over) and a looping positioned sound; a
// particle fountain stands for every tenth character and static visuals
// fill the floor, four per character as far as the object store holds them.
// Everything comes from a seeded generator: the same size and seed write the
// same file. The characters carry a figure of 36 bones (spine, head, eyes,
// lids, face, arms and legs) that an upper-body controller and a
// pelvis-and-legs controller act on every frame.
#include <cstdint>
#include <string>

#include "tools/lib/big_writer.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/sound_sample_set.h"

namespace KovaTools {

// The engine's object store holds this many live objects at most; the
// statics give way when the characters and fountains leave no room for
// four each.
constexpr unsigned kBusyWorldObjectStore = 4096;

struct BusyWorldOptions {
    unsigned characters = 250;
    std::uint32_t seed = 1;
    // The key the engine loads its first default particle material from: the
    // fountains draw with it, so the file carries one under that key.
    std::uint32_t particleMaterialKey = 0xFFFFFFFFu;
    // The volume-lines resource's values in dB: the "Effects" line's volume
    // and the "Master" group's value (a resource from other hands may carry
    // any float, NaN included).
    float effectsVolume = 0.0f;
    float masterValue = 0.0f;
};

// What the written world holds.
struct BusyWorldCounts {
    unsigned characters = 0;
    unsigned fountains = 0;
    unsigned statics = 0;
    unsigned objects = 0;  // every game object the world loads, corners included
    float floorSide = 0.0f;
};

// The AI model every character runs (the AI module is built from it).
constexpr std::uint32_t kBusyWalkerModel = 0x00D0F300;
void AddBusyWorldModels(BigFileWriter* w);

// The meshes of the statics (a block 1 x 1, facing -y, where the eye looks
// from) and of the floor (side x side, facing up): each triangle runs
// counter-clockwise seen from where its normals point, the side the
// device's initial cull mode keeps.
Mesh BusyWorldBlockMesh();
Mesh BusyWorldFloorMesh(float side);

// The whole file: the engine state naming the busy world first, its volume
// lines, the world, its objects and resources, and the models. The sound
// set names the looped event the characters play (WriteSoundSampleSet into
// the game folder).
BusyWorldCounts AddBusyWorld(BigFileWriter* w, const SoundSampleSet& sound, const BusyWorldOptions& options);

// Writes "<folder>/busy.big" and the game folder's sound set; false with a
// message in *pError when a file cannot be written.
bool WriteBusyWorld(const std::string& folder, const std::string& gameFolder, const BusyWorldOptions& options,
                    BusyWorldCounts* pCounts, std::string* pError);

}  // namespace KovaTools
