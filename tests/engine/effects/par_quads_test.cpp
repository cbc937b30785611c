// What drawing makes of a particle: the quad's vertices in their modes with
// atlas frames, lighting data, edge fade and the 2 x 2 split, and the mesh
// instance's matrix.
#include "engine/effects/par_particles.h"
#include "engine/foundation/eng_task.h"
#include "tests/engine/effects/par_particle_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

// Gives the particles a visible 2 x 1 quad on top of the base fixture's zeroed views. The sides
// differ so that a swap of width and height shows in the corners. Velocity and spin stay 0 unless
// a test sets them.
class PAR_Quads : public PAR_ParticleTest {
protected:
    // The base must run first: it creates the generator that SetConstant writes to, and it zeroes
    // every view, which would wipe the values set here.
    void SetUp() override
    {
        PAR_ParticleTest::SetUp();
        m_lSavedQuality = PAR_g_lParticleQuality;
        // Each A view holds the same constant as its B view, so the expected numbers do not depend
        // on how a particle draws on the pair.
        SetConstant(PAR_e_ViewSizeA, {2.0f, 1.0f});
        SetConstant(PAR_e_ViewSizeB, {2.0f, 1.0f});
        SetConstant(PAR_e_ViewAlphaA, {1.0f});
        SetConstant(PAR_e_ViewAlphaB, {1.0f});
        SetConstant(PAR_e_ViewIntensityA, {1.0f});
        SetConstant(PAR_e_ViewIntensityB, {1.0f});
        SetConstant(PAR_e_ViewColorA, {0.5f, 0.5f, 0.5f, 1.0f});
        SetConstant(PAR_e_ViewColorB, {0.5f, 0.5f, 0.5f, 1.0f});
    }
    void TearDown() override
    {
        // The quality is a global, and a test that raises it would otherwise change the vertices
        // built in the tests after it.
        PAR_g_lParticleQuality = m_lSavedQuality;
        PAR_ParticleTest::TearDown();
    }
    // A live particle at (1, 2, 3) with the mode word, one update old.
    void Live(PAR_st_Particle* p, u32 ulModeWord = 0)
    {
        // The mode word belongs to the generator, so it also applies to particles made earlier
        // from the same generator.
        Gen().m_ulModeWord = ulModeWord;
        Spawn(p, {1.0f, 2.0f, 3.0f});
        // One update of 0.1 s takes the age off 0, at which no quad is built. It also moves the
        // particle by a tenth of its velocity: with speed 1 along y it stands at y = 2.1
        // afterwards.
        Update(p);
    }
    static MTH_st_Vector3 Pos(const PAR_st_ParticleVertex& v)
    {
        return MTH_st_Vector3{v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2]};
    }
    // Holds the global quality between SetUp and TearDown.
    s32 m_lSavedQuality = 0;
};

// With the identity camera, right is +x and up is +z, so the quad lies in the plane y = 2. The
// vertex order is low-low, right, up, then right and up together; the other tests rely on it when
// they take edges as vertex 1 - 0 and 2 - 0.
TEST_F(PAR_Quads, ACameraFacingQuadSpansTheCameraRightAndUpAroundItsPivot)
{
    PAR_st_Particle p{};
    Live(&p);
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    // The pivot of 0.5 centres the 2 x 1 quad on (1, 2, 3): x runs over 1 - 1 to 1 + 1 and z over
    // 3 - 0.5 to 3 + 0.5.
    const f32 afExpected[4][3] = {{0.0f, 2.0f, 2.5f}, {2.0f, 2.0f, 2.5f}, {0.0f, 2.0f, 3.5f}, {2.0f, 2.0f, 3.5f}};
    const f32 afUV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (u32 k = 0; k < 4; ++k) {
        for (u32 i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(av[k].m_afPosition[i], afExpected[k][i]) << k;
        EXPECT_EQ(av[k].m_afUV[0], afUV[k][0]);
        EXPECT_EQ(av[k].m_afUV[1], afUV[k][1]);
        EXPECT_EQ(av[k].m_fRadius, 1.0f);
        EXPECT_EQ(av[k].m_afColor[3], 1.0f);
        EXPECT_EQ(av[k].m_fBlend, 0.0f);
    }
}

// Each refusal returns 0 vertices: room for fewer than four, no system, a particle still
// initialising, and an age of 0.
TEST_F(PAR_Quads, NothingIsWrittenForAParticleNotToBeDrawn)
{
    PAR_st_Particle p{};
    Live(&p);
    PAR_st_ParticleVertex av[4];
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 3), 0);
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(nullptr, &p, av, 4), 0);
    // The flag is added to those already set, so the refusal is due to this bit and not to a lost
    // alive bit.
    p.m_ucFlags |= PAR_C_ucParticleInitialising;
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 0);
    // Drops the initialising bit again, which leaves the age of 0 as the reason for the next
    // refusal. The mesh matrix below is refused in the same state.
    p.m_ucFlags = PAR_C_ucParticleAlive;
    p.m_fAge = 0.0f;
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 0);
    PAR_st_MeshInstance stMesh;
    EXPECT_FALSE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &stMesh));
}

