/*
 * Fills the effect pool with bursts of particles, each kind of effect having its own look and
 * motion. REN_fn_vSpawnEffectKind turns the transform and scale vectors into one SpawnContext,
 * then for each particle takes a pool record, initialises it, lets the kind write its values and
 * finishes them with brightness, alpha scale and the angle's sine and cosine. Five kinds have
 * spawners in code; the other known kinds are rows of a sorted table that Template turns into
 * start values and rates of change. That order matters, since the finishing multiplies what the
 * kind wrote. The wind is shared by all threads, while the count of the last burst is kept per
 * thread.
 */
#include "engine/graphicdxkit/render/ren_effect_kinds.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"
#include "trov/core/trov_float_cast.h"

// The spawners draw all their random numbers through this pointer, so a replacement controls a
// whole burst. It must accept a first bound above the second, as in Random(-400, -500), and two
// equal bounds, as in an angle pair of 90 and 90.
f32 (*REN_g_pfnEffectRandom)(f32, f32) = &MTH_fn_fRandomBetween;
// Returns the index of a free record in the pool's particle array, or a negative number to end the
// burst.
s32 (*REN_g_pfnEffectAlloc)(REN_st_EffectPool*) = &REN_fn_lAllocEffectRecord;

namespace {

// Read by kind 49 under the pool lock; set by a script.
MTH_st_Vector3 s_stWind{0.0f, 0.0f, 0.0f};

// Pi / 180; angles are drawn in degrees and converted once, at the end of the spawn loop.
constexpr f32 kDegreesToRadians = 0.017453292f;

// The mode families of the kinds.
constexpr u32 kOrient1 = 1u << REN_C_ulEffectOrientationShift;
// The orientations are values of one bit field, not separate switches: 1 and 2 combined would read
// as 3, so a family may name only one of them.
constexpr u32 kOrient2 = 2u << REN_C_ulEffectOrientationShift;
constexpr u32 kOrient3 = 3u << REN_C_ulEffectOrientationShift;
// Template writes an angle and spin for every table kind; these bits are what mark the kind as
// turning.
constexpr u32 kTurning = REN_C_ulEffectRotating | REN_C_ulEffectSpinAcceleration;
// Template tests only the flipbook bit when it sets up the frames; the cross-fade bit is just
// passed on in the flags.
constexpr u32 kFlipbook = REN_C_ulEffectFlipbook | REN_C_ulEffectCrossFade;
// The growth and fade bits go with the size and alpha rates. A kind whose start and end pairs are
// equal gets rate 0 and can leave the bit out, as the kBit kinds do.
constexpr u32 kGrows = REN_C_ulEffectSizeGrows;
constexpr u32 kFades = REN_C_ulEffectAlphaFades;
// This family and kFastSpark differ only in the low value, 1 against 2; kSlowPuff and kPuff differ
// in the same way.
constexpr u32 kSpark = 1 | kGrows | kFades | kOrient1;
constexpr u32 kFastSpark = 2 | kGrows | kFades | kOrient1;
constexpr u32 kPuff = 2 | kGrows | kFades | kTurning;
constexpr u32 kSlowPuff = 1 | kGrows | kFades | kTurning;
// No fade bit: its one user, kind 37, has the same alpha pair at start and end.
constexpr u32 kSteadyPuff = 2 | kGrows | kTurning;
// The only puff family with an orientation value, used by kind 39.
constexpr u32 kTrailPuff = 2 | kGrows | kFades | kOrient2 | kTurning;
constexpr u32 kChip = 2 | kTurning;
// Neither grows nor fades; kFadingBit is the same with the fade bit added.
constexpr u32 kBit = 2 | kFlipbook | kTurning;
constexpr u32 kFadingBit = 2 | kFades | kFlipbook | kTurning;
constexpr u32 kSlowFlipPuff = 1 | kGrows | kFades | kFlipbook | kTurning;
constexpr u32 kFlipPuff = 2 | kGrows | kFades | kFlipbook | kTurning;
// Both oriented and turning, and its kinds 66, 70 and 71 start at a fixed angle of 90 degrees
// instead of a random one.
constexpr u32 kFlipStreak = 2 | kGrows | kFades | kOrient1 | kFlipbook | kTurning;
constexpr u32 kFlipSpark = 1 | kGrows | kFades | kOrient1 | kFlipbook;

// The numbers of a template kind. Pairs are "a to b" (a + (b - a) x r);
// quadruples are a start pair and an end pair drawn with the same r. What a
// kind leaves out is 0.
struct KindNumbers {
    // Must not be 0 in either half: Template divides by the life to get the rates.
    f32 afLife[2] = {};
    // Start low, start high, end low, end high. Kind 5 has 0.35, 0.5, 1.8, 3: with r = 0 a
    // particle goes from 0.35 to 1.8, with r = 1 from 0.5 to 3.
    f32 afSizeX[4] = {};
    f32 afSizeY[4] = {};
    f32 afColour[6] = {};  // red, green and blue pairs, one r for all three
    // Multiplies the three colours and has a draw of its own, so brightness varies independently
    // of the hue. Values above 1 are normal here: kind 21 uses 15 to 20.
    f32 afIntensity[2] = {};
    // May start above 1: kind 15 goes from 5 to 0, so at a steady rate it stays above 1 for the
    // first four fifths of its life.
    f32 afAlpha[4] = {};     // with the colour's r
    // Pairs often run from plus to minus, such as 1.5 to -1.5, which spreads a burst evenly to
    // both sides of the axis.
    f32 afVelocity[6] = {};  // local x, y and z pairs
    f32 fDamping = 0.0f;
    // Four numbers an axis, start pair then end pair, so z begins at index 8. The speed scale
    // isn't applied to these.
    f32 afAcceleration[12] = {};  // world x, y and z quadruples, with the velocity's r
    // Start and end pairs as for the sizes. Unlike the angle, the spin isn't put through the
    // degree conversion.
    f32 afSpin[4] = {};
    f32 afAngle[2] = {};  // degrees
    f32 fPeriod = 0.0f;   // flipbook kinds only
    // The whole mode word of the particle. The table names the fields in the order they are
    // declared here, which designated initialisers require, so moving a field means reordering
    // every row.
    u32 ulFlags = 0;
};

// One spawn order, read by every particle of the burst.
struct SpawnContext {
    // The one member that changes during a burst: the spawn loop points it at each new record
    // before calling the kind's spawner.
    REN_st_EffectParticle* pstRecord;
    // The first three rows of the transform and its translation row. The axes keep their length,
    // so a scaled transform also scales local velocities and offsets.
    MTH_st_Vector3 stX, stY, stZ, stOrigin;
    // The size vector's x, y and z, each made positive by Scale; the life scale is therefore safe
    // to divide by once multiplied with a kind's life.
    f32 fSizeScale, fSpeedScale, fLifeScale;
    // Both are 1 for the other kinds. Template and RowQuad apply fSizeY to the X size and fSizeZ
    // to the Y size; Streak applies them the other way round.
    f32 fSizeY, fSizeZ;  // the parameter vector's extra size factors (kinds 2, 3, 42)
};

f32 Random(f32 fLow, f32 fHigh)
{
    return REN_g_pfnEffectRandom(fLow, fHigh);
}

// One draw is often kept in a variable and used for several values, which ties those values
// together.
f32 Draw()
{
    return Random(0.0f, 1.0f);
}

// Works in either direction, so a pair may run downwards: 10 to 9.73 at r = 1 gives 9.73. r isn't
// clamped.
f32 Lerp(f32 a, f32 b, f32 r)
{
    return a + (b - a) * r;
}

// Reads one scale from an optional vector, with 1 standing for "not given".
f32 Scale(const MTH_st_Vector3* pst, u32 ulAxis)
{
    if (!pst)
        return 1.0f;
    const f32 f = ulAxis == 0 ? pst->x : ulAxis == 1 ? pst->y : pst->z;
    // Zero, negative and tiny values also count as 1, and so does a NaN, since the comparison
    // fails. 0.5 stays 0.5. The result is thus above zero, which the divisions by life rely on.
    return f > 0.0001f ? f : 1.0f;
}

// Turns local amounts into a world vector as x times the X axis plus y times the Y axis plus z
// times the Z axis. It writes three floats and adds no translation, so it suits directions and
// offsets.
void SetAxisVector(f32* pfOut, const SpawnContext& c, f32 fX, f32 fY, f32 fZ)
{
    pfOut[0] = fX * c.stX.x + fY * c.stY.x + fZ * c.stZ.x;
    pfOut[1] = fX * c.stX.y + fY * c.stY.y + fZ * c.stZ.y;
    pfOut[2] = fX * c.stX.z + fY * c.stY.z + fZ * c.stZ.z;
}

// Fills a record from a table row. Each quantity that changes gets a start value and a rate, (end
// - start) / life, so that it reaches its end value as the life runs out. Nine random numbers are
// drawn in a fixed order: life, size, colour, intensity, three axes, spin and angle. Moving a draw
// changes each later value for the same random sequence.
void Template(const SpawnContext& c, const KindNumbers& n)
{
    REN_st_EffectParticle* p = c.pstRecord;
    // Comes first because every rate below divides by it. The life scale is already in, so a
    // longer life gives slower changes to the same end values.
    const f32 fLife = Lerp(n.afLife[0], n.afLife[1], Draw()) * c.fLifeScale;
    p->m_fLife = fLife;

    // One r serves both axes at start and end, so a particle that starts large also ends large and
    // keeps its proportions.
    f32 r = Draw();
    f32 fSizeX0 = Lerp(n.afSizeX[0], n.afSizeX[1], r) * c.fSizeScale;
    f32 fSizeX1 = Lerp(n.afSizeX[2], n.afSizeX[3], r) * c.fSizeScale;
    f32 fSizeY0 = Lerp(n.afSizeY[0], n.afSizeY[1], r) * c.fSizeScale;
    f32 fSizeY1 = Lerp(n.afSizeY[2], n.afSizeY[3], r) * c.fSizeScale;
    // Only kind 42 can bring a factor other than 1 here, being the one table kind that reads extra
    // sizes.
    fSizeX0 *= c.fSizeY;
    fSizeX1 *= c.fSizeY;
    fSizeY0 *= c.fSizeZ;
    fSizeY1 *= c.fSizeZ;
    p->m_fSizeX = fSizeX0;
    p->m_fSizeY = fSizeY0;
    // For kind 5 with all draws 0.5 and scales 1: start 0.425, end 2.4, life 3.25, so the rate is
    // 1.975 / 3.25 = 0.608.
    p->m_fSizeRateX = (fSizeX1 - fSizeX0) / fLife;
    p->m_fSizeRateY = (fSizeY1 - fSizeY0) / fLife;

    // Shared by the three colours and both alphas, which keeps the hue on the line between the
    // kind's two colours and ties opacity to it.
    r = Draw();
    const f32 fIntensity = Random(n.afIntensity[0], n.afIntensity[1]);
    // Kind 21 at r = 0 with intensity 15 gives red 0.48 x 15 = 7.2; nothing clamps it to 1.
    p->m_fRed = Lerp(n.afColour[0], n.afColour[1], r) * fIntensity;
    p->m_fGreen = Lerp(n.afColour[2], n.afColour[3], r) * fIntensity;
    p->m_fBlue = Lerp(n.afColour[4], n.afColour[5], r) * fIntensity;
    const f32 fAlpha0 = Lerp(n.afAlpha[0], n.afAlpha[1], r);
    const f32 fAlpha1 = Lerp(n.afAlpha[2], n.afAlpha[3], r);
    p->m_fAlpha = fAlpha0;
    // Negative for a fade and 0 when both alpha pairs are equal. The spawn loop later scales it
    // together with the alpha.
    p->m_fAlphaRate = (fAlpha1 - fAlpha0) / fLife;

    // One draw an axis, used for the velocity and again for the acceleration of that axis. Braces
    // guarantee the draws happen from left to right.
    const f32 afR[3] = {Draw(), Draw(), Draw()};
    // The amounts are local: in many kinds the large middle pair sends the particle along the
    // transform's Y axis while the outer pairs scatter it sideways.
    SetAxisVector(p->m_afVelocity, c, Lerp(n.afVelocity[0], n.afVelocity[1], afR[0]) * c.fSpeedScale,
                  Lerp(n.afVelocity[2], n.afVelocity[3], afR[1]) * c.fSpeedScale,
                  Lerp(n.afVelocity[4], n.afVelocity[5], afR[2]) * c.fSpeedScale);
    p->m_fDamping = n.fDamping;
    // World axes: the pull of negative z is down whatever the transform.
    for (u32 i = 0; i < 3; ++i) {
        const f32* pf = &n.afAcceleration[i * 4];
        // The velocity's draw for this axis is reused, so the two are linked, though one is local
        // and the other world.
        const f32 fStart = Lerp(pf[0], pf[1], afR[i]);
        p->m_afAcceleration[i] = fStart;
        // The acceleration itself changes over the life. Kind 7 on z goes from 0 to between -1 and
        // -2.5: with r = 0.4 and a life of 0.27 that is -1.6 / 0.27 = -5.93.
        p->m_afJerk[i] = (Lerp(pf[2], pf[3], afR[i]) - fStart) / fLife;
    }

    // A fresh draw, so the spin doesn't follow the velocity. Kind 25 slows from a range of 0.2 to
    // -0.2 down to 0.05 to -0.05, and the shared r keeps the direction of turn.
    r = Draw();
    const f32 fSpin0 = Lerp(n.afSpin[0], n.afSpin[1], r);
    p->m_fSpin = fSpin0;
    p->m_fSpinAcceleration = (Lerp(n.afSpin[2], n.afSpin[3], r) - fSpin0) / fLife;
    // Still in degrees here; the spawn loop converts it.
    p->m_fAngle = Random(n.afAngle[0], n.afAngle[1]);

    // Table flipbooks are four frames in a grid of two by two, so the frame count must stay
    // columns times rows. Kinds without the bit keep what the initialisation gave these fields.
    if (n.ulFlags & REN_C_ulEffectFlipbook) {
        p->m_fFlipbookPeriod = n.fPeriod;
        p->m_ucFrameCount = 4;
        p->m_ucColumns = 2;
        p->m_ucRows = 2;
    }
    // Replaces the whole word, dropping any mode bits set by the initialisation; the draw flags
    // are a separate field and survive.
    p->m_ulFlags = n.ulFlags;
}

// Kind 1: a flash of small quads, the first 30 along the Y axis, the rest in
// four diagonal sprays of 15.
void Flash(const SpawnContext& c, u32 n)
{
    // n is the particle's place in the burst and selects its spray. Colour and alpha stay as
    // initialised.
    REN_st_EffectParticle* p = c.pstRecord;
    p->m_fLife = 1.0f;
    // The same r sets size and distance, so quads shrink as they get further out: r = 0.5 gives
    // size 0.15 and, in the first 30, an offset of 0.132 along Y.
    const f32 r = Draw();
    p->m_fSizeX = p->m_fSizeY = (0.2f - 0.1f * r) * c.fSizeScale;
    f32 afOffset[3];
    if (n < 30) {
        SetAxisVector(afOffset, c, 0.0f, 0.264f * r * c.fSpeedScale, 0.0f);
    } else {
        // The sprays in order of n, as signs of X and Z: 30 to 44 plus plus, 45 to 59 plus minus,
        // 60 to 74 minus minus, 75 to 89 minus plus.
        const f32 fSideX = n < 60 ? 1.0f : -1.0f;
        const f32 fSideZ = (n < 45 || n >= 75) ? 1.0f : -1.0f;
        f32 afU[3];
        SetAxisVector(afU, c, fSideX, 0.5f, fSideZ);
        MTH_st_Vector3 u{afU[0], afU[1], afU[2]};
        // Normalising makes k the true distance from the spray's start, whatever the lengths of
        // the transform's axes; a zero vector stays zero.
        MTH_fn_vNormalizeOrZero(&u);
        // The side sprays take their reach from the life scale, where the first 30 use the speed
        // scale. This kind's life doesn't use it.
        const f32 k = 0.132f * r * c.fLifeScale;
        // Each side spray starts slightly behind the origin, 0.05 of the Y axis back, and goes out
        // from there.
        afOffset[0] = -0.05f * c.stY.x + k * u.x;
        afOffset[1] = -0.05f * c.stY.y + k * u.y;
        afOffset[2] = -0.05f * c.stY.z + k * u.z;
    }
    // Adds to the origin that the spawn loop has already stored, so the position must be set
    // before this call.
    for (u32 i = 0; i < 3; ++i)
        p->m_afPosition[i] += afOffset[i];
    p->m_fAngle = Random(0.0f, 360.0f);
    // With the frame-life flag the particle is given one frame, alongside the life of 1 written
    // above.
    p->m_ulLifeFrames = 1;
    p->m_ulFlags = REN_C_ulEffectRotating | REN_C_ulEffectFrameLife;
}

// Kind 2: a streak flying along the Y axis.
void Streak(const SpawnContext& c, const MTH_st_Vector3& stDirection, f32 fLength)
{
    // Takes the direction with length 1 and the original length apart, so the Y axis' length sets
    // the range but not the speed.
    REN_st_EffectParticle* p = c.pstRecord;
    const f32 fLife = c.fLifeScale;
    p->m_fLife = fLife;
    // The X size doubles from 5 to 10 over the life, while the Y size keeps the rate the
    // initialisation gave it.
    const f32 fSizeX0 = 5.0f * c.fSizeScale * c.fSizeZ;
    p->m_fSizeX = fSizeX0;
    p->m_fSizeRateX = (10.0f * c.fSizeScale * c.fSizeZ - fSizeX0) / fLife;
    p->m_fSizeY = 0.01f * c.fSizeScale * c.fSizeY;
    // One r moves all three colours from a pale yellow to a deeper orange; the values lie far
    // above 1.
    const f32 r = Draw();
    p->m_fRed = Lerp(10.0f, 9.73f, r);
    p->m_fGreen = Lerp(9.22f, 6.24f, r);
    p->m_fBlue = Lerp(4.75f, 0.0f, r);
    // Stays at half: this kind sets no alpha rate and no fade bit.
    p->m_fAlpha = 0.5f;
    const f32 fSpeed = 125.0f * c.fSpeedScale;
    // When the Y axis has no length the direction is zero, and the streak gets no velocity.
    p->m_afVelocity[0] = fSpeed * stDirection.x;
    p->m_afVelocity[1] = fSpeed * stDirection.y;
    p->m_afVelocity[2] = fSpeed * stDirection.z;
    // The range equals the length of the transform's Y axis, and the range-limit flag below puts
    // it to use.
    p->m_fRange = fLength;
    p->m_ulFlags = 1 | kGrows | kOrient1 | REN_C_ulEffectRangeLimit;
}

// Kind 3: one quad of a row 3.5 apart along the Y axis, at fOffset.
void RowQuad(const SpawnContext& c, const MTH_st_Vector3& stDirection, f32 fLength, f32 fOffset)
{
    // The quads of a row differ only in their offset and their random draws; the spawn loop
    // advances the offset by 3.5 for each.
    REN_st_EffectParticle* p = c.pstRecord;
    const f32 fLife = 0.8f * c.fLifeScale;
    p->m_fLife = fLife;
    f32 r = Draw();
    // The pairs run downwards, so r = 0 gives the largest quad. All four sizes share r, so a quad
    // that starts long also ends long and thick.
    const f32 fSizeX0 = Lerp(4.0f, 3.0f, r) * c.fSizeScale * c.fSizeY;
    const f32 fSizeX1 = Lerp(6.0f, 5.0f, r) * c.fSizeScale * c.fSizeY;
    const f32 fSizeY0 = Lerp(0.04f, 0.03f, r) * c.fSizeScale * c.fSizeZ;
    const f32 fSizeY1 = Lerp(0.125f, 0.1f, r) * c.fSizeScale * c.fSizeZ;
    p->m_fSizeX = fSizeX0;
    p->m_fSizeY = fSizeY0;
    p->m_fSizeRateX = (fSizeX1 - fSizeX0) / fLife;
    p->m_fSizeRateY = (fSizeY1 - fSizeY0) / fLife;
    r = Draw();
    // A single value for all three keeps the quad grey.
    p->m_fRed = p->m_fGreen = p->m_fBlue = Lerp(1.0f, 0.8f, r);
    p->m_fAlpha = 1.0f;
    // Takes the alpha from 1 to exactly 0 at the end of the life.
    p->m_fAlphaRate = -1.0f / fLife;
    const f32 fSpeed = Lerp(2.0f, 1.5f, Draw()) * c.fSpeedScale;
    // The quad is pushed forward by its own starting X size, after any scaling: offset 7 with size
    // 3.5 puts it 10.5 along the axis.
    const f32 fAlong = fOffset + fSizeX0;
    p->m_afVelocity[0] = fSpeed * stDirection.x;
    p->m_afVelocity[1] = fSpeed * stDirection.y;
    p->m_afVelocity[2] = fSpeed * stDirection.z;
    // Only the current position moves; the start position stays at the origin for every quad of
    // the row.
    p->m_afPosition[0] += fAlong * stDirection.x;
    p->m_afPosition[1] += fAlong * stDirection.y;
    p->m_afPosition[2] += fAlong * stDirection.z;
    p->m_fRange = fLength;
    p->m_ulFlags = 1 | kGrows | kFades | kOrient1 | REN_C_ulEffectRangeLimit;
}

// Kind 48: a stretched flash along the X axis that stays where it is.
void StillFlash(const SpawnContext& c)
{
    // Takes only the X axis from the context; the size, speed and life scales have no effect on
    // this kind.
    REN_st_EffectParticle* p = c.pstRecord;
    const f32 fLife = Random(0.1f, 0.4f);
    p->m_fLife = fLife;
    p->m_fSizeX = p->m_fSizeY = 0.12f;
    // Grows from 0.12 to 1 over the life: a life of 0.2 gives a rate of 4.4.
    p->m_fSizeRateX = p->m_fSizeRateY = (1.0f - 0.12f) / fLife;
    p->m_fRed = p->m_fGreen = p->m_fBlue = 10.0f;
    p->m_fAlpha = 1.0f;
    p->m_fAlphaRate = -1.0f / fLife;
    const f32 afX[3] = {c.stX.x, c.stX.y, c.stX.z};
    // The X axis goes into both the velocity and the last displacement, so the record has a
    // direction before any movement is recorded.
    for (u32 i = 0; i < 3; ++i)
        p->m_afVelocity[i] = p->m_afLastDisplacement[i] = afX[i];
    p->m_fDamping = 0.3f;
    // Carries neither of the low values 1 and 2 that the streaks and the table families have.
    p->m_ulFlags = kGrows | kFades | kOrient3;
}

// Kind 49: a fast streak falling from above the origin, carried by the wind.
void WindStreak(const SpawnContext& c)
{
    // Ignores the transform's axes and the size vector: position and velocity are in world axes
    // around the origin.
    REN_st_EffectParticle* p = c.pstRecord;
    p->m_fLife = Random(0.6f, 0.7f);
    p->m_afPosition[0] += Random(-40.0f, 40.0f);
    p->m_afPosition[1] += Random(-40.0f, 40.0f);
    // Starts upwind, so that the wind velocity given below carries the streak back across the
    // origin. A wind of 10 along x shifts the start by -4.95.
    p->m_afPosition[0] -= 0.495f * s_stWind.x;
    p->m_afPosition[1] -= 0.495f * s_stWind.y;
    // Up is positive z: the streak starts 150 to 250 above the origin and falls at 400 to 500.
    p->m_afPosition[2] += Random(150.0f, 250.0f);
    p->m_fSizeX = Random(3.0f, 6.0f);
    p->m_fSizeY = Random(0.15f, 0.3f);
    // The two axes draw their factors apart, so streaks differ a little in direction as well as in
    // speed. The wind's z isn't used.
    p->m_afVelocity[0] = Random(0.8f, 1.2f) * s_stWind.x;
    p->m_afVelocity[1] = Random(0.8f, 1.2f) * s_stWind.y;
    p->m_afVelocity[2] = Random(-400.0f, -500.0f);
    // Seeds the last displacement with the velocity, so the direction of fall is known from the
    // start.
    for (u32 i = 0; i < 3; ++i)
        p->m_afLastDisplacement[i] = p->m_afVelocity[i];
    p->m_ulFlags = 1 | kOrient1;
}

// The template kinds, by kind: every particle of a burst draws its values
// from its kind's numbers. A kind not in the table (0, 77 and beyond) is the
// default particle; kinds 1, 2, 3, 48 and 49 have spawners of their own.
struct TemplateKind {
    // The key of the search; it must be unique and rising through the table.
    u32 ulKind;
    KindNumbers stNumbers;
};

// Holds kinds 4 to 47 and 50 to 76. To add one, insert it in kind order and give at least a life,
// since a missing life reads as 0 and is divided by. A flipbook family also reads fPeriod. Equal
// start and end pairs mean no change: kind 4 repeats its size pair, so its growth rate is 0.
constexpr TemplateKind kTemplateKinds[] = {
    {4, {.afLife = {1.04f, 1.93f}, .afSizeX = {0.0533f, 0.0852f, 0.0533f, 0.0852f},
          .afSizeY = {0.0426f, 0.0692f, 0.0426f, 0.0692f}, .afColour = {0.2f, 0.15f, 0.18f, 0.135f, 0.16f, 0.12f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1}, .afVelocity = {1.5f, -1.5f, 5.09f, 1.53f, 1.5f, -1.5f},
          .fDamping = 0.075f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.09f, -10.2f, -4.09f, -10.2f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kBit}},
    {5, {.afLife = {1.5f, 5}, .afSizeX = {0.35f, 0.5f, 1.8f, 3}, .afSizeY = {0.35f, 0.5f, 2.5f, 3.5f},
          .afColour = {0.1375f, 0.5f, 0.1355f, 0.5f, 0.1315f, 0.5f}, .afIntensity = {1, 1},
          .afAlpha = {0.1f, 0.15f, 0, 0}, .afVelocity = {1.5f, -1.5f, 20, 0, 1.5f, -1.5f}, .fDamping = 0.2f,
          .afAcceleration = {0.35f, -0.025f, 0, 0, 0, 0, 0, 0, 0.35f, 0, 0, 0}, .afSpin = {0.1f, -0.1f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {6, {.afLife = {0.18f, 0.36f}, .afSizeX = {0.25f, 0.25f, 1.5f, 2.5f}, .afSizeY = {0.5f, 0.5f, 0.75f, 1.5f},
          .afColour = {0.2785f, 0.5f, 0.2765f, 0.5f, 0.2625f, 0.5f}, .afIntensity = {1, 1},
          .afAlpha = {0.2f, 0.4f, 0, 0}, .afVelocity = {0.5f, -0.5f, 27, 10, 0.5f, -0.5f}, .fDamping = 0.25f,
          .ulFlags = kSpark}},
    {7, {.afLife = {0.18f, 0.36f}, .afSizeX = {0.1f, 0.15f, 0.03f, 0.05f},
          .afSizeY = {0.004f, 0.006f, 0.004f, 0.006f}, .afColour = {10, 9.02f, 9.02f, 9.02f, 7.8f, 10},
          .afIntensity = {1, 1}, .afAlpha = {0.5f, 0.5f, 0, 0}, .afVelocity = {2, -2, 20, 0, 2, -2}, .fDamping = 0.3f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2.5f}, .ulFlags = kFastSpark}},
    {8, {.afLife = {0.186f, 0.433f}, .afSizeX = {0.145f, 0.203f, 0.434f, 0.724f},
          .afSizeY = {0.0213f, 0.032f, 0.0107f, 0.0171f}, .afColour = {0.8f, 1, 0.48f, 0.6f, 0.16f, 0.2f},
          .afIntensity = {10, 10}, .afAlpha = {0.91f, 0.728f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 12.9f, 5.17f, 0.8f, -0.8f}, .fDamping = 0.13f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.72f, -9.45f, -4.72f, -9.45f}, .ulFlags = kSpark}},
    {9, {.afLife = {1.46f, 3.4f}, .afSizeX = {0.355f, 0.444f, 1.39f, 1.74f},
          .afSizeY = {0.355f, 0.444f, 1.39f, 1.92f}, .afColour = {0.2f, 0.5f, 0.192f, 0.48f, 0.18f, 0.45f},
          .afIntensity = {1, 1}, .afAlpha = {0.231f, 0.33f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.02f, 0, 1.2f, -1.2f},
          .fDamping = 0.167f, .afAcceleration = {0.368f, -0.0368f, 0, 0, 0, 0, 0, 0, 0.441f, 0, 0, 0},
          .afSpin = {0.153f, -0.153f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kPuff}},
    {10, {.afLife = {0.834f, 1.55f}, .afSizeX = {0.0382f, 0.0612f, 0.0382f, 0.0612f},
          .afSizeY = {0.0306f, 0.0497f, 0.0306f, 0.0497f}, .afColour = {0.2f, 0.15f, 0.18f, 0.135f, 0.16f, 0.12f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1}, .afVelocity = {1.5f, -1.5f, 4.74f, 1.42f, 1.5f, -1.5f},
          .fDamping = 0.037f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -5.38f, -13.5f, -5.38f, -13.5f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .fPeriod = 10000000.0f, .ulFlags = kBit}},
    {11, {.afLife = {0.215f, 0.502f}, .afSizeX = {0.112f, 0.156f, 0.335f, 0.558f},
          .afSizeY = {0.0181f, 0.0271f, 0.00904f, 0.0145f}, .afColour = {0.72f, 0.9f, 0.72f, 0.9f, 0.8f, 1},
          .afIntensity = {10, 10}, .afAlpha = {0.743f, 0.595f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 10.1f, 4.03f, 0.8f, -0.8f}, .fDamping = 0.1f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.93f, -7.86f, -3.93f, -7.86f}, .ulFlags = kSpark}},
    {12, {.afLife = {1.29f, 3}, .afSizeX = {0.249f, 0.311f, 1.57f, 1.96f}, .afSizeY = {0.249f, 0.311f, 1.57f, 2.15f},
          .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f}, .afIntensity = {1, 1},
          .afAlpha = {0.213f, 0.304f, 0, 0}, .afVelocity = {1.2f, -1.2f, 4.59f, 0, 1.2f, -1.2f}, .fDamping = 0.211f,
          .afAcceleration = {0.27f, -0.027f, 0, 0, 0, 0, 0, 0, 0.589f, 0, 0, 0}, .afSpin = {0.179f, -0.179f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {13, {.afLife = {1.35f, 3.15f}, .afSizeX = {0.343f, 0.428f, 1.82f, 2.28f},
          .afSizeY = {0.343f, 0.428f, 1.82f, 2.5f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.228f, 0.326f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 7.12f, 0, 1.2f, -1.2f}, .fDamping = 0.099f,
          .afAcceleration = {0.368f, -0.0368f, 0, 0, 0, 0, 0, 0, 0.529f, 0, 0, 0}, .afSpin = {0.144f, -0.144f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {14, {.afLife = {0.204f, 0.477f}, .afSizeX = {0.133f, 0.186f, 0.398f, 0.663f},
          .afSizeY = {0.0167f, 0.0251f, 0.00835f, 0.0134f}, .afColour = {0.8f, 1, 0.48f, 0.6f, 0.16f, 0.2f},
          .afIntensity = {2, 2}, .afAlpha = {0.649f, 0.519f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.76f, 3.91f, 0.8f, -0.8f}, .fDamping = 0.12f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.84f, -9.68f, -4.84f, -9.68f}, .ulFlags = kSpark}},
    {15, {.afLife = {1, 1}, .afSizeX = {0.03f, 0.08f, 0.03f, 0.08f}, .afSizeY = {0.05f, 0.07f, 0.05f, 0.07f},
          .afColour = {0.3375f, 0.2865f, 0.355f, 0.2315f, 0.3175f, 0.1845f}, .afIntensity = {1, 1},
          .afAlpha = {5, 5, 0, 0}, .afVelocity = {1, -1, 6, 2, 1, -1}, .fDamping = 0.05f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -2, -7, -15, -50}, .afSpin = {1, -1, 0, 0}, .afAngle = {0, 360},
          .ulFlags = kFadingBit}},
    {16, {.afLife = {1.17f, 2.72f}, .afSizeX = {0.267f, 0.334f, 1.61f, 2.02f},
          .afSizeY = {0.267f, 0.334f, 1.61f, 2.22f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.103f, 0.148f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 5.77f, 0, 1.2f, -1.2f}, .fDamping = 0.207f,
          .afAcceleration = {0.232f, -0.0232f, 0, 0, 0, 0, 0, 0, 0.498f, 0, 0, 0}, .afSpin = {0.164f, -0.164f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {17, {.afLife = {0.232f, 0.541f}, .afSizeX = {0.0932f, 0.131f, 0.28f, 0.466f},
          .afSizeY = {0.0219f, 0.0328f, 0.0109f, 0.0175f}, .afColour = {0.72f, 0.9f, 0.72f, 0.9f, 0.8f, 1},
          .afIntensity = {10, 10}, .afAlpha = {0.931f, 0.745f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.85f, 3.94f, 0.8f, -0.8f}, .fDamping = 0.28f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.52f, -9.03f, -4.52f, -9.03f}, .ulFlags = kSpark}},
    {18, {.afLife = {0.238f, 0.555f}, .afSizeX = {0.12f, 0.168f, 0.36f, 0.6f},
          .afSizeY = {0.0181f, 0.0271f, 0.00904f, 0.0145f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {2, 2}, .afAlpha = {0.936f, 0.749f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 13.9f, 5.55f, 0.8f, -0.8f}, .fDamping = 0.17f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.65f, -7.3f, -3.65f, -7.3f}, .ulFlags = kSpark}},
    {19, {.afLife = {1.13f, 2.64f}, .afSizeX = {0.241f, 0.302f, 1.59f, 1.99f},
          .afSizeY = {0.241f, 0.302f, 1.59f, 2.19f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.201f, 0.287f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 5.65f, 0, 1.2f, -1.2f}, .fDamping = 0.087f,
          .afAcceleration = {0.304f, -0.0304f, 0, 0, 0, 0, 0, 0, 0.433f, 0, 0, 0}, .afSpin = {0.133f, -0.133f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSlowPuff}},
    {20, {.afLife = {0.204f, 0.477f}, .afSizeX = {0.109f, 0.153f, 0.327f, 0.545f},
          .afSizeY = {0.0176f, 0.0263f, 0.00878f, 0.014f}, .afColour = {0.8f, 1, 0.76f, 0.95f, 0.56f, 0.7f},
          .afIntensity = {5, 5}, .afAlpha = {0.873f, 0.699f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.63f, 3.85f, 0.8f, -0.8f}, .fDamping = 0.12f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.29f, -8.58f, -4.29f, -8.58f}, .ulFlags = kFastSpark}},
    {21, {.afLife = {0.195f, 0.456f}, .afSizeX = {0.134f, 0.188f, 0.403f, 0.672f},
          .afSizeY = {0.016f, 0.0239f, 0.00798f, 0.0128f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {15, 20}, .afAlpha = {0.892f, 0.713f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 12.1f, 4.83f, 0.8f, -0.8f}, .fDamping = 0.1f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.45f, -8.91f, -4.45f, -8.91f}, .ulFlags = kSpark}},
    {22, {.afLife = {1.58f, 3.68f}, .afSizeX = {0.396f, 0.495f, 1.85f, 2.31f},
          .afSizeY = {0.396f, 0.495f, 1.85f, 2.54f}, .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f},
          .afIntensity = {1, 1}, .afAlpha = {0.127f, 0.182f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 5.65f, 0, 1.2f, -1.2f}, .fDamping = 0.155f,
          .afAcceleration = {0.248f, -0.0248f, 0, 0, 0, 0, 0, 0, 0.449f, 0, 0, 0}, .afSpin = {0.178f, -0.178f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSlowPuff}},
    {23, {.afLife = {0.17f, 0.397f}, .afSizeX = {0.129f, 0.181f, 0.388f, 0.647f},
          .afSizeY = {0.0183f, 0.0275f, 0.00917f, 0.0147f}, .afColour = {0.8f, 1, 0.48f, 0.6f, 0.16f, 0.2f},
          .afIntensity = {10, 15}, .afAlpha = {0.905f, 0.724f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 11.3f, 4.53f, 0.8f, -0.8f}, .fDamping = 0.29f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.06f, -8.12f, -4.06f, -8.12f}, .ulFlags = kSpark}},
    {24, {.afLife = {0.172f, 0.402f}, .afSizeX = {0.0904f, 0.127f, 0.271f, 0.452f},
          .afSizeY = {0.0247f, 0.037f, 0.0123f, 0.0198f}, .afColour = {0.8f, 1, 0.76f, 0.95f, 0.56f, 0.7f},
          .afIntensity = {2, 2}, .afAlpha = {0.736f, 0.588f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 14.5f, 5.79f, 0.8f, -0.8f}, .fDamping = 0.2f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.55f, -7.1f, -3.55f, -7.1f}, .ulFlags = kSpark}},
    {25, {.afLife = {6, 8}, .afSizeX = {1.5f, 1, 1.5f, 1}, .afSizeY = {1, 1, 1, 1},
          .afColour = {0.239f, 0.153f, 0.239f, 0.1825f, 0.1825f, 0.104f}, .afIntensity = {1, 1},
          .afAlpha = {20, 20, 0, 0}, .afVelocity = {-1, -1, 5, -1, -1, -1}, .fDamping = 0.1f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -0.5f, -2, -0.5f, -2}, .afSpin = {0.2f, -0.2f, 0.05f, -0.05f},
          .afAngle = {0, 360}, .fPeriod = 99999, .ulFlags = kFadingBit}},
    {26, {.afLife = {1.26f, 2.34f}, .afSizeX = {0.0528f, 0.0845f, 0.0528f, 0.0845f},
          .afSizeY = {0.0422f, 0.0686f, 0.0422f, 0.0686f}, .afColour = {0.2f, 0.15f, 0.18f, 0.135f, 0.16f, 0.12f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 0, 0}, .afVelocity = {1.5f, -1.5f, 6.22f, 1.87f, 1.5f, -1.5f},
          .fDamping = 0.095f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.93f, -9.83f, -3.93f, -9.83f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .fPeriod = 10000000.0f, .ulFlags = kFadingBit}},
    {27, {.afLife = {1.53f, 3.57f}, .afSizeX = {0.294f, 0.367f, 2.12f, 2.64f},
          .afSizeY = {0.294f, 0.367f, 2.12f, 2.91f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.0885f, 0.126f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 4.6f, 0, 1.2f, -1.2f}, .fDamping = 0.087f,
          .afAcceleration = {0.226f, -0.0226f, 0, 0, 0, 0, 0, 0, 0.523f, 0, 0, 0}, .afSpin = {0.137f, -0.137f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSlowPuff}},
    {28, {.afLife = {0.224f, 0.524f}, .afSizeX = {0.0999f, 0.14f, 0.3f, 0.499f},
          .afSizeY = {0.0216f, 0.0323f, 0.0108f, 0.0172f}, .afColour = {0.72f, 0.9f, 0.72f, 0.9f, 0.8f, 1},
          .afIntensity = {10, 10}, .afAlpha = {0.987f, 0.789f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 10.7f, 4.27f, 0.8f, -0.8f}, .fDamping = 0.3f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.96f, -9.93f, -4.96f, -9.93f}, .ulFlags = kSpark}},
    {29, {.afLife = {1.26f, 2.35f}, .afSizeX = {0.048f, 0.0769f, 0.048f, 0.0769f},
          .afSizeY = {0.0384f, 0.0624f, 0.0384f, 0.0624f}, .afColour = {0.2f, 0.15f, 0.18f, 0.135f, 0.16f, 0.12f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1}, .afVelocity = {1.5f, -1.5f, 6.08f, 1.82f, 1.5f, -1.5f},
          .fDamping = 0.049f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -5.44f, -13.6f, -5.44f, -13.6f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kBit}},
    {30, {.afLife = {1.39f, 3.24f}, .afSizeX = {0.28f, 0.35f, 2.1f, 2.63f}, .afSizeY = {0.28f, 0.35f, 2.1f, 2.89f},
          .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f}, .afIntensity = {1, 1},
          .afAlpha = {0.199f, 0.284f, 0, 0}, .afVelocity = {1.2f, -1.2f, 4.72f, 0, 1.2f, -1.2f}, .fDamping = 0.133f,
          .afAcceleration = {0.231f, -0.0231f, 0, 0, 0, 0, 0, 0, 0.503f, 0, 0, 0}, .afSpin = {0.154f, -0.154f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {31, {.afLife = {0.198f, 0.463f}, .afSizeX = {0.118f, 0.165f, 0.354f, 0.589f},
          .afSizeY = {0.0195f, 0.0292f, 0.00973f, 0.0156f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {5, 5}, .afAlpha = {0.695f, 0.556f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 13.4f, 5.37f, 0.8f, -0.8f}, .fDamping = 0.2f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.02f, -6.04f, -3.02f, -6.04f}, .ulFlags = kSpark}},
    {32, {.afLife = {0.179f, 0.418f}, .afSizeX = {0.102f, 0.143f, 0.307f, 0.512f},
          .afSizeY = {0.0152f, 0.0229f, 0.00762f, 0.0122f}, .afColour = {0.8f, 1, 0.76f, 0.95f, 0.56f, 0.7f},
          .afIntensity = {10, 10}, .afAlpha = {0.619f, 0.495f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 11.6f, 4.66f, 0.8f, -0.8f}, .fDamping = 0.25f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.94f, -9.88f, -4.94f, -9.88f}, .ulFlags = kSpark}},
    {33, {.afLife = {1.54f, 3.59f}, .afSizeX = {0.263f, 0.329f, 2.11f, 2.64f},
          .afSizeY = {0.263f, 0.329f, 2.11f, 2.91f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.128f, 0.184f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 5.36f, 0, 1.2f, -1.2f}, .fDamping = 0.183f,
          .afAcceleration = {0.266f, -0.0266f, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0}, .afSpin = {0.185f, -0.185f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSlowPuff}},
    {34, {.afLife = {0.245f, 0.572f}, .afSizeX = {0.12f, 0.169f, 0.361f, 0.602f},
          .afSizeY = {0.0243f, 0.0365f, 0.0122f, 0.0194f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {5, 5}, .afAlpha = {0.531f, 0.425f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.36f, 3.75f, 0.8f, -0.8f}, .fDamping = 0.19f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.56f, -7.11f, -3.56f, -7.11f}, .ulFlags = kFastSpark}},
    {35, {.afLife = {1.2f, 2.24f}, .afSizeX = {0.0421f, 0.0673f, 0.0421f, 0.0673f},
          .afSizeY = {0.0337f, 0.0547f, 0.0337f, 0.0547f}, .afColour = {0.2f, 0.15f, 0.18f, 0.135f, 0.16f, 0.12f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1}, .afVelocity = {1.5f, -1.5f, 4.83f, 1.45f, 1.5f, -1.5f},
          .fDamping = 0.079f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.62f, -11.5f, -4.62f, -11.5f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .fPeriod = 100000.0f, .ulFlags = kBit}},
    {36, {.afLife = {1.2f, 2.79f}, .afSizeX = {0.362f, 0.452f, 1.81f, 2.26f},
          .afSizeY = {0.362f, 0.452f, 1.81f, 2.48f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.142f, 0.202f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 7.45f, 0, 1.2f, -1.2f}, .fDamping = 0.076f,
          .afAcceleration = {0.336f, -0.0336f, 0, 0, 0, 0, 0, 0, 0.525f, 0, 0, 0}, .afSpin = {0.167f, -0.167f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSlowPuff}},
    {37, {.afLife = {1.18f, 2.76f}, .afSizeX = {0.257f, 0.322f, 1.32f, 1.65f},
          .afSizeY = {0.257f, 0.322f, 1.32f, 1.82f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.0657f, 0.0939f, 0.0657f, 0.0939f},
          .afVelocity = {1.2f, -1.2f, 5.95f, 0, 1.2f, -1.2f}, .fDamping = 0.154f,
          .afAcceleration = {0.331f, -0.0331f, 0, 0, 0, 0, 0, 0, 0.549f, 0, 0, 0}, .afSpin = {0.165f, -0.165f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kSteadyPuff}},
    {38, {.afLife = {0.17f, 0.398f}, .afSizeX = {0.136f, 0.191f, 0.409f, 0.681f},
          .afSizeY = {0.0195f, 0.0293f, 0.00977f, 0.0156f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {2, 2}, .afAlpha = {0.824f, 0.659f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 13.8f, 5.54f, 0.8f, -0.8f}, .fDamping = 0.19f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.87f, -9.74f, -4.87f, -9.74f}, .ulFlags = kSpark}},
    {39, {.afLife = {1.79f, 4.18f}, .afSizeX = {0.382f, 0.478f, 1.72f, 2.15f},
          .afSizeY = {0.382f, 0.478f, 1.72f, 2.36f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.0728f, 0.104f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.03f, 0, 1.2f, -1.2f}, .fDamping = 0.186f,
          .afAcceleration = {0.358f, -0.0358f, 0, 0, 0, 0, 0, 0, 0.527f, 0, 0, 0}, .afSpin = {0.124f, -0.124f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kTrailPuff}},
    {40, {.afLife = {1.87f, 4.37f}, .afSizeX = {0.394f, 0.493f, 1.71f, 2.13f},
          .afSizeY = {0.394f, 0.493f, 1.71f, 2.35f}, .afColour = {0.2f, 0.5f, 0.192f, 0.48f, 0.18f, 0.45f},
          .afIntensity = {1, 1}, .afAlpha = {0.156f, 0.223f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.7f, 0, 1.2f, -1.2f},
          .fDamping = 0.146f, .afAcceleration = {0.274f, -0.0274f, 0, 0, 0, 0, 0, 0, 0.494f, 0, 0, 0},
          .afSpin = {0.15f, -0.15f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kPuff}},
    {41, {.afLife = {0.199f, 0.465f}, .afSizeX = {0.1f, 0.141f, 0.301f, 0.502f},
          .afSizeY = {0.0154f, 0.0232f, 0.00772f, 0.0124f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {2, 2}, .afAlpha = {0.731f, 0.585f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.37f, 3.75f, 0.8f, -0.8f}, .fDamping = 0.11f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.65f, -7.3f, -3.65f, -7.3f}, .ulFlags = kSpark}},
    {42, {.afLife = {1, 1}, .afSizeX = {0.05f, 0.05f, 0.05f, 0.05f}, .afSizeY = {0.02f, 0.02f, 0.02f, 0.02f},
          .afColour = {0.5f, 0.4375f, 0.5f, 0.4375f, 0.5f, 0.4375f}, .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1},
          .afVelocity = {0.5f, 1, 0.5f, 1, 1, 0}, .fDamping = 0.05f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -5, -15, -5, -15}, .afSpin = {1, -1, 0, 0}, .afAngle = {0, 5},
          .ulFlags = kChip}},
    {43, {.afLife = {1.22f, 2.85f}, .afSizeX = {0.275f, 0.344f, 1.74f, 2.17f},
          .afSizeY = {0.275f, 0.344f, 1.74f, 2.39f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.0666f, 0.0952f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.43f, 0, 1.2f, -1.2f}, .fDamping = 0.179f,
          .afAcceleration = {0.264f, -0.0264f, 0, 0, 0, 0, 0, 0, 0.497f, 0, 0, 0}, .afSpin = {0.186f, -0.186f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {44, {.afLife = {1.86f, 4.33f}, .afSizeX = {0.35f, 0.438f, 1.7f, 2.13f}, .afSizeY = {0.35f, 0.438f, 1.7f, 2.34f},
          .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f}, .afIntensity = {1, 1},
          .afAlpha = {0.103f, 0.147f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.9f, 0, 1.2f, -1.2f}, .fDamping = 0.084f,
          .afAcceleration = {0.35f, -0.035f, 0, 0, 0, 0, 0, 0, 0.526f, 0, 0, 0}, .afSpin = {0.121f, -0.121f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {45, {.afLife = {1.57f, 3.65f}, .afSizeX = {0.3f, 0.376f, 1.81f, 2.26f}, .afSizeY = {0.3f, 0.376f, 1.81f, 2.49f},
          .afColour = {0.24f, 0.6f, 0.22f, 0.55f, 0.18f, 0.45f}, .afIntensity = {1, 1},
          .afAlpha = {0.0965f, 0.138f, 0, 0}, .afVelocity = {1.2f, -1.2f, 4.94f, 0, 1.2f, -1.2f}, .fDamping = 0.119f,
          .afAcceleration = {0.341f, -0.0341f, 0, 0, 0, 0, 0, 0, 0.615f, 0, 0, 0}, .afSpin = {0.152f, -0.152f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {46, {.afLife = {0.5f, 1.5f}, .afSizeX = {0.75f, 0.75f, 10, 15}, .afSizeY = {0.75f, 0.75f, 10, 15},
          .afColour = {0.51f, 0.725f, 0.353f, 0.588f, 0.192f, 0.314f}, .afIntensity = {1, 1},
          .afAlpha = {0.5f, 0.35f, 0, 0}, .afVelocity = {0.5f, -0.5f, -2, -7, 0, 7.5f}, .fDamping = 0.005f,
          .afAcceleration = {0.2f, 0, 0, 0, 0, 0, 0, 0, -10, -30, -20, -60}, .afSpin = {0.15f, -0.15f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {47, {.afLife = {1.85f, 4.32f}, .afSizeX = {0.284f, 0.355f, 2.2f, 2.75f},
          .afSizeY = {0.284f, 0.355f, 2.2f, 3.02f}, .afColour = {0.24f, 0.6f, 0.22f, 0.55f, 0.18f, 0.45f},
          .afIntensity = {1, 1}, .afAlpha = {0.233f, 0.332f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 7.05f, 0, 1.2f, -1.2f}, .fDamping = 0.214f,
          .afAcceleration = {0.232f, -0.0232f, 0, 0, 0, 0, 0, 0, 0.485f, 0, 0, 0}, .afSpin = {0.116f, -0.116f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {50, {.afLife = {1.7f, 3.96f}, .afSizeX = {0.324f, 0.405f, 1.54f, 1.92f},
          .afSizeY = {0.324f, 0.405f, 1.54f, 2.12f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.158f, 0.226f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 4.95f, 0, 1.2f, -1.2f}, .fDamping = 0.212f,
          .afAcceleration = {0.304f, -0.0304f, 0, 0, 0, 0, 0, 0, 0.494f, 0, 0, 0}, .afSpin = {0.114f, -0.114f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {51, {.afLife = {1.53f, 3.56f}, .afSizeX = {0.287f, 0.358f, 1.63f, 2.04f},
          .afSizeY = {0.287f, 0.358f, 1.63f, 2.25f}, .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f},
          .afIntensity = {1, 1}, .afAlpha = {0.141f, 0.202f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.79f, 0, 1.2f, -1.2f}, .fDamping = 0.148f,
          .afAcceleration = {0.312f, -0.0312f, 0, 0, 0, 0, 0, 0, 0.415f, 0, 0, 0}, .afSpin = {0.147f, -0.147f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {52, {.afLife = {1.29f, 3.01f}, .afSizeX = {0.311f, 0.388f, 1.34f, 1.67f},
          .afSizeY = {0.311f, 0.388f, 1.34f, 1.84f}, .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f},
          .afIntensity = {1, 1}, .afAlpha = {0.211f, 0.301f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 4.69f, 0, 1.2f, -1.2f}, .fDamping = 0.212f,
          .afAcceleration = {0.228f, -0.0228f, 0, 0, 0, 0, 0, 0, 0.402f, 0, 0, 0}, .afSpin = {0.17f, -0.17f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {53, {.afLife = {1.26f, 2.94f}, .afSizeX = {0.329f, 0.411f, 2.15f, 2.68f},
          .afSizeY = {0.329f, 0.411f, 2.15f, 2.95f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.138f, 0.197f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 7.47f, 0, 1.2f, -1.2f}, .fDamping = 0.097f,
          .afAcceleration = {0.327f, -0.0327f, 0, 0, 0, 0, 0, 0, 0.409f, 0, 0, 0}, .afSpin = {0.172f, -0.172f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {54, {.afLife = {0.239f, 0.557f}, .afSizeX = {0.143f, 0.2f, 0.428f, 0.713f},
          .afSizeY = {0.0234f, 0.0351f, 0.0117f, 0.0187f}, .afColour = {0.8f, 1, 0.76f, 0.95f, 0.56f, 0.7f},
          .afIntensity = {10, 10}, .afAlpha = {0.963f, 0.77f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 12.4f, 4.95f, 0.8f, -0.8f}, .fDamping = 0.27f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.67f, -7.34f, -3.67f, -7.34f}, .fPeriod = 10000000000.0f,
          .ulFlags = kFlipSpark}},
    {55, {.afLife = {0.241f, 0.563f}, .afSizeX = {0.133f, 0.186f, 0.399f, 0.666f},
          .afSizeY = {0.0193f, 0.029f, 0.00966f, 0.0155f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {5, 5}, .afAlpha = {0.825f, 0.66f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 10.1f, 4.04f, 0.8f, -0.8f}, .fDamping = 0.18f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.67f, -9.34f, -4.67f, -9.34f}, .ulFlags = kFastSpark}},
    {56, {.afLife = {1.45f, 3.39f}, .afSizeX = {0.359f, 0.449f, 1.72f, 2.14f},
          .afSizeY = {0.359f, 0.449f, 1.72f, 2.36f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.0648f, 0.0926f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.31f, 0, 1.2f, -1.2f}, .fDamping = 0.225f,
          .afAcceleration = {0.342f, -0.0342f, 0, 0, 0, 0, 0, 0, 0.535f, 0, 0, 0}, .afSpin = {0.127f, -0.127f, 0, 0},
          .afAngle = {0, 360}, .fPeriod = 0.5f, .ulFlags = kSlowFlipPuff}},
    {57, {.afLife = {1.74f, 4.05f}, .afSizeX = {0.35f, 0.438f, 1.73f, 2.16f},
          .afSizeY = {0.35f, 0.438f, 1.73f, 2.38f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.169f, 0.242f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.5f, 0, 1.2f, -1.2f},
          .fDamping = 0.165f, .afAcceleration = {0.269f, -0.0269f, 0, 0, 0, 0, 0, 0, 0.615f, 0, 0, 0},
          .afSpin = {0.117f, -0.117f, 0, 0}, .afAngle = {90, 90}, .ulFlags = kPuff}},
    {58, {.afLife = {0.158f, 0.369f}, .afSizeX = {0.145f, 0.204f, 0.436f, 0.727f},
          .afSizeY = {0.0224f, 0.0336f, 0.0112f, 0.0179f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {2, 2}, .afAlpha = {0.983f, 0.786f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.52f, 3.81f, 0.8f, -0.8f}, .fDamping = 0.27f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.29f, -6.58f, -3.29f, -6.58f}, .ulFlags = kSpark}},
    {59, {.afLife = {1.48f, 3.46f}, .afSizeX = {0.263f, 0.329f, 1.61f, 2.02f},
          .afSizeY = {0.263f, 0.329f, 1.61f, 2.22f}, .afColour = {0.22f, 0.55f, 0.2f, 0.5f, 0.16f, 0.4f},
          .afIntensity = {1, 1}, .afAlpha = {0.0778f, 0.111f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 7.33f, 0, 1.2f, -1.2f}, .fDamping = 0.067f,
          .afAcceleration = {0.334f, -0.0334f, 0, 0, 0, 0, 0, 0, 0.472f, 0, 0, 0}, .afSpin = {0.156f, -0.156f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {60, {.afLife = {0.174f, 0.407f}, .afSizeX = {0.146f, 0.205f, 0.439f, 0.731f},
          .afSizeY = {0.0242f, 0.0363f, 0.0121f, 0.0193f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {10, 10}, .afAlpha = {0.818f, 0.654f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.92f, 3.97f, 0.8f, -0.8f}, .fDamping = 0.13f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.25f, -8.49f, -4.25f, -8.49f}, .ulFlags = kSpark}},
    {61, {.afLife = {1.15f, 2.69f}, .afSizeX = {0.32f, 0.4f, 1.67f, 2.08f}, .afSizeY = {0.32f, 0.4f, 1.67f, 2.29f},
          .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f}, .afIntensity = {1, 1},
          .afAlpha = {0.118f, 0.168f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.33f, 0, 1.2f, -1.2f}, .fDamping = 0.219f,
          .afAcceleration = {0.299f, -0.0299f, 0, 0, 0, 0, 0, 0, 0.451f, 0, 0, 0}, .afSpin = {0.113f, -0.113f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {62, {.afLife = {0.852f, 1.58f}, .afSizeX = {0.0476f, 0.0762f, 0.0476f, 0.0762f},
          .afSizeY = {0.0381f, 0.0619f, 0.0381f, 0.0619f}, .afColour = {0.4f, 0.3f, 0.35f, 0.262f, 0.3f, 0.225f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 0, 0}, .afVelocity = {1.5f, -1.5f, 4.86f, 1.46f, 1.5f, -1.5f},
          .fDamping = 0.077f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.63f, -11.6f, -4.63f, -11.6f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .fPeriod = 0.75f, .ulFlags = kFadingBit}},
    {63, {.afLife = {0.197f, 0.459f}, .afSizeX = {0.102f, 0.142f, 0.305f, 0.509f},
          .afSizeY = {0.0238f, 0.0357f, 0.0119f, 0.0191f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {5, 5}, .afAlpha = {0.641f, 0.513f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 13.2f, 5.3f, 0.8f, -0.8f}, .fDamping = 0.22f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.45f, -6.9f, -3.45f, -6.9f}, .ulFlags = kSpark}},
    {64, {.afLife = {1.14f, 2.67f}, .afSizeX = {0.372f, 0.464f, 1.4f, 1.74f},
          .afSizeY = {0.372f, 0.464f, 1.4f, 1.92f}, .afColour = {0.24f, 0.6f, 0.22f, 0.55f, 0.18f, 0.45f},
          .afIntensity = {1, 1}, .afAlpha = {0.0853f, 0.122f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.87f, 0, 1.2f, -1.2f}, .fDamping = 0.211f,
          .afAcceleration = {0.362f, -0.0362f, 0, 0, 0, 0, 0, 0, 0.539f, 0, 0, 0}, .afSpin = {0.174f, -0.174f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {65, {.afLife = {1.28f, 2.98f}, .afSizeX = {0.364f, 0.455f, 1.85f, 2.31f},
          .afSizeY = {0.364f, 0.455f, 1.85f, 2.54f}, .afColour = {0.24f, 0.6f, 0.22f, 0.55f, 0.18f, 0.45f},
          .afIntensity = {15, 20}, .afAlpha = {0.13f, 0.186f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 6.82f, 0, 1.2f, -1.2f}, .fDamping = 0.243f,
          .afAcceleration = {0.373f, -0.0373f, 0, 0, 0, 0, 0, 0, 0.564f, 0, 0, 0}, .afSpin = {0.163f, -0.163f, 0, 0},
          .afAngle = {0, 360}, .fPeriod = 1000000000.0f, .ulFlags = kFlipPuff}},
    {66, {.afLife = {0.186f, 0.433f}, .afSizeX = {0.144f, 0.202f, 0.433f, 0.722f},
          .afSizeY = {0.0192f, 0.0288f, 0.00959f, 0.0153f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {10, 10}, .afAlpha = {0.96f, 0.768f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 14.6f, 5.84f, 0.8f, -0.8f}, .fDamping = 0.17f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.47f, -8.94f, -4.47f, -8.94f}, .afSpin = {0.5f, -0.5f, 0, 0},
          .afAngle = {90, 90}, .fPeriod = 100000000.0f, .ulFlags = kFlipStreak}},
    {67, {.afLife = {0.211f, 0.493f}, .afSizeX = {0.0949f, 0.133f, 0.285f, 0.474f},
          .afSizeY = {0.018f, 0.027f, 0.00901f, 0.0144f}, .afColour = {0.8f, 1, 0.76f, 0.95f, 0.56f, 0.7f},
          .afIntensity = {2, 2}, .afAlpha = {0.976f, 0.781f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 14.4f, 5.75f, 0.8f, -0.8f}, .fDamping = 0.21f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.48f, -8.95f, -4.48f, -8.95f}, .ulFlags = kSpark}},
    {68, {.afLife = {1.15f, 2.67f}, .afSizeX = {0.321f, 0.402f, 1.96f, 2.45f},
          .afSizeY = {0.321f, 0.402f, 1.96f, 2.7f}, .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f},
          .afIntensity = {1, 1}, .afAlpha = {0.12f, 0.171f, 0, 0}, .afVelocity = {1.2f, -1.2f, 6, 0, 1.2f, -1.2f},
          .fDamping = 0.239f, .afAcceleration = {0.31f, -0.031f, 0, 0, 0, 0, 0, 0, 0.451f, 0, 0, 0},
          .afSpin = {0.168f, -0.168f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kPuff}},
    {69, {.afLife = {1.46f, 3.42f}, .afSizeX = {0.384f, 0.48f, 1.74f, 2.18f}, .afSizeY = {0.384f, 0.48f, 1.74f, 2.4f},
          .afColour = {0.14f, 0.35f, 0.132f, 0.33f, 0.12f, 0.3f}, .afIntensity = {2, 2},
          .afAlpha = {0.164f, 0.234f, 0, 0}, .afVelocity = {1.2f, -1.2f, 5.21f, 0, 1.2f, -1.2f}, .fDamping = 0.174f,
          .afAcceleration = {0.286f, -0.0286f, 0, 0, 0, 0, 0, 0, 0.507f, 0, 0, 0}, .afSpin = {0.166f, -0.166f, 0, 0},
          .afAngle = {0, 360}, .fPeriod = 1000000000.0f, .ulFlags = kFlipPuff}},
    {70, {.afLife = {0.199f, 0.465f}, .afSizeX = {0.104f, 0.145f, 0.311f, 0.518f},
          .afSizeY = {0.0211f, 0.0317f, 0.0106f, 0.0169f}, .afColour = {0.48f, 0.6f, 0.64f, 0.8f, 0.8f, 1},
          .afIntensity = {10, 10}, .afAlpha = {0.556f, 0.445f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 14.1f, 5.63f, 0.8f, -0.8f}, .fDamping = 0.12f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.24f, -6.48f, -3.24f, -6.48f}, .afSpin = {0.5f, -0.5f, 0, 0},
          .afAngle = {90, 90}, .fPeriod = 100000000.0f, .ulFlags = kFlipStreak}},
    {71, {.afLife = {0.206f, 0.481f}, .afSizeX = {0.128f, 0.18f, 0.385f, 0.642f},
          .afSizeY = {0.0157f, 0.0235f, 0.00784f, 0.0125f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {10, 10}, .afAlpha = {0.66f, 0.528f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 9.41f, 3.76f, 0.8f, -0.8f}, .fDamping = 0.19f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.97f, -7.95f, -3.97f, -7.95f}, .afSpin = {0.5f, -0.5f, 0, 0},
          .afAngle = {90, 90}, .fPeriod = 100000000.0f, .ulFlags = kFlipStreak}},
    {72, {.afLife = {0.862f, 1.6f}, .afSizeX = {0.0552f, 0.0883f, 0.0552f, 0.0883f},
          .afSizeY = {0.0441f, 0.0717f, 0.0441f, 0.0717f}, .afColour = {0.3f, 0.225f, 0.27f, 0.203f, 0.22f, 0.165f},
          .afIntensity = {1, 1}, .afAlpha = {1, 1, 1, 1}, .afVelocity = {1.5f, -1.5f, 5.16f, 1.55f, 1.5f, -1.5f},
          .fDamping = 0.046f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.67f, -9.18f, -3.67f, -9.18f},
          .afSpin = {1.5f, -1.5f, 0, 0}, .afAngle = {0, 360}, .ulFlags = kBit}},
    {73, {.afLife = {0.209f, 0.488f}, .afSizeX = {0.13f, 0.181f, 0.389f, 0.648f},
          .afSizeY = {0.0159f, 0.0238f, 0.00793f, 0.0127f}, .afColour = {0.8f, 1, 0.64f, 0.8f, 0.32f, 0.4f},
          .afIntensity = {10, 10}, .afAlpha = {0.816f, 0.653f, 0, 0},
          .afVelocity = {0.8f, -0.8f, 13.3f, 5.33f, 0.8f, -0.8f}, .fDamping = 0.24f,
          .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -4.26f, -8.51f, -4.26f, -8.51f}, .ulFlags = kSpark}},
    {74, {.afLife = {0.209f, 0.488f}, .afSizeX = {0.135f, 0.188f, 0.404f, 0.673f},
          .afSizeY = {0.0217f, 0.0326f, 0.0109f, 0.0174f}, .afColour = {0.72f, 0.9f, 0.72f, 0.9f, 0.8f, 1},
          .afIntensity = {2, 2}, .afAlpha = {1, 0.8f, 0, 0}, .afVelocity = {0.8f, -0.8f, 13.5f, 5.39f, 0.8f, -0.8f},
          .fDamping = 0.22f, .afAcceleration = {0, 0, 0, 0, 0, 0, 0, 0, -3.54f, -7.07f, -3.54f, -7.07f},
          .ulFlags = kSpark}},
    {75, {.afLife = {1.53f, 3.56f}, .afSizeX = {0.268f, 0.336f, 2, 2.5f}, .afSizeY = {0.268f, 0.336f, 2, 2.75f},
          .afColour = {0.1f, 0.25f, 0.1f, 0.25f, 0.108f, 0.27f}, .afIntensity = {1, 1},
          .afAlpha = {0.133f, 0.19f, 0, 0}, .afVelocity = {1.2f, -1.2f, 6.37f, 0, 1.2f, -1.2f}, .fDamping = 0.169f,
          .afAcceleration = {0.318f, -0.0318f, 0, 0, 0, 0, 0, 0, 0.482f, 0, 0, 0}, .afSpin = {0.138f, -0.138f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
    {76, {.afLife = {1.68f, 3.93f}, .afSizeX = {0.346f, 0.433f, 1.67f, 2.09f},
          .afSizeY = {0.346f, 0.433f, 1.67f, 2.3f}, .afColour = {0.2f, 0.5f, 0.192f, 0.48f, 0.18f, 0.45f},
          .afIntensity = {1, 1}, .afAlpha = {0.173f, 0.247f, 0, 0},
          .afVelocity = {1.2f, -1.2f, 5.66f, 0, 1.2f, -1.2f}, .fDamping = 0.067f,
          .afAcceleration = {0.303f, -0.0303f, 0, 0, 0, 0, 0, 0, 0.439f, 0, 0, 0}, .afSpin = {0.164f, -0.164f, 0, 0},
          .afAngle = {0, 360}, .ulFlags = kPuff}},
};

// Runs at compile time, so a misplaced or repeated row stops the build instead of making the
// binary search miss kinds.
constexpr bool KindsAscend()
{
    // Compares each row with the one before, hence the start at 1. Equal kinds fail too, as the
    // rise must be strict.
    for (u32 i = 1; i < std::size(kTemplateKinds); ++i)
        if (kTemplateKinds[i].ulKind <= kTemplateKinds[i - 1].ulKind)
            return false;
    return true;
}
static_assert(KindsAscend(), "one record per kind, in kind order");

// The numbers of a template kind; null for a kind that has none.
const KindNumbers* FindTemplateKind(u32 ulKind)
{
    // Finds the first row whose kind isn't below the one asked for, which works only on a sorted
    // table.
    const TemplateKind* pst = std::lower_bound(std::begin(kTemplateKinds), std::end(kTemplateKinds), ulKind,
                                               [](const TemplateKind& st, u32 ul) { return st.ulKind < ul; });
    // The end test must come first, as kind 77 lands past the last row. Kind 48 lands on row 50
    // and fails the equality. The pointer is into the constant table, so it stays valid and has no
    // owner.
    return pst != std::end(kTemplateKinds) && pst->ulKind == ulKind ? &pst->stNumbers : nullptr;
}

}  // namespace

// A null vector means no wind. The value is copied, so the caller's vector needn't outlive the
// call.
void REN_fn_vSetEffectWind(const MTH_st_Vector3* pstWind)
{
    // Held while the three floats are written, so a spawn running under the same lock can't see
    // half of a new wind.
    const REN_st_EffectPoolLock oLock;
    s_stWind = pstWind ? *pstWind : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

void REN_fn_vResetEffectKinds()
{
    // Clears the wind without taking the lock, so it belongs where no other thread is spawning or
    // setting it.
    s_stWind = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

namespace {
// One count a thread, so a thread reads the result of its own last burst even while others spawn.
thread_local u32 t_ulLastBurst = 0;
}

u32 REN_fn_ulLastBurstCount()
{
    // The number placed, which can be below the number asked for when the pool runs out or the
    // kind sets its own count.
    return t_ulLastBurst;
}

// Works out everything common to the burst once, then fills the records one by one. The size
// vector gives the size, speed and life scales. The parameter vector's x is brightness, while its
// y and z depend on the kind. The function takes no lock itself, so the caller holds the pool lock
// that the wind setter uses.
void REN_fn_vSpawnEffectKind(REN_st_EffectPool* pstPool, u32 ulKind, u32 ulCount, MAT_st_Material* pstMaterial,
                             const MTH_st_Matrix* pstTransform, const MTH_st_Vector3* pstSize,
                             const MTH_st_Vector3* pstParameters)
{
    // Cleared before the argument test, so a call that does nothing reports 0 and not the burst
    // before it.
    t_ulLastBurst = 0;
    if (!pstPool || !pstTransform)
        return;
    SpawnContext c{};
    c.fSizeScale = Scale(pstSize, 0);
    c.fSpeedScale = Scale(pstSize, 1);
    c.fLifeScale = Scale(pstSize, 2);
    // Goes through Scale, so a brightness of 0 or below counts as 1 and can't be used to black out
    // a burst.
    const f32 fBrightness = Scale(pstParameters, 0);
    c.stX = MTH_st_Vector3{pstTransform->m[0][0], pstTransform->m[0][1], pstTransform->m[0][2]};
    c.stY = MTH_st_Vector3{pstTransform->m[1][0], pstTransform->m[1][1], pstTransform->m[1][2]};
    c.stZ = MTH_st_Vector3{pstTransform->m[2][0], pstTransform->m[2][1], pstTransform->m[2][2]};
    // The translation is in the fourth row, as for matrices applied to row vectors.
    c.stOrigin = MTH_st_Vector3{pstTransform->m[3][0], pstTransform->m[3][1], pstTransform->m[3][2]};

    // The caller's count is ignored for this kind. Only a parameter vector with y exactly 0 drops
    // the four side sprays; without a vector all 90 quads are made.
    if (ulKind == 1)
        ulCount = (pstParameters && pstParameters->y == 0.0f) ? 30 : 90;
    f32 fLength = 0.0f;
    MTH_st_Vector3 stDirection{0.0f, 0.0f, 0.0f};
    if (ulKind == 2 || ulKind == 3) {
        // The length must be taken before the direction is normalised. c.stY itself keeps its
        // length.
        fLength = MTH_fn_fNorm(&c.stY);
        stDirection = c.stY;
        MTH_fn_vNormalizeOrZero(&stDirection);
    }
    if (ulKind == 3) {
        // 0.2857143 is 1 / 3.5, the spacing of the row, so this is the number of quads that fit
        // the length. The limits give a length of 2 one quad and a length of 2100 the maximum of
        // 500 in place of 600.
        const s32 lCount = Trov::FloatToInt<s32>(fLength * 0.2857143f, 0);
        ulCount = static_cast<u32>(lCount < 1 ? 1 : lCount > 500 ? 500 : lCount);
    }
    // The kinds that read the parameter vector's y and z as sizes count an
    // absent vector as (1, 1, 1); every other kind takes its y as the alpha
    // scale.
    const bool bExtraSizes = ulKind == 2 || ulKind == 3 || ulKind == 42;
    c.fSizeY = bExtraSizes ? Scale(pstParameters, 1) : 1.0f;
    c.fSizeZ = bExtraSizes ? Scale(pstParameters, 2) : 1.0f;
    f32 fAlphaScale = 1.0f;
    // For the other kinds a y of 0 means "no alpha scale" rather than invisible. Kind 1 is left
    // out because its y already selects the count.
    if (!bExtraSizes && ulKind != 1 && pstParameters && pstParameters->y != 0.0f)
        fAlphaScale = pstParameters->y;

    f32 fRowOffset = 0.0f;
    u32 ulPlaced = 0;
    // No burst can place more particles than this maximum, so a huge request doesn't lengthen the
    // loop.
    ulCount = std::min(ulCount, REN_C_ulEffectParticles);
    for (u32 i = 0; i < ulCount; ++i) {
        const s32 lIndex = REN_g_pfnEffectAlloc(pstPool);
        // The pool is full: the particles already placed stay, and the burst count tells how many
        // there are.
        if (lIndex < 0)
            break;
        REN_st_EffectParticle* p = &pstPool->m_astParticles[lIndex];
        REN_fn_vSetEffectRecordMaterial(pstPool, u32(lIndex), pstMaterial);
        // Must run before the draw flags, position and kind values are written. The spawners set
        // only the fields they need and leave the others at these defaults.
        REN_fn_vInitEffectRecord(pstPool, p);
        c.pstRecord = p;
        // The bits are added to the draw flags, so those left by the initialisation are kept.
        if (ulKind == 5)
            p->m_ulDrawFlags |= REN_C_ulEffectDrawNotReduced;
        if (ulKind == 2)
            p->m_ulDrawFlags |= REN_C_ulEffectDrawTallReduced;
        // Position and start position begin equal; a spawner that places its particle elsewhere
        // adds to the position only.
        p->m_afPosition[0] = p->m_afStartPosition[0] = c.stOrigin.x;
        p->m_afPosition[1] = p->m_afStartPosition[1] = c.stOrigin.y;
        p->m_afPosition[2] = p->m_afStartPosition[2] = c.stOrigin.z;
        p->m_afPosition[3] = 1.0f;
        // The Y axis' length for kinds 2 and 3 and 0 for the others; only those two set the
        // range-limit flag.
        p->m_fRange = fLength;

        // Set by kind 3 alone. It is acted on after the switch, so the last quad still gets its
        // finishing.
        bool bLastOfRow = false;
        switch (ulKind) {
        case 1:
            // The number already placed equals this particle's place in the burst, which picks its
            // spray.
            Flash(c, ulPlaced);
            break;
        case 2:
            Streak(c, stDirection, fLength);
            break;
        case 3:
            RowQuad(c, stDirection, fLength, fRowOffset);
            // Advances after the quad is made, so the first one has offset 0.
            fRowOffset += 3.5f;
            // Ends the row when another step would pass the length. For length 10 quads go at 0
            // and 3.5; the offset is then 7, and 7 + 3.5 = 10.5 exceeds 10. The row can thus end
            // before the count does, but never without its first quad.
            bLastOfRow = fRowOffset + 3.5f > fLength;
            break;
        case 48:
            StillFlash(c);
            break;
        case 49:
            WindStreak(c);
            break;
        default:
            // Table kinds and unknown ones share this branch, so a new table row needs no case
            // here.
            if (const KindNumbers* pstNumbers = FindTemplateKind(ulKind)) {
                Template(c, *pstNumbers);
            } else {
                // Kind 0 and unknown kinds: the initialised quad for ten frames.
                p->m_ulLifeFrames = 10;
                // Marks the life as counted in frames, which is what makes the ten above apply.
                p->m_ulFlags = REN_C_ulEffectFrameLife;
            }
            break;
        }
        ++ulPlaced;
        // Updated for each particle rather than after the loop, so it is right whichever way the
        // loop ends.
        t_ulLastBurst = ulPlaced;

        // Applied after the kind has written its colours, so it works for every kind, including
        // the default particle.
        p->m_fRed *= fBrightness;
        p->m_fGreen *= fBrightness;
        p->m_fBlue *= fBrightness;
        p->m_fAlpha *= fAlphaScale;
        // The rate is scaled with the alpha so the fade still ends on time: alpha 0.2 at rate -0.1
        // lasts 2, and halved to 0.1 at -0.05 it also lasts 2.
        p->m_fAlphaRate *= fAlphaScale;
        // Runs once for each particle and before the sine and cosine, which need radians: 90
        // degrees becomes 1.571.
        p->m_fAngle *= kDegreesToRadians;
        // Stored with the angle so the record starts with a matching pair; code that changes the
        // angle must renew both.
        p->m_fSinAngle = std::sin(p->m_fAngle);
        p->m_fCosAngle = std::cos(p->m_fAngle);
        if (bLastOfRow)
            break;
    }
}
