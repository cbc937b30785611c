// The seed inputs of the game objects' fuzz target (fuzz/corpus/
// gao_object_fuzz/seed-*.bin, one type-7215 entry each), made here by the
// game-object writer: the test checks that the saved seeds are what the
// writer makes, and with KOVA_WRITE_FUZZ_SEEDS set writes them again. The
// target's archive holds a template object at 0x10, a child object at 0x11,
// a collision mesh list at 0x12 (its mesh at 0x13), a blob at 0x20, a
// generator at 0x21, an effect list at 0x22 and a timeline at 0x23.
#include "tests/fuzz_seeds.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/effects_writer.h"
#include "tools/lib/world_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kTemplate = 0x10, kChild = 0x11, kMeshList = 0x12, kBlob = 0x20, kGenerator = 0x21,
                        kEffectList = 0x22, kTimeline = 0x23;

std::vector<Bytes> MakeSeeds()
{
    std::vector<GameObject> objects;
    GameObject plain;
    objects.push_back(plain);
    GameObject matrix;  // a matrix, box, oriented box, mask record, layer mask
    matrix.identityFlags = 0x60400603;
    matrix.matrix[12] = 3.0f;
    matrix.localBox = {-1, -1, -1, 1, 1, 1};
    matrix.orientedHalfExtents = {1, 2, 3};
    matrix.maskWord = 7;
    objects.push_back(matrix);
    GameObject visual;  // a visual with two levels of detail
    visual.identityFlags = 0x20000209;
    visual.visual.version = 4;
    visual.visual.geometryKey = kBlob;
    visual.levelCount = 2;
    visual.levelGeometryKeys = {kBlob};
    objects.push_back(visual);
    GameObject instance = visual;  // an instance passes over the visual
    instance.templateKey = kTemplate;
    objects.push_back(instance);
    GameObject grouped;  // children, sequence and second placement
    grouped.identityFlags = 0x82002005;
    grouped.group.children = {kChild, kBlob, kNoKey};
    grouped.group.shapes = {kBlob};
    grouped.timelineKeys = {kTimeline};
    grouped.extendedBytes = {1, 2};
    objects.push_back(grouped);
    GameObject zones;  // a zone set, a zone list, a dynamics reference
    zones.identityFlags = 0xAA1;
    zones.flagByte3 = 0x2;
    zones.zoneSetKey = kMeshList;
    zones.zoneListKey = kBlob;
    zones.dynamicsKey = kBlob;
    objects.push_back(zones);
    GameObject deflector;  // version 1 and a navigation block
    deflector.identityFlags = 0x40040;
    deflector.deflector.version = 1;
    deflector.navigation.data = {0, 0, 0, 0, 8, 0, 0, 0};
    objects.push_back(deflector);
    GameObject kind1;  // kind 1 with a key of another kind
    kind1.kind = 1;
    kind1.kindKey = kBlob;
    objects.push_back(kind1);
    GameObject ai;  // an AI block with two models and stored memory
    ai.identityFlags = 0x1001;
    KovaTools::AiBlock block;
    block.trackMask = 0x03;
    block.modelKeys = {kBlob, kChild};
    block.tracks = {{0, 1}, {1, 2}};
    block.stored = true;
    block.storedKey = kBlob;
    block.storedMask = 0x1;
    ByteWriter aiBytes;
    KovaTools::AppendAiBlock(block, &aiBytes, &ai.ai.references);
    ai.ai.data = aiBytes.Take();
    objects.push_back(ai);
    GameObject newer = visual;  // a visual record newer than the reader knows
    newer.visual.version = 9;
    objects.push_back(newer);
    // The effects blocks the game reads: a lamp placed by position whose
    // light reaches the child, a generator reference, an effect-list
    // reference, an environment holder and a camera lens.
    GameObject lamp;
    lamp.identityFlags = 0x4001;
    lamp.position = {1, 2, 3};
    Light light;
    light.version = 12;
    light.flags = 0x1;  // enabled
    light.intensity = 2.0f;
    ByteWriter lightBytes;
    lightBytes.Raw(MakeLightRecord(light));
    lightBytes.U16(1);
    lamp.light.data = lightBytes.Take();
    lamp.light.references = LightReferenceTable(light);
    lamp.light.references.push_back(kChild);
    objects.push_back(lamp);
    GameObject fountain;
    fountain.identityFlags = 0x20103;
    ByteWriter dust;
    dust.U32(3).F32(0.0f).U32(0);
    fountain.dust.data = dust.Take();
    fountain.dust.references = {kGenerator};
    objects.push_back(fountain);
    GameObject emitter;
    emitter.identityFlags = 0x10000103;
    emitter.effectList.references = {kEffectList};
    objects.push_back(emitter);
    GameObject strayList = emitter;  // an effect-list reference naming a blob
    strayList.effectList.references = {kBlob};
    GameObject strayGenerator = fountain;  // a generator reference naming a blob
    strayGenerator.dust.references = {kBlob};
    GameObject holder;
    holder.identityFlags = 0x100101;
    holder.environmentSettings.data = Bytes(1 + 100, 0);
    holder.environmentObjectKey = kChild;
    objects.push_back(holder);
    GameObject camera;
    camera.identityFlags = 0x4000103;
    camera.environmentBlock.data = Bytes(20, 0);
    objects.push_back(camera);
    objects.push_back(strayList);
    objects.push_back(strayGenerator);
    std::vector<Bytes> seeds;
    for (const GameObject& o : objects)
        seeds.push_back(MakeGameObject(o));
    return seeds;
}

}  // namespace

TEST(GameObjectFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "gao_object_fuzz", "bin");
}