TEST_F(PAR_Quads, TheSplitWritesSixteenVerticesOnlyWhenTheyFit)
{
    Gen().m_ulFlags2 |= PAR_C_ulSplitQuad;
    PAR_st_Particle p{};
    Live(&p);
    PAR_st_ParticleVertex av[16];
    // Room for 15 falls back to the plain quad instead of writing part of the split. Its corners
    // are saved because the next call fills the same array.
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 15), 4);
    const PAR_st_ParticleVertex v0 = av[0], v1 = av[1], v2 = av[2], v3 = av[3];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 16), 16);
    // Views a vertex as a run of floats, so that the midpoint check covers colour, coordinates and
    // the other lanes as well as the position.
    auto Floats = [](const PAR_st_ParticleVertex& v) { return reinterpret_cast<const f32*>(&v); };
    auto ExpectMid = [&](const PAR_st_ParticleVertex& m, const PAR_st_ParticleVertex& a, const PAR_st_ParticleVertex& b) {
        for (u32 i = 0; i < 14; ++i)
            EXPECT_FLOAT_EQ(Floats(m)[i], (Floats(a)[i] + Floats(b)[i]) * 0.5f) << i;
    };
    // Quads (0, m01, m02, c), (m01, 1, c, m13), (m02, c, 2, m23), (c, m13, m23, 3).
    EXPECT_EQ(std::memcmp(&av[0], &v0, sizeof v0), 0);
    // Corner k keeps its place k within sub-quad k, so the original corners stand at 4k + k: 0, 5,
    // 10 and 15.
    EXPECT_EQ(std::memcmp(&av[5], &v1, sizeof v1), 0);
    EXPECT_EQ(std::memcmp(&av[10], &v2, sizeof v2), 0);
    EXPECT_EQ(std::memcmp(&av[15], &v3, sizeof v3), 0);
    ExpectMid(av[1], v0, v1);
    ExpectMid(av[2], v0, v2);
    ExpectMid(av[7], v1, v3);
    ExpectMid(av[11], v2, v3);
    // The centre is the mean of the bottom and top edge midpoints, and so depends on all four
    // corners.
    ExpectMid(av[3], av[11], av[1]);
    // Vertices shared by neighbouring sub-quads must match bit for bit, since a difference in
    // rounding could open a gap along the inner edges.
    EXPECT_EQ(std::memcmp(&av[3], &av[6], sizeof v0), 0);
    EXPECT_EQ(std::memcmp(&av[4], &av[1], sizeof v0), 0);
    EXPECT_EQ(std::memcmp(&av[14], &av[11], sizeof v0), 0);
}

// The velocity views are 0 here, so the particle has no direction of motion. Mode 0x40000 needs
// one as an axis and yields no vertices; 0x20000 falls back to facing along x, which puts all
// corners in the plane x = 1.
TEST_F(PAR_Quads, WithoutMotionTheMotionAxisModeDrawsNothingAndFacingMotionFacesX)
{
    PAR_st_Particle p{};
    PAR_st_ParticleVertex av[4];
    Live(&p, 0x40000);
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 0);
    Live(&p, 0x20000);
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    for (const PAR_st_ParticleVertex& v : av)
        EXPECT_FLOAT_EQ(v.m_afPosition[0], 1.0f);
    // Opposite corners differ in both y and z, so the fallback quad has an area and is not folded
    // into a line.
    EXPECT_NE(av[0].m_afPosition[1], av[3].m_afPosition[1]);
    EXPECT_NE(av[0].m_afPosition[2], av[3].m_afPosition[2]);
}

