// The renderer's pool of short-lived geometry effects after their creation:
// the per-frame advance of the pool clock, the fixed 0.03 s steps of each
// record (which also decide its death), and the drawing into quads batched
// by material. The renderer holds the pool lock around both calls.
#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

#include "engine/effects/par_particle.h"
#include "engine/effects/par_particle_maths.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "trov/core/trov_float_cast.h"

namespace {

constexpr f32 kStep = 0.03f;
// The reciprocal of kStep, which turns seconds into steps: 0.09 s is about 3 steps.
constexpr f32 kStepsPerSecond = 33.333336f;
constexpr s32 kMostStepsPerFrame = 100;  // three seconds of catching up
// Factor on a quad's Y size in the object view, for records flagged for it.
constexpr f32 kObjectViewWidth = 6.0f;

// The pool the drawing fills (the renderer's one pool).
REN_st_EffectPool* Pool()
{
    return REN_fn_pstGetEffectPool();
}

// Visits the live slots in ascending order; each mask word is read once
// before its bits, so a record freed during the visit changes nothing in it.
template <class Fn>
void ForLive(const u32* pulMask, const u32* pulSkip, Fn&& fn)
{
    // Slots set in pulSkip are left out, and a null pulSkip leaves out none. Bit 5 of word 2 is
    // reported as slot 69. The inner loop ends as soon as no set bits remain.
    for (u32 w = 0; w < REN_C_ulEffectBitmapWords; ++w) {
        u32 ulWord = pulMask[w] & (pulSkip ? ~pulSkip[w] : ~0u);
        for (u32 b = 0; ulWord; ++b, ulWord >>= 1)
            if (ulWord & 1u)
                fn(w * 32 + b);
    }
}

// The vector times one Newton step on the reciprocal square root estimate.
MTH_st_Vector3 NormalizeFast(const MTH_st_Vector3& v)
{
    const f32 s = v.x * v.x + v.y * v.y + v.z * v.z;
    const f32 r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    // The step refines r towards 1 / sqrt(s). With s = 4, a rough r of 0.49 becomes 0.49 + 0.49 *
    // (0.5 - 0.4802), about 0.4997.
    const f32 k = r + r * (0.5f - 0.5f * s * r * r);
    return MTH_st_Vector3{v.x * k, v.y * k, v.z * k};
}

MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Scale4(f32* pf, f32 k)
{
    for (u32 i = 0; i < 4; ++i)
        pf[i] *= k;
}

// One fixed step; false when the record died in it.
bool StepOnce(REN_st_EffectPool* pstPool, u32 ulSlot, REN_st_EffectParticle* r)
{
    const f32 h = kStep;
    // Advanced before anything can end the step, as StepRecord derives the steps still due from
    // this time.
    r->m_fSimulatedTime += h;
    const u32 ulMotion = r->m_ulFlags & REN_C_ulEffectMotionMask;
    if (ulMotion == 1) {
        // Damping is a fraction lost per step, not per second: 0.1 leaves about 0.35 of the
        // velocity after ten steps.
        Scale4(r->m_afVelocity, 1.0f - r->m_fDamping);
        for (u32 i = 0; i < 4; ++i) {
            // This mode stores the velocity itself, not scaled by h. BuildQuad normalises the
            // vector, so its direction is what counts.
            r->m_afLastDisplacement[i] = r->m_afVelocity[i];
            r->m_afPosition[i] += h * r->m_afVelocity[i];
        }
    } else if (ulMotion == 2 || ulMotion == 3) {
        Scale4(r->m_afVelocity, 1.0f - r->m_fDamping);
        for (u32 i = 0; i < 4; ++i) {
            // The order matters: the second velocity takes this step's acceleration before the
            // position moves, and the jerk changes the acceleration for the next step. Damping
            // acts on m_afVelocity alone, so what the acceleration builds up is not damped.
            r->m_afSecondVelocity[i] += h * r->m_afAcceleration[i];
            r->m_afLastDisplacement[i] = h * (r->m_afSecondVelocity[i] + r->m_afVelocity[i]);
            r->m_afPosition[i] += r->m_afLastDisplacement[i];
            r->m_afAcceleration[i] += h * r->m_afJerk[i];
        }
    }
    // Bits 4 to 7 choose the size change. Modes 1 and 2 both apply the rates, but only mode 2 ends
    // the record when either size reaches 0.
    const u32 ulSize = (r->m_ulFlags >> 4) & 0xFu;
    if (ulSize == 1 || ulSize == 2) {
        r->m_fSizeX += h * r->m_fSizeRateX;
        r->m_fSizeY += h * r->m_fSizeRateY;
        if (ulSize == 2 && (r->m_fSizeX <= 0.0f || r->m_fSizeY <= 0.0f)) {
            // Once the record is freed, r must not be used again; the false result makes
            // StepRecord stop its loop.
            REN_fn_vFreeEffectRecord(pstPool, ulSlot);
            return false;
        }
    }
    // Bits 8 to 11 choose the alpha change: mode 1 holds alpha at 1 at most, mode 2 ends the
    // record once alpha is 0 or less.
    const u32 ulAlpha = (r->m_ulFlags >> 8) & 0xFu;
    if (ulAlpha == 1) {
        r->m_fAlpha += h * r->m_fAlphaRate;
        if (r->m_fAlpha > 1.0f)
            r->m_fAlpha = 1.0f;
    } else if (ulAlpha == 2) {
        r->m_fAlpha += h * r->m_fAlphaRate;
        if (r->m_fAlpha <= 0.0f) {
            REN_fn_vFreeEffectRecord(pstPool, ulSlot);
            return false;
        }
    }
    if (r->m_ulFlags & REN_C_ulEffectRangeLimit) {
        f32 s = 0.0f;
        for (u32 i = 0; i < 3; ++i) {
            const f32 d = r->m_afPosition[i] - r->m_afStartPosition[i];
            s += d * d;
        }
        // Below a squared distance of 0.01 the square stands in for the distance and the root is
        // skipped; the value is then under 0.01.
        const f32 d = s - 0.01f >= 0.0f ? std::sqrt(s) : s;
        if (r->m_fSizeX + d > r->m_fRange) {
            // Shortens the X size so that it ends at the range: with range 5, distance 4 and size
            // 2, the excess of 1 leaves size 1. A record whose distance alone reaches the range
            // has no size left and dies.
            r->m_fSizeX -= r->m_fSizeX + d - r->m_fRange;
            if (r->m_fSizeX <= 0.0f) {
                REN_fn_vFreeEffectRecord(pstPool, ulSlot);
                return false;
            }
        }
    }
    // Runs before the rotation so that the angle below already uses the new spin.
    if (r->m_ulFlags & REN_C_ulEffectSpinAcceleration)
        r->m_fSpin += h * r->m_fSpinAcceleration;
    if (r->m_ulFlags & REN_C_ulEffectRotating) {
        r->m_fAngle += h * r->m_fSpin;
        // Cached here because BuildQuad reads the pair for its corners and never computes it from
        // the angle.
        r->m_fCosAngle = MTH_fn_fCos(r->m_fAngle);
        r->m_fSinAngle = MTH_fn_fSin(r->m_fAngle);
    }
    return true;
}

// Ages one record by the frame's step time, then runs the fixed steps that are due. Death by frame
// count or age is tested before any step, so a record that expires this frame is not moved again.
void StepRecord(REN_st_EffectPool* pstPool, u32 ulSlot)
{
    REN_st_EffectParticle* r = &pstPool->m_astParticles[ulSlot];
    // The unsigned difference stays right when the counter wraps. Born at frame 100 with a life of
    // 10, a record survives frame 110 and dies at 111.
    if ((r->m_ulFlags & REN_C_ulEffectFrameLife) && pstPool->m_ulFrameCounter - r->m_ulBirthFrame > r->m_ulLifeFrames) {
        REN_fn_vFreeEffectRecord(pstPool, ulSlot);
        return;
    }
    r->m_fAge += pstPool->m_fStepTime;
    if (r->m_fAge >= r->m_fLife) {
        REN_fn_vFreeEffectRecord(pstPool, ulSlot);
        return;
    }
    // The catch-up runs no more steps than the record has life left for, nor
    // than one frame may take; time past that is skipped, not simulated (a
    // long stall, an endless life, or a clock so large a step no longer
    // moves it would otherwise run steps without end).
    const s32 lDue = Trov::FloatToInt<s32>((r->m_fAge - r->m_fSimulatedTime) * kStepsPerSecond, 0);
    // The added 1 allows for a last partial step of the remaining life.
    const s32 lLeft = Trov::FloatToInt<s32>((r->m_fLife - r->m_fSimulatedTime) * kStepsPerSecond + 1.0f, 0);
    const s32 n = std::min({lDue, lLeft, kMostStepsPerFrame});
    // Moves the simulated time forward so that the n steps end at the age. At age 10 with nothing
    // simulated and a long life, about 333 steps are due and 100 run: the time starts at 7 and
    // ends at 10. Without this the skipped time would be due again next frame.
    if (lDue > n)
        r->m_fSimulatedTime = r->m_fAge - f32(n) * kStep;
    // A remainder shorter than a step is not lost: the simulated time stays behind the age and the
    // rest counts next frame.
    for (s32 i = 0; i < n; ++i)
        if (!StepOnce(pstPool, ulSlot, r))
            return;
}

// The atlas cell of a phase: frame index, column, row and the fraction.
void FrameCell(const REN_st_EffectParticle* r, f32 p, f32* pfColumn, f32* pfRow, f32* pfFraction)
{
    // With 8 frames in 4 columns and 2 rows, phase 0.8 gives x = 6.4: frame 6, fraction 0.4, row
    // trunc(6 / 8 * 2) = 1 and column 6 - 4 = 2. Rows and columns must not be 0, which BuildQuad
    // checks beforehand.
    const f32 F = f32(r->m_ucFrameCount), C = f32(r->m_ucColumns), R = f32(r->m_ucRows);
    const f32 x = F * p;
    const f32 k = std::trunc(x);
    *pfFraction = x - k;
    *pfRow = std::trunc(k / (C * R) * R);
    *pfColumn = k - C * *pfRow;
}

// Fills left u, low v, right u, high v. Row 0 has the highest v, so rows count downwards: column 2
// of 4 in row 1 of 2 gives u 0.5 to 0.75 and v 0 to 0.5.
void CellRect(const REN_st_EffectParticle* r, f32 fColumn, f32 fRow, f32 af[4])
{
    const f32 C = f32(r->m_ucColumns), R = f32(r->m_ucRows);
    af[0] = fColumn / C;
    af[1] = 1.0f - (fRow + 1.0f) / R;
    af[2] = (fColumn + 1.0f) / C;
    af[3] = 1.0f - fRow / R;
}

// Appends one record's four vertices to the open batch, the one at m_ulBatchCount. When room is
// short or the object view hides the record, it returns before the cursor and the batch change.
void BuildQuad(REN_st_EffectPool* pstPool, const REN_st_EffectParticle* r)
{
    if (pstPool->m_ulDrawCursor + 4 > pstPool->m_ulDrawEnd)
        return;
    f32 w = 1.0f;
    if (REN_g_pstRendererState && REN_g_pstRendererState->m_pstObjectView) {
        if (r->m_ulDrawFlags & REN_C_ulEffectDrawNotReduced)
            return;
        if (r->m_ulDrawFlags & REN_C_ulEffectDrawTallReduced)
            w = kObjectViewWidth;
    }
    f32 afCur[4] = {0.0f, 0.0f, 1.0f, 1.0f}, afNext[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    f32 fBlend = 0.0f;
    // Frames need a cycle and an atlas: without them the whole texture.
    if ((r->m_ulFlags & REN_C_ulEffectFlipbook) && r->m_fFlipbookPeriod > 0.0f && r->m_ucFrameCount &&
        r->m_ucColumns && r->m_ucRows) {
        const f32 t = pstPool->m_fCurrentTime - r->m_fBirthTime;
        const f32 fRate = 1.0f / r->m_fFlipbookPeriod;
        // The position inside the current cycle, from 0 to 1: with a period of 0.5 and an age of
        // 1.2, two whole cycles drop out and 0.2 * 2 = 0.4 remains.
        const f32 p = (t - std::trunc(t * fRate) * r->m_fFlipbookPeriod) * fRate;
        // One frame further on, wrapping so that the last frame blends into the first.
        f32 q = p + 1.0f / f32(r->m_ucFrameCount);
        if (q >= 1.0f)
            q -= 1.0f;
        f32 fColumn, fRow, fFraction;
        FrameCell(r, p, &fColumn, &fRow, &fFraction);
        CellRect(r, fColumn, fRow, afCur);
        if (r->m_ulFlags & REN_C_ulEffectCrossFade) {
            // How far the phase has moved through the current frame is the weight of the next one.
            // Without cross-fading the blend stays 0.
            fBlend = fFraction;
            f32 fNextFraction;
            FrameCell(r, q, &fColumn, &fRow, &fNextFraction);
            CellRect(r, fColumn, fRow, afNext);
        }
    }
    const f32 L = r->m_fSizeX, W = r->m_fSizeY * w;
    const f32 afX[2] = {-0.5f * L, 0.5f * L}, afY[2] = {-0.5f * W, 0.5f * W};
    const MTH_st_Matrix stCamera = par_detail::CameraMatrix();
    const MTH_st_Vector3 P{r->m_afPosition[0], r->m_afPosition[1], r->m_afPosition[2]};
    const MTH_st_Vector3 R0{stCamera.m[0][0], stCamera.m[0][1], stCamera.m[0][2]};
    const MTH_st_Vector3 R2{stCamera.m[2][0], stCamera.m[2][1], stCamera.m[2][2]};
    const MTH_st_Vector3 R3{stCamera.m[3][0], stCamera.m[3][1], stCamera.m[3][2]};
    const u32 ulMode = (r->m_ulFlags >> REN_C_ulEffectOrientationShift) & 0xFu;
    // Modes other than 1 and 3 keep these camera axes, so the quad faces the camera.
    MTH_st_Vector3 A = R0, B = R2;
    f32 fSignB = 1.0f;
    bool bTurned = (r->m_ulFlags & REN_C_ulEffectRotating) != 0;
    if (ulMode == 1 || ulMode == 3) {
        const MTH_st_Vector3 D =
            NormalizeFast({r->m_afLastDisplacement[0], r->m_afLastDisplacement[1], r->m_afLastDisplacement[2]});
        if (ulMode == 1) {
            // Mode 1 lays the X side along the motion and takes the other axis perpendicular to
            // both motion and view direction, so the quad turns about its path towards the camera.
            const MTH_st_Vector3 V = NormalizeFast({P.x - R3.x, P.y - R3.y, P.z - R3.z});
            A = D;
            B = NormalizeFast(Cross(V, D));
        } else {
            // Mode 3 ignores the camera: one side follows the world X axis, the other is
            // perpendicular to it and to the motion.
            A = MTH_st_Vector3{1.0f, 0.0f, 0.0f};
            B = NormalizeFast(Cross(A, D));
        }
        fSignB = -1.0f;
        // Both motion modes go through the rotation even without the rotating flag, so the
        // record's cosine and sine must be a valid pair, 1 and 0 for no turn.
        bTurned = true;
    }
    const f32 c = r->m_fCosAngle, sn = r->m_fSinAngle;
    PAR_st_ParticleVertex av[4];
    for (u32 k = 0; k < 4; ++k) {
        // Bit 0 of k is the right side and bit 1 the top, so the corners come as bottom left,
        // bottom right, top left, top right.
        const u32 ulRight = k & 1u, ulTop = k >> 1;
        const f32 x = afX[ulRight], y = afY[ulTop];
        const f32 X = bTurned ? c * x + sn * y : x;
        const f32 Y = (bTurned ? c * y - sn * x : y) * fSignB;
        PAR_st_ParticleVertex& v = av[k];
        v.m_afPosition[0] = P.x + X * A.x + Y * B.x;
        v.m_afPosition[1] = P.y + X * A.y + Y * B.y;
        v.m_afPosition[2] = P.z + X * A.z + Y * B.z;
        // The next frame's coordinates travel in the auxiliary lanes, with m_fBlend as their
        // weight.
        v.m_afAux[0] = afNext[ulRight ? 2 : 0];
        v.m_afAux[1] = afNext[ulTop ? 3 : 1];
        v.m_afAux[2] = 0.0f;
        v.m_afColor[0] = r->m_fRed;
        v.m_afColor[1] = r->m_fGreen;
        v.m_afColor[2] = r->m_fBlue;
        v.m_afColor[3] = r->m_fAlpha;
        v.m_afUV[0] = afCur[ulRight ? 2 : 0];
        v.m_afUV[1] = afCur[ulTop ? 3 : 1];
        v.m_fRadius = 0.5f;
        v.m_fBlend = fBlend;
    }
    REN_st_EffectBatch& stBatch = pstPool->m_astBatches[pstPool->m_ulBatchCount];
    // Without a target the vertices are still counted, so the batches and the cursor come out the
    // same.
    if (pstPool->m_pDrawTarget) {
        auto* pstOut = static_cast<PAR_st_ParticleVertex*>(pstPool->m_pDrawTarget) + stBatch.m_ulEnd;
        for (u32 k = 0; k < 4; ++k)
            pstOut[k] = av[k];
    }
    // The batch was opened at the cursor, so both must grow together; the batch end is the write
    // position of the next quad.
    stBatch.m_ulEnd += 4;
    pstPool->m_ulDrawCursor += 4;
}

}  // namespace

// Moves the pool clock to fNow and steps the live records by the time passed since the last
// advance.
void PAR_fn_vAdvanceAllSystems(REN_st_EffectPool* pstPool, f32 fNow, u8 bPaused)
{
    if (!pstPool)
        return;
    if (bPaused) {
        // The clock is not moved, so the next running call measures its time from the last advance
        // before the pause. The frame counter also stands still, so lives counted in frames do not
        // run down.
        pstPool->m_fStepTime = 0.0f;
        return;
    }
    const f32 dt = fNow - pstPool->m_fCurrentTime;
    // Written as a negation so that a NaN difference is turned away along with zero and negative
    // ones.
    if (!(dt > 0.0f))
        return;
    ++pstPool->m_ulFrameCounter;
    pstPool->m_fStepTime = dt;
    pstPool->m_fCurrentTime = fNow;
    if (!pstPool->m_ulLiveCount)
        return;
    ForLive(pstPool->m_aulLive, nullptr, [pstPool](u32 ulSlot) {
        // ForLive works from a copy of the mask word, so the live bit is tested again in case the
        // slot was freed since the word was read.
        if (pstPool->m_aulLive[ulSlot / 32] & (1u << (ulSlot % 32)))
            StepRecord(pstPool, ulSlot);
    });
}

// Draws in one pass per material, within a pass in slot order and not by depth. The result counts
// the batches that hold vertices, each a vertex range with its material.
u32 PAR_fn_ulDrawAllSystems(u32 ulRoom, void* pWrite)
{
    REN_st_EffectPool* pstPool = Pool();
    if (!pstPool)
        return 0;
    // Reset before the early return, so that an empty pool does not keep the batches of an earlier
    // frame.
    pstPool->m_ulBatchCount = 0;
    if (!pstPool->m_ulLiveCount)
        return 0;
    pstPool->m_pDrawTarget = pWrite;
    pstPool->m_ulDrawCursor = 0;
    pstPool->m_ulDrawEnd = ulRoom;
    pstPool->m_astBatches[0] = REN_st_EffectBatch{0, 0, nullptr};
    for (u32& ul : pstPool->m_aulDrawn)
        ul = 0;
    const bool bObjectView = REN_g_pstRendererState && REN_g_pstRendererState->m_pstObjectView;
    MAT_st_Material* b = nullptr;
    // Each pass draws the slots of material b and notes in m the first other material it meets,
    // for the next pass. Slots with materials A, B, A, C take three passes: slots 0 and 2, then 1,
    // then 3. The first pass has no b yet and adopts the first material that may be drawn.
    for (;;) {
        MAT_st_Material* m = nullptr;
        ForLive(pstPool->m_aulLive, pstPool->m_aulDrawn, [&](u32 ulSlot) {
            MAT_st_Material* g = pstPool->m_apstMaterials[ulSlot];
            if (g && (!b || g == b)) {
                // Marked before the object view test, so that a hidden slot is not picked up again
                // by a later pass.
                pstPool->m_aulDrawn[ulSlot / 32] |= 1u << (ulSlot % 32);
                if (bObjectView && (g->m_ulFlags & MAT_C_ulNotInObjectView))
                    return;
                if (!b) {
                    pstPool->m_astBatches[pstPool->m_ulBatchCount] =
                        REN_st_EffectBatch{pstPool->m_ulDrawCursor, pstPool->m_ulDrawCursor, g};
                    b = g;
                }
                BuildQuad(pstPool, &pstPool->m_astParticles[ulSlot]);
            } else if (!m && g) {
                m = g;
            }
        });
        REN_st_EffectBatch& stBatch = pstPool->m_astBatches[pstPool->m_ulBatchCount];
        if (stBatch.m_ulEnd > stBatch.m_ulStart) {
            // An empty batch is not counted and its entry is reused. Leaving at the limit keeps
            // the assignment below inside the batch array.
            if (++pstPool->m_ulBatchCount >= REN_C_ulEffectBatches)
                break;
        }
        // Opens the next batch where the last one ended; BuildQuad appends to it in the coming
        // pass.
        pstPool->m_astBatches[pstPool->m_ulBatchCount] =
            REN_st_EffectBatch{pstPool->m_ulDrawCursor, pstPool->m_ulDrawCursor, m};
        if (!m || pstPool->m_ulDrawCursor + 4 >= pstPool->m_ulDrawEnd)
            break;
        b = m;
    }
    return pstPool->m_ulBatchCount;
}
