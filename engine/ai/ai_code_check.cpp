#include "engine/ai/ai_code_check.h"

#include <cstring>

#include "engine/ai/ai_function_table.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_module_interface.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

namespace {

static_assert(AI_C_ulNestingLevels == 256, "the refusal's line names the nesting bound");

// What a node does between its operands.
enum Plan : u8 {
    kOperands,    // m_ulLeft operands in a row
    kEngineCall,  // operands while taken + structure arguments < its cells
    kScriptCall,  // [the object, the model's word,] by-reference operands, arguments
    kAndOr,       // left, the jump over the right, right
};

struct Frame {
    u32 m_ulNode;  // byte offset of the node
    u32 m_ulLeft;  // operands still to parse (kOperands, kScriptCall)
    u32 m_ulAux;   // engine call: cells; and/or: where its jump lands
    u32 m_ulTaken; // engine call: operands parsed
    u8 m_ucPlan;
    u8 m_ucStep;
    u8 m_ucArgumentsAfter;  // kScriptCall: operands left when the arguments begin
    bool m_bStopEnds;       // a stop ends its operands (the return's values, a wait's arguments)
};

struct Bits {
    u32* m_pul = nullptr;
    void Set(u32 w) { m_pul[w / 32] |= 1u << (w % 32); }
    bool Get(u32 w) const { return m_pul[w / 32] >> (w % 32) & 1u; }
};

bool IsJump(u8 t)
{
    return t == 23 || t == 24 || t == 27 || t == 32 || t == 33;
}

bool TextEnds(const u8* pText, u32 ulBytes, u32 ulUnit)
{
    for (u32 i = 0; i + ulUnit <= ulBytes; i += ulUnit)
        if (pText[i] == 0 && (ulUnit == 1 || pText[i + 1] == 0))
            return true;
    return false;
}

class Checker {
public:
    Checker(const u8* r, u32 ulHeader, u32 ulEnd, Bits nodes, Bits statements, Bits values, Frame* pFrames)
        : m_r(r), m_ulHeader(ulHeader), m_ulEnd(ulEnd), m_Nodes(nodes), m_Statements(statements), m_Values(values),
          m_pFrames(pFrames)
    {
    }

    const char* Run()
    {
        u32 at = m_ulHeader;
        while (at < m_ulEnd) {
            m_Statements.Set(at / 4);
            const char* szWhy = Statement(at);
            if (szWhy)
                return szWhy;
        }
        return Jumps();
    }

private:
    u16 Operand(u32 at) const { return u16(m_r[at + 2] | (m_r[at + 3] << 8)); }

    // One statement: its node and every operand under it, without recursion
    // (nesting is as deep as the code is long). Moves at past it.
    const char* Statement(u32& at)
    {
        m_bStopped = false;
        u32 ulDepth = 0;
        bool bDescend = true;
        for (;;) {
            if (bDescend) {
                const char* szWhy = Node(at, ulDepth);
                if (szWhy)
                    return szWhy;
                if (m_bOpened) {
                    ++ulDepth;
                } else if (ulDepth == 0) {
                    return nullptr;
                }
            }
            // The innermost open node takes its next operand, or closes.
            Frame& f = m_pFrames[ulDepth - 1];
            bDescend = Next(f, at);
            if (m_szWhy)
                return m_szWhy;
            if (!bDescend) {
                --ulDepth;
                if (ulDepth == 0)
                    return nullptr;
            }
        }
    }