TEST_F(PAR_Quads, EveryModeLaysTheQuadAlongItsAxes)
{
    // Moving along +y from (1, 2, 3); the direction view points along +z;
    // the camera sits at the origin with the identity frame. Without spin the
    // quad's edges are w A and h B.
    SetConstant(PAR_e_ViewVelocityA, {0.0f, 1.0f, 0.0f});
    SetConstant(PAR_e_ViewVelocityB, {0.0f, 1.0f, 0.0f});
    SetConstant(PAR_e_ViewDirection, {0.0f, 0.0f, 1.0f});
    const f32 fRay = std::sqrt(1.0f + 2.1f * 2.1f + 9.0f);
    // Length of the cross product of the eye ray (1, 2.1, 3) with the +z axis, which is (2.1, -1,
    // 0). It normalises the B of mode 0x60020.
    const f32 f6 = std::sqrt(2.1f * 2.1f + 1.0f);
    struct Case {
        u32 modeWord;
        MTH_st_Vector3 A, B;
    };
    // A and B are unit vectors. In mode 0x40000 A is the motion and B the normalised cross product
    // of A with the eye ray: (0, 1, 0) x (1, 2.1, 3) = (3, 0, -1), of length sqrt(10), so the quad
    // turns about its motion towards the camera. In mode 0x20000 A x B is +y, the motion itself.
    const Case cases[] = {
        {0x00000, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {0x10000, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {0x20000, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
        {0x30000, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {0x40000, {0.0f, 1.0f, 0.0f}, {3.0f / std::sqrt(10.0f), 0.0f, -1.0f / std::sqrt(10.0f)}},
        {0x50000, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {0x60020, {0.0f, 0.0f, 1.0f}, {2.1f / f6, -1.0f / f6, 0.0f}},
        {0x90000, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    };
    (void)fRay;
    for (const Case& c : cases) {
        PAR_st_Particle p{};
        Live(&p, c.modeWord);
        PAR_st_ParticleVertex av[4];
        ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4) << std::hex << c.modeWord;
        for (u32 i = 0; i < 3; ++i) {
            // Differences of corners cancel the position and the pivot, which leaves the pure
            // edges: 2 A for the width and 1 B for the height.
            EXPECT_NEAR(av[1].m_afPosition[i] - av[0].m_afPosition[i], 2.0f * MTH_fn_fComponent(&c.A, s32(i)), 1e-5f)
                << std::hex << c.modeWord << " A " << i;
            EXPECT_NEAR(av[2].m_afPosition[i] - av[0].m_afPosition[i], MTH_fn_fComponent(&c.B, s32(i)), 1e-5f)
                << std::hex << c.modeWord << " B " << i;
        }
    }
}

TEST_F(PAR_Quads, SpinTurnsTheCornersAboutTheSpinCentre)
{
    PAR_st_Particle p{};
    // In this mode the quad's axes are world x and y, so corner offsets can be read straight from
    // the positions.
    Live(&p, 0x10000);
    // Written into the live state after the update. Drawing sees it at once because a
    // single-threaded build of the quad does not go through the draw copy.
    p.m_stState.m_fStartAngle = 1.5707964f;  // a quarter turn: x' = y, y' = -x
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    // Corner 0 (-1, -0.5) goes to (-0.5, 1).
    EXPECT_NEAR(av[0].m_afPosition[0], 1.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(av[0].m_afPosition[1], 2.0f + 1.0f, 1e-5f);
    // About a centre of (1, 0): corner 0 becomes (1 - 0.5, 0 + 2).
    p.m_stState.m_fSpinCentreX = 1.0f;
    // Measured from the centre (1, 0), corner 0 is (-2, -0.5). The quarter turn makes that (-0.5,
    // 2); adding the centre gives (0.5, 2), and the particle at (1, 2) puts the vertex at (1.5,
    // 4).
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_NEAR(av[0].m_afPosition[0], 1.0f + 0.5f, 1e-5f);
    EXPECT_NEAR(av[0].m_afPosition[1], 2.0f + 2.0f, 1e-5f);
}

// Frames are numbered along the rows from the top, while v grows upwards: in a 4 x 2 atlas frame 0
// covers v 0.5 to 1 and frame 4 covers v 0 to 0.5. Each rectangle is u0, v0, u1, v1. Without
// blending the next frame equals the current one and the blend is 0.
TEST_F(PAR_Quads, AtlasFrames)
{
    PAR_st_Generator& g = Gen();
    g.m_ucAtlasColumns = 4;
    g.m_ucAtlasRows = 2;
    g.m_ucFrameCount = 8;
    struct Case {
        u32 flags;
        f32 t;
        u8 frameByte;
        f32 cycle, age;
        f32 frame[4], next[4], blend;
    };
    // The frame is the whole part of phase * 8 and the blend is its fraction. With a cycle the
    // phase comes from the start frame and the age, not from t: 2/8 + 0.25/1 = 0.5 gives frame 4
    // although t is 0.9. In the last row 0.9375 * 8 = 7.5 gives frame 7, blend 0.5, and the next
    // frame wraps to 0.
    const Case cases[] = {
        // t = 0.5: frame 4, column 0, row 1.
        {PAR_C_ulFrameAnimation, 0.5f, 0, 0.0f, 0.5f, {0.0f, 0.0f, 0.25f, 0.5f}, {0.0f, 0.0f, 0.25f, 0.5f}, 0.0f},
        // Blending: x = 4.4, the next frame from 1/8 + 0.55.
        {PAR_C_ulFrameAnimation | PAR_C_ulFading, 0.55f, 0, 0.0f, 0.55f, {0.0f, 0.0f, 0.25f, 0.5f},
         {0.25f, 0.0f, 0.5f, 0.5f}, 0.4f},
        // The first frame is in the top row.
        {PAR_C_ulFrameAnimation, 0.0f, 0, 0.0f, 0.0f, {0.0f, 0.5f, 0.25f, 1.0f}, {0.0f, 0.5f, 0.25f, 1.0f}, 0.0f},
        // A cycle of 1 s started at frame 2 (a quarter period) and aged 0.25 s: phase 0.5.
        {PAR_C_ulFrameAnimation | PAR_C_ulFrameCycle, 0.9f, 2, 1.0f, 0.25f, {0.0f, 0.0f, 0.25f, 0.5f},
         {0.0f, 0.0f, 0.25f, 0.5f}, 0.0f},
        // Past the last frame the next one wraps to the first.
        {PAR_C_ulFrameAnimation | PAR_C_ulFrameCycle | PAR_C_ulFading, 0.0f, 0, 1.0f, 0.9375f,
         {0.75f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.25f, 1.0f}, 0.5f},
    };
    for (const Case& c : cases) {
        g.m_ulFlags = c.flags;
        PAR_st_Particle p{};
        p.m_ucFrameByte = c.frameByte;
        p.m_fCyclePeriod = c.cycle;
        p.m_fAge = c.age;
        PAR_st_FrameUV st;
        PAR_fn_vComputeFrameUV(&g, &st, &p, c.t);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(st.m_afFrame[i], c.frame[i]) << c.t << " frame " << i;
            EXPECT_FLOAT_EQ(st.m_afNext[i], c.next[i]) << c.t << " next " << i;
        }
        EXPECT_NEAR(st.m_fBlend, c.blend, 1e-5f) << c.t;
    }
    // The quad takes the frame as its coordinates and the next one as its auxiliary.
    g.m_ulFlags = PAR_C_ulFrameAnimation | PAR_C_ulFading;
    PAR_st_Particle p{};
    Live(&p);
    // The life is 1 s, so this age is the life fraction 0.55 of the second case. Corner 3 takes u1
    // and v1 of frame 4, and its auxiliary takes u1 of frame 5.
    p.m_fAge = 0.55f;
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_FLOAT_EQ(av[3].m_afUV[0], 0.25f);
    EXPECT_FLOAT_EQ(av[3].m_afUV[1], 0.5f);
    EXPECT_FLOAT_EQ(av[3].m_afAux[0], 0.5f);
    EXPECT_FLOAT_EQ(av[0].m_afAux[0], 0.25f);
    EXPECT_NEAR(av[2].m_fBlend, 0.4f, 1e-5f);
}

TEST_F(PAR_Quads, WithoutFramesTheFrameByteGivesTwoRandomsInFifteenths)
{
    PAR_st_Particle p{};
    Live(&p);
    // The high half of the byte is 10 and the low half 5. Each half runs from 0 to 15, so dividing
    // by 15 spans 0 to 1 with both ends included. All four vertices carry the same pair.
    p.m_ucFrameByte = 0xA5;
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    for (const PAR_st_ParticleVertex& v : av) {
        EXPECT_FLOAT_EQ(v.m_afAux[0], 10.0f / 15.0f);
        EXPECT_FLOAT_EQ(v.m_afAux[1], 5.0f / 15.0f);
        EXPECT_EQ(v.m_afAux[2], 0.0f);
    }
}

// The auxiliary lanes are shared by several uses. A lit quad puts its normal there, a normal
// texture at quality 1 replaces that with the cosine and sine of the rotation, and blended frames
// claim the lanes for the second frame's coordinates.
TEST_F(PAR_Quads, ALitQuadCarriesItsNormalOrItsRotation)
{
    Gen().m_ulFlags = PAR_C_ulLightEnabled;
    PAR_st_Particle p{};
    Live(&p, 0x10000);
    p.m_stState.m_fStartAngle = 0.5f;
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    // The quad faces +z, and turning it by 0.5 within its own plane leaves that normal as it is.
    EXPECT_NEAR(av[2].m_afAux[0], 0.0f, 1e-6f);
    EXPECT_NEAR(av[2].m_afAux[2], 1.0f, 1e-6f);
    Gen().m_ulRenderFlags = PAR_C_ulRenderNormalTexture;
    PAR_g_lParticleQuality = 1;
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_FLOAT_EQ(av[1].m_afAux[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(av[1].m_afAux[1], std::sin(0.5f));
    // The render flag is still set, so the return to the plain normal comes from the quality
    // alone.
    PAR_g_lParticleQuality = 0;
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_NEAR(av[1].m_afAux[2], 1.0f, 1e-6f);
    // Blending frames, the normal needs 0x1000, which moves the second
    // frame's coordinate into the colour.
    Gen().m_ulRenderFlags = 0;
    Gen().m_ulFlags = PAR_C_ulLightEnabled | PAR_C_ulFading | PAR_C_ulFrameAnimation;
    Gen().m_ucAtlasColumns = Gen().m_ucAtlasRows = 2;
    Gen().m_ucFrameCount = 4;
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_NE(av[3].m_afAux[2], 1.0f);
    Gen().m_ulFlags |= PAR_C_ulUseLightWhenFading;
    // Computed from the same life fraction as the quad, which allows an exact comparison. At 0.1
    // of the life the phase is 0.4 of a frame, so the next frame is number 1 and corner 3 carries
    // its u1 and v1 in red and green.
    PAR_st_FrameUV st;
    PAR_fn_vComputeFrameUV(&Gen(), &st, &p, p.m_fAge / p.m_stState.m_fLifeTime);
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_NEAR(av[3].m_afAux[2], 1.0f, 1e-6f);
    EXPECT_EQ(av[3].m_afColor[0], st.m_afNext[2]);
    EXPECT_EQ(av[3].m_afColor[1], st.m_afNext[3]);
}

TEST_F(PAR_Quads, EdgeFadeMultipliesAlphaByTheViewFacing)
{
    Gen().m_ulFlags2 |= PAR_C_ulEdgeFade;
    PAR_st_Particle p{};
    Live(&p, 0x10000);  // normal +z
    struct Case {
        f32 angle;  // of the view about x
        f32 alpha;
    };
    // The view looks along its y axis, so at angle 0 the +z normal is seen edge-on and alpha is 0.
    // With s the normal's share along the view, the three rows fit 1 - (1 - s)^2: s is 0, 0.5 and
    // 1, and 0.5 gives 0.75.
    const Case cases[] = {{0.0f, 0.0f}, {0.5235988f, 0.75f}, {1.5707964f, 1.0f}};
    for (const Case& c : cases) {
        // The rotation is applied to the matrix already there, so without the reset the angles
        // would add up from case to case.
        MTH_fn_vSetIdentity(&m_pState->m_mView);
        MTH_fn_vPreRotateX(&m_pState->m_mView, c.angle);
        PAR_st_ParticleVertex av[4];
        ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
        for (const PAR_st_ParticleVertex& v : av)
            EXPECT_NEAR(v.m_afColor[3], c.alpha, 1e-5f) << c.angle;
    }
}

TEST_F(PAR_Quads, AStuckCameraFacingQuadLiesOnTheSurfaceItHit)
{
    PAR_st_Particle p{};
    Live(&p, 0);
    p.m_bStuck = 1;
    const MTH_st_Vector3 N{0.0f, 0.6f, 0.8f};
    // The previous position lies one unit N behind the current one, which makes N the direction of
    // the last motion. The quad must be perpendicular to it, so every corner's offset from the
    // particle has a zero dot product with N.
    p.m_stState.m_vPrevWorldPos = PAR_st_Vector4{1.0f, 2.0f - N.y, 3.0f - N.z, 1.0f};
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    for (const PAR_st_ParticleVertex& v : av) {
        const MTH_st_Vector3 d{v.m_afPosition[0] - 1.0f, v.m_afPosition[1] - 2.0f, v.m_afPosition[2] - 3.0f};
        EXPECT_NEAR(MTH_fn_fDotProduct(&d, &N), 0.0f, 1e-5f);
    }
    // A mesh particle keeps its mode.
    p.m_bMesh = 1;
    // With the mesh mark set, the stuck state no longer tilts the quad: it faces the camera again,
    // in the plane y = 2.
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_FLOAT_EQ(av[0].m_afPosition[1], 2.0f);
}

TEST_F(PAR_Quads, SizesAreTenTimesLargerInTheObjectViewPass)
{
    Gen().m_ulFlags2 |= PAR_C_ulObjectViewSize;
    PAR_st_Particle p{};
    Live(&p);
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_EQ(av[0].m_fRadius, 1.0f);
    int iView = 0;
    // A non-null pointer marks the object view pass. It is cleared before the end of the test
    // because it refers to a local variable.
    m_pState->m_pstObjectView = &iView;
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_EQ(av[0].m_fRadius, 10.0f);
    EXPECT_FLOAT_EQ(av[1].m_afPosition[0] - av[0].m_afPosition[0], 20.0f);
    // The pass is still active here, so the normal radius shows that the generator's flag is
    // needed as well.
    Gen().m_ulFlags2 &= ~PAR_C_ulObjectViewSize;
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_EQ(av[0].m_fRadius, 1.0f);
    m_pState->m_pstObjectView = nullptr;
}

TEST_F(PAR_Quads, TheViewDepthIsTheDistanceAlongTheViewsY)
{
    PAR_st_Particle p{};
    Live(&p);
    // Row 3 holds the translation, so the particle's y of 2 becomes 2 - 5 = -3 in view space.
    // Depths can be negative.
    m_pState->m_mView.m[3][1] = -5.0f;
    EXPECT_FLOAT_EQ(PAR_fn_fGetParticleViewDepth(&p), -3.0f);
}

// The speed of 10 moves the particle one unit in x per update. The draw copy is taken at x = 2 and
// the live state then goes on to x = 3, so a read of the wrong one shows in the position.
TEST_F(PAR_Quads, OnSeveralThreadsDrawingReadsOnlyTheDrawCopy)
{
    SetConstant(PAR_e_ViewVelocityA, {10.0f, 0.0f, 0.0f});
    SetConstant(PAR_e_ViewVelocityB, {10.0f, 0.0f, 0.0f});
    Gen().m_ulFlags2 |= PAR_C_ulStick;
    PAR_st_Particle p{};
    Live(&p);
    p.m_vStickNormal = MTH_st_Vector3{1.0f, 0.0f, 0.0f};
    PAR_fn_vTakeDrawCopy(&p);
    ENG_cl_TaskManager oManager(2, nullptr);
    ENG_cl_TaskManager* pSaved = ENG_g_pTaskManager;
    // The thread check follows this global, so the saved pointer has to go back before the local
    // manager is destroyed.
    ENG_g_pTaskManager = &oManager;
    ASSERT_TRUE(ENG_fn_bIsMultiThreaded());
    Update(&p);  // the live state moves on; the settle angle too
    p.m_ucFlags |= PAR_C_ucParticleStopped;
    // Set after the copy was taken. Were the live angle used, the third axis would tilt towards
    // the stick normal and its z would fall from 2 to about 2 * cos(1) = 1.08.
    p.m_fSettleAngle = 1.0f;
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
    EXPECT_FLOAT_EQ(av[0].m_afPosition[0] + 1.0f, p.m_stDrawState.m_vWorldPos.x);
    EXPECT_NE(p.m_stDrawState.m_vWorldPos.x, p.m_stState.m_vWorldPos.x);
    PAR_st_MeshInstance st;
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &st));
    EXPECT_FLOAT_EQ(st.m_stMatrix.m[3][0], p.m_stDrawState.m_vWorldPos.x);
    // The instance points at the colour inside the particle and holds no copy, so it must not
    // outlive the particle.
    EXPECT_EQ(st.m_pfColor, &p.m_stDrawState.m_vColor.x);
    EXPECT_NEAR(st.m_stMatrix.m[2][2], 2.0f, 1e-6f);  // the draw copy's settle angle, 0 (size 2)
    EXPECT_FLOAT_EQ(PAR_fn_fGetParticleViewDepth(&p), p.m_stDrawState.m_vWorldPos.y);
    ENG_g_pTaskManager = pSaved;
}

// ---- mesh particles

class PAR_MeshParticles : public PAR_Quads {
protected:
    void SetUp() override
    {
        PAR_Quads::SetUp();
        // Unit sizes replace the 2 x 1 set by the base, so the upper rows of the matrices are pure
        // rotations and can be compared with Euler matrices directly.
        SetConstant(PAR_e_ViewSizeA, {1.0f, 1.0f});
        SetConstant(PAR_e_ViewSizeB, {1.0f, 1.0f});
    }
    // Compares the three axes and the translation in row 3; the fourth column is left out.
    static void ExpectMatrix(const MTH_st_Matrix& a, const MTH_st_Matrix& b, const char* what)
    {
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 3; ++j)
                EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << what << " " << i << "," << j;
    }
};

// Without an axis flag the start angle turns the mesh about all three axes. Once a flag is set,
// the axes not named get 0.
TEST_F(PAR_MeshParticles, TheStartAngleGoesToTheSelectedAxes)
{
    struct Case {
        u32 flags2;
        f32 x, y, z;
    };
    const f32 b = 0.7f;
    const Case cases[] = {
        {0, b, b, b},
        {PAR_C_ulStartAxisX, b, 0.0f, 0.0f},
        {PAR_C_ulStartAxisY, 0.0f, b, 0.0f},
        {PAR_C_ulStartAxisZ | PAR_C_ulStartAxisX, b, 0.0f, b},
    };
    PAR_st_Particle p{};
    Live(&p);
    p.m_stState.m_fStartAngle = b;
    for (const Case& c : cases) {
        // Assigned rather than added, so that the axes of the previous case do not carry over.
        Gen().m_ulFlags2 = PAR_C_ulNoFrameCycle | c.flags2;
        PAR_st_MeshInstance st;
        ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &st));
        MTH_st_Matrix R;
        MTH_fn_vMatrixFromEuler(&R, c.x, c.y, c.z);
        const MTH_st_Vector3 stAt{1.0f, 2.0f, 3.0f};
        MTH_fn_vSetRow(&R, 3, &stAt);
        ExpectMatrix(st.m_stMatrix, R, "start axes");
        EXPECT_EQ(st.m_pfColor, &p.m_stState.m_vColor.x);
    }
}

// The spin advances in the update alone. Building the matrix must not change it, or a particle
// drawn in several passes of one frame would turn further with each pass; the matrices are
// therefore compared bit for bit and the angle is checked afterwards.
TEST_F(PAR_MeshParticles, EveryDrawOfAFrameGivesTheSameMatrix)
{
    SetConstant(PAR_e_ViewSpinA, {1.0f});
    SetConstant(PAR_e_ViewSpinB, {1.0f});
    Gen().m_ulFlags2 |= PAR_C_ulSpinAxisZ;
    PAR_st_Particle p{};
    Live(&p);
    const f32 fSpin = p.m_stState.m_fSpinAngle;
    ASSERT_GT(fSpin, 0.0f);
    PAR_st_MeshInstance a, b, c;
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &a));
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &b));
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &c));
    EXPECT_EQ(std::memcmp(&a.m_stMatrix, &b.m_stMatrix, sizeof a.m_stMatrix), 0);
    EXPECT_EQ(std::memcmp(&a.m_stMatrix, &c.m_stMatrix, sizeof a.m_stMatrix), 0);
    EXPECT_EQ(p.m_stState.m_fSpinAngle, fSpin);
    MTH_st_Matrix R;
    MTH_fn_vMatrixFromEuler(&R, 0.0f, 0.0f, fSpin);
    R.m[3][0] = 1.0f;
    R.m[3][1] = 2.0f;
    R.m[3][2] = 3.0f;
    ExpectMatrix(a.m_stMatrix, R, "the spin the update advanced");
    // Stopped with 0x100000 the spin reads 0.
    Gen().m_ulFlags2 |= PAR_C_ulSpinResetWhenStopped;
    p.m_ucFlags |= PAR_C_ucParticleStopped;
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &a));
    EXPECT_NEAR(a.m_stMatrix.m[0][0], 1.0f, 1e-6f);
}