    // The node at `at`: proves its own words, moves at past them and opens
    // a frame (m_bOpened) when operands follow.
    const char* Node(u32& at, u32 ulDepth)
    {
        m_bOpened = false;
        if (at + 4 > m_ulEnd)
            return "a node that runs past the end of its record";
        const u8* p = m_r + at;
        const u8 k = p[0];
        const u8 t = p[1] & 63;
        const u16 op = Operand(at);
        if (AI_g_apfnNodeHandlers[t] == AI_g_apfnNodeHandlers[0])
            return "a node type that valid code never holds";
        if (ulDepth > AI_C_ulNestingLevels)
            return "a node nested deeper than 256 levels";
        // Control moves between statements only: an operand's run always ends
        // where its parse ended.
        if ((IsJump(t) || t == 29) && ulDepth)
            return "a jump or a case entry inside an expression";
        // A state change that goes on at once moves into the new state's record.
        if (t == 17 && !(p[3] & 1) && ulDepth)
            return "a state change that goes on at once inside an expression";
        m_Nodes.Set(at / 4);

        u32 ulOwn = 4;
        u32 ulValueWords = 0;  // value words right after the node's word
        Frame f{at, 0, 0, 0, kOperands, 0, 0, false};
        switch (t) {
        case 1:
            if (k == 9) {
                ulOwn = op == 0xFFFF ? 4 : 16;
            } else if (k == 11 || k == 34) {
                ulOwn = 4u * ((op & 0x7FFFu) + 1u);
                if (u64(at) + ulOwn > m_ulEnd || !TextEnds(p + 4, ulOwn - 4, k == 11 ? 1 : 2))
                    return "a node that runs past the end of its record";
            } else if (!(k == 1 || k == 2 || k == 3 || k == 4 || k == 5 || k == 32)) {
                ulOwn = op == 0xFFFF && k != 6 && k != 7 ? 4 : 8;
            }
            if (k != 11 && k != 34)
                ulValueWords = ulOwn / 4 - 1;
            break;
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9:
            ulOwn = k == 35 || op == 0x7FFF ? 8 : 4;
            ulValueWords = ulOwn / 4 - 1;
            if (k == 35)
                ++m_ucStructures;
            // A one-cell local read in place must lie inside the frame.
            if ((t == 2 || t == 7) && (k == 6 || k == 7 || k == 8) && op != 0x7FFF &&
                u32(op) + 4u > 4u * m_ulLocals)
                return "a local outside its frame";
            break;
        case 12:
            ulOwn = p[2] == 35 ? 8 : 4;
            ulValueWords = ulOwn / 4 - 1;
            f.m_ulLeft = 2;
            break;
        case 13:
        case 18:
        case 23:
        case 28:
            f.m_ulLeft = 1;
            break;
        case 14:
            if (k == 11 || k == 12)
                f.m_ucPlan = kAndOr;
            else
                f.m_ulLeft = 2;
            break;
        case 15:
            f.m_ucPlan = kEngineCall;
            f.m_ulAux = AI_fn_ucArgumentCells(AI_fn_ucCallClass(k, op));
            m_ucStructures = 0;
            break;
        case 16: {
            if (k & 0x40) {
                if (at + 8 > m_ulEnd)
                    return "a node that runs past the end of its record";
                ulOwn += 4;  // the kinds: they shape the node, no value
                for (u32 i = 0; i < 4; ++i)
                    if (p[4 + i] == 35) {
                        if (u64(at) + ulOwn + 4 <= m_ulEnd)
                            m_Values.Set((at + ulOwn) / 4);
                        ulOwn += 4;
                    }
            }
            if (!(k & 0x08) && (k & 0x10)) {
                if (u64(at) + ulOwn + 4 <= m_ulEnd)
                    m_Values.Set((at + ulOwn) / 4);
                ulOwn += 4;
            }
            // The object (with the model's word after it), the by-reference
            // operands, the arguments.
            f.m_ucPlan = kScriptCall;
            f.m_ucStep = k & 0x08 ? 0 : 2;
            f.m_ulLeft = (p[3] >> 4) + (k & 7u);
            f.m_ucArgumentsAfter = u8(k & 7u);
            break;
        }
        case 17:
            f.m_ulLeft = p[3] & 2 ? 1 : 0;
            break;
        case 20:
            f.m_ulLeft = k & 7u;
            f.m_bStopEnds = true;
            break;
        case 21:
            f.m_ulLeft = 2;
            break;
        case 22:
            ulOwn = p[2] & 1 ? 8 : 4;
            ulValueWords = ulOwn / 4 - 1;
            f.m_ulLeft = (p[2] & 2 ? 1 : 0) + 1;
            break;
        case 25:
            f.m_ulLeft = m_ulHeader == AI_C_ulFunctionHeader ? p[3] : 0;
            f.m_bStopEnds = true;
            if (f.m_ulLeft == 0)
                m_bStopped = true;  // a return always stops the run
            break;
        case 26:
        case 30:
            f.m_ulLeft = 3;
            break;
        case 27:
            f.m_ulLeft = k & 0xC0 ? 0 : 1;
            break;
        case 32:
            ulOwn = k & 0x40 ? 8 : 4;
            ulValueWords = ulOwn / 4 - 1;
            f.m_ulLeft = k & 0x40 ? 0 : 1;
            break;
        case 34:
            ulOwn = 4 + (op == 0x7FFF ? 4 : 0) + 12;
            ulValueWords = ulOwn / 4 - 1;
            break;
        default:
            break;
        }
        if (u64(at) + ulOwn > m_ulEnd)
            return "a node that runs past the end of its record";
        for (u32 i = 1; i <= ulValueWords; ++i)
            m_Values.Set(at / 4 + i);
        at += ulOwn;
        if (f.m_ucPlan == kOperands && f.m_ulLeft == 0)
            return nullptr;
        m_pFrames[ulDepth] = f;
        m_bOpened = true;
        return nullptr;
    }

    // The open node f, its last operand having ended at `at`: true when it
    // takes another operand (at `at`), false when it is done.
    bool Next(Frame& f, u32& at)
    {
        switch (f.m_ucPlan) {
        case kOperands:
            if (f.m_ulLeft == 0 || (f.m_bStopEnds && m_bStopped)) {
                if ((m_r[f.m_ulNode + 1] & 63) == 25)
                    m_bStopped = true;
                return false;
            }
            --f.m_ulLeft;
            return Operand(f, at);
        case kEngineCall:
            // A return among the arguments stops the run: no more are taken.
            if (f.m_ulTaken + m_ucStructures >= f.m_ulAux || m_bStopped)
                return false;
            ++f.m_ulTaken;
            return Operand(f, at);
        case kScriptCall:
            if (f.m_ucStep == 0) {
                f.m_ucStep = 1;
                return Operand(f, at);
            }
            if (f.m_ucStep == 1) {
                // The model's word after the object.
                f.m_ucStep = 2;
                if (at + 4 > m_ulEnd) {
                    m_szWhy = "a node that runs past the end of its record";
                    return false;
                }
                m_Values.Set(at / 4);
                at += 4;
            }
            if (f.m_ucStep == 2 && f.m_ulLeft == f.m_ucArgumentsAfter) {
                // The by-reference operands are done: the call counts the
                // arguments' structures afresh.
                f.m_ucStep = 3;
                m_ucStructures = 0;
            }
            if (f.m_ulLeft == 0 || (f.m_ucStep == 3 && m_bStopped))
                return false;
            --f.m_ulLeft;
            return Operand(f, at);
        case kAndOr:
            ++f.m_ucStep;
            if (f.m_ucStep == 1)
                return Operand(f, at);
            if (f.m_ucStep == 2) {
                // After the left operand, the plain jump over the right one.
                if (at + 4 > m_ulEnd || (m_r[at + 1] & 63) != 24) {
                    m_szWhy = at + 4 > m_ulEnd ? "a node that runs past the end of its record"
                                               : "a logical and or or without its jump";
                    return false;
                }
                f.m_ulAux = u32(s64(at) + 4 * s64(s16(Operand(at))));
                m_Nodes.Set(at / 4);
                at += 4;
                return Operand(f, at);
            }
            if (f.m_ulAux != at)
                m_szWhy = "a logical and or or whose jump does not land after it";
            return false;
        default:
            return false;
        }
    }

    // The next operand of f starts at `at`: there must be one.
    bool Operand(const Frame&, u32 at)
    {
        if (at + 4 > m_ulEnd) {
            m_szWhy = "a node that runs past the end of its record";
            return false;
        }
        return true;
    }

    // Every jump lands on a statement; every case entry is label, jump, code.
    const char* Jumps()
    {
        for (u32 w = m_ulHeader / 4; w < m_ulEnd / 4; ++w) {
            if (!m_Statements.Get(w))
                continue;
            const u8* p = m_r + 4 * w;
            const u8 t = p[1] & 63;
            if (IsJump(t)) {
                const s64 llAt = s64(4 * w) + 4 * s64(s16(Operand(4 * w)));
                if (llAt < s64(m_ulHeader) || llAt + 4 > s64(m_ulEnd) || !m_Statements.Get(u32(llAt / 4)))
                    return "a jump that does not land on a statement of its record";
            } else if (t == 29) {
                const u32 ulJump = 4 * w + 4;
                if (ulJump + 8 > m_ulEnd || !m_Statements.Get(ulJump / 4) || (m_r[ulJump + 1] & 63) != 24 ||
                    !m_Statements.Get(ulJump / 4 + 1))
                    return "a case entry without its jump and the code after it";
            }
        }
        return nullptr;
    }

public:
    u32 m_ulLocals = 0;

private:
    const u8* m_r;
    u32 m_ulHeader;
    u32 m_ulEnd;
    Bits m_Nodes, m_Statements, m_Values;
    Frame* m_pFrames;
    bool m_bOpened = false;
    const char* m_szWhy = nullptr;
    u8 m_ucStructures = 0;  // the interpreter's count of structure arguments
    bool m_bStopped = false;  // a return ran in this statement: loops that heed the stop end
};

}  // namespace