TEST_F(PAR_MeshParticles, ModeThreeAlignsTheMeshWithItsMotion)
{
    // A speed of 2 rather than 1 tells direction from velocity: the mesh's x axis must still have
    // length 1, while the position moves by 0.2 to y = 2.2.
    SetConstant(PAR_e_ViewVelocityA, {0.0f, 2.0f, 0.0f});
    SetConstant(PAR_e_ViewVelocityB, {0.0f, 2.0f, 0.0f});
    PAR_st_Particle p{};
    Live(&p, 0x30000);
    PAR_st_MeshInstance st;
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &st));
    EXPECT_NEAR(st.m_stMatrix.m[0][1], 1.0f, 1e-5f);  // its x axis along +y
    EXPECT_NEAR(st.m_stMatrix.m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(st.m_stMatrix.m[2][2], 1.0f, 1e-5f);  // its z axis stays up
    EXPECT_NEAR(st.m_stMatrix.m[3][1], 2.2f, 1e-5f);
}

// The third axis starts at +z and the stick normal is +x, a quarter turn apart. A settle angle of
// 0.3 gives the axis (sin 0.3, 0, cos 0.3), about (0.296, 0, 0.955).
TEST_F(PAR_MeshParticles, AStuckMeshTurnsItsThirdAxisTowardsTheSurfaceByTheSettleAngle)
{
    Gen().m_ulFlags2 |= PAR_C_ulStick;
    PAR_st_Particle p{};
    Live(&p);
    p.m_ucFlags |= PAR_C_ucParticleStopped;
    p.m_vStickNormal = MTH_st_Vector3{1.0f, 0.0f, 0.0f};
    p.m_fSettleAngle = 0.3f;
    PAR_st_MeshInstance st;
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &st));
    EXPECT_NEAR(st.m_stMatrix.m[2][0], std::sin(0.3f), 1e-5f);
    EXPECT_NEAR(st.m_stMatrix.m[2][2], std::cos(0.3f), 1e-5f);
    // Limited to the quarter turn of about 1.571, so the axis ends on the normal. Unlimited,
    // sin(10) would give about -0.544 and point it away from the normal.
    p.m_fSettleAngle = 10.0f;  // at most the angle between them
    ASSERT_TRUE(PAR_fn_bGetMeshParticleMatrix(&p, &Sys(), &st));
    EXPECT_NEAR(st.m_stMatrix.m[2][0], 1.0f, 1e-5f);
    EXPECT_NEAR(st.m_stMatrix.m[2][2], 0.0f, 1e-5f);
}

}  // namespace
}  // namespace kova_test