u32 AI_fn_ulCodeEnd(const u8* pRecord, u32 ulHeader)
{
    const u32 ulList = 4u * Trov::ReadU16Le(pRecord + 2);
    return ulList > ulHeader ? ulList : ulHeader;
}

const char* AI_fn_szCheckCode(AI_st_CodeRecord* pstRecord, u32 ulHeader)
{
    auto Refuse = [&](const char* szWhy) {
        pstRecord->m_ucChecked = 2;
        pstRecord->m_szRefused = szWhy;
        return szWhy;
    };
    ENG_fn_vAlignedFree16(pstRecord->m_pulStatements);
    pstRecord->m_pulStatements = nullptr;
    pstRecord->m_ulStatementWords = 0;
    const u8* r = pstRecord->m_pBytes;
    if (!r || pstRecord->m_ulSize < ulHeader)
        return Refuse("shorter than its header");
    const u32 ulEnd = AI_fn_ulCodeEnd(r, ulHeader);
    if (ulEnd > pstRecord->m_ulSize)
        return Refuse("code that runs past the end of its record");
    const u32 ulWords = ulEnd / 4;
    const u32 ulMapBytes = ((ulWords + 31) / 32) * 4 + 4;
    u8* pScratch =
        static_cast<u8*>(ENG_fn_pAlignedAlloc16(2 * ulMapBytes + (ulWords + 1) * u32(sizeof(Frame))));
    auto* pulStatements = static_cast<u32*>(ENG_fn_pAlignedAlloc16(ulMapBytes));
    if (!pScratch || !pulStatements) {
        ENG_fn_vAlignedFree16(pScratch);
        ENG_fn_vAlignedFree16(pulStatements);
        return Refuse("no room to check its code");
    }
    std::memset(pScratch, 0, 2 * ulMapBytes);
    std::memset(pulStatements, 0, ulMapBytes);
    Bits nodes{reinterpret_cast<u32*>(pScratch)};
    Bits values{reinterpret_cast<u32*>(pScratch + ulMapBytes)};
    Bits statements{pulStatements};
    Checker check(r, ulHeader, ulEnd, nodes, statements, values, reinterpret_cast<Frame*>(pScratch + 2 * ulMapBytes));
    check.m_ulLocals = Trov::ReadU16Le(r);
    const char* szWhy = check.Run();
    // The state's exit entry is a statement; references land on values only.
    if (!szWhy && ulHeader == AI_C_ulStateHeader) {
        const u32 ulExit = Trov::ReadU32Le(r + 4);
        if (ulExit != 0 && (u64(ulExit) * 4 >= ulEnd || !statements.Get(ulExit)))
            szWhy = "an exit entry that is not a statement of its record";
    }
    for (u32 i = 0; !szWhy && i < pstRecord->m_uwReferenceCount; ++i) {
        const u32 w = pstRecord->m_puwPositions[i];
        if (w < ulWords && !values.Get(w))
            szWhy = "a reference written into a node's own word";
    }
    ENG_fn_vAlignedFree16(pScratch);
    if (szWhy) {
        ENG_fn_vAlignedFree16(pulStatements);
        return Refuse(szWhy);
    }
    pstRecord->m_pulStatements = pulStatements;
    pstRecord->m_ulStatementWords = ulWords;
    pstRecord->m_ucChecked = 1;
    pstRecord->m_szRefused = nullptr;
    return nullptr;
}

const char* AI_fn_szProvenCode(AI_st_CodeRecord* pstRecord, u32 ulHeader)
{
    if (pstRecord->m_ucChecked == 1)
        return nullptr;
    if (pstRecord->m_ucChecked == 2)
        return pstRecord->m_szRefused;
    return AI_fn_szCheckCode(pstRecord, ulHeader);
}
