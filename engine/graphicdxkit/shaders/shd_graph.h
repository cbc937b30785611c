#pragma once
// The material shader graph: nodes of 197 types joined output to input, the
// table that knows every type by number and by sid, the factory, the node
// parameters in their binary and text forms, the text pool the HLSL
// generator writes into, and the graph material (resource type 19716) that
// holds up to four graphs of one surface, one per level of detail.
//
// Nodes are built, connected and walked by one thread at a time: while a
// graph material loads, and during generation inside the compile lock. The
// per-type naming counters and the text pool are plain globals.
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct SHD_st_GenContext;
struct SHD_st_GraphMaterial;
struct SHD_st_NodeDescriptor;
struct SHD_st_ParamTextFile;
class SHD_cl_Node;

constexpr u16 SHD_C_uwTypeGraphMaterial = 19716;
constexpr u32 SHD_C_ulNodeTypeCount = 197;
constexpr u32 SHD_C_ulMaxOutputs = 4;
constexpr u32 SHD_C_ulOutputNameSize = 96;
constexpr u32 SHD_C_ulSubGraphCount = 4;

// What a value is: the width of an output or the width an input requires.
enum SHD_eValueType : u32 {
    SHD_eValueType_None = 0,
    SHD_eValueType_Float2 = 1,
    SHD_eValueType_Float3 = 2,
    SHD_eValueType_Float4 = 3,
    SHD_eValueType_Float1 = 4,
    // Required by nothing that a selection can give: such an input never connects.
    SHD_eValueType_Never = 5,
};

// The family a value belongs to. Connections do not test it.
enum SHD_eAttribute : u32 {
    SHD_eAttribute_Pixel = 0,
    SHD_eAttribute_PixelUV = 1,
    SHD_eAttribute_LightCurve = 2,
    SHD_eAttribute_Deformation = 3,
    SHD_eAttribute_VertexUV = 4,
    SHD_eAttribute_VertexColour = 5,
};

// Which components of the source output an input reads. The one-component
// selectors are repeated across the width the input needs.
enum SHD_eSelector : u32 {
    SHD_eSelector_XYZW = 0,
    SHD_eSelector_XYZ = 1,
    SHD_eSelector_XY = 2,
    SHD_eSelector_ZW = 3,
    SHD_eSelector_X = 4,
    SHD_eSelector_Y = 5,
    SHD_eSelector_Z = 6,
    SHD_eSelector_W = 7,
};

// Types the engine names by number.
constexpr u32 SHD_C_ulTypeUnknown = 0;
constexpr u32 SHD_C_ulTypeOutput = 1;
constexpr u32 SHD_C_ulTypeMainOutput = 50;
constexpr u32 SHD_C_ulTypeProjectiveTex = 94;
constexpr u32 SHD_C_ulTypePreNZCondition = 185;
// The main output's inputs that loading reads.
constexpr u32 SHD_C_ulMainInputDeformation = 15;
constexpr u32 SHD_C_ulMainInputPixelCondition = 21;

struct SHD_st_NodeInput {
    SHD_cl_Node* m_poSource;  // null when unconnected
    u32 m_ulSourceOutput;     // 0 to 3
    SHD_eSelector m_eSelector;
    SHD_eValueType m_eRequiredType;
    SHD_eAttribute m_eRequiredAttribute;  // what the input is meant for; not checked
};

// One graph of a graph material. The nodes belong to it.
struct SHD_st_SubGraph {
    SHD_st_GraphMaterial* m_pstOwner;
    SHD_cl_Node* m_poMainNode;  // the eSID_MainOutput node
    u8 m_bCompileFailed;
    u32 m_ulFlags;  // SHD_C_ulGraph*; the low 8 bits come from the stream
    u32 m_ulId;
    SHD_cl_Node** m_ppoNodes;
    u32 m_ulNodeCount;
    // RGB x intensity and the fourth value: emissive, diffuse, specular, then
    // the three vertex material colours.
    f32 m_aafColours[6][4];
};

// Sub-graph flags.
constexpr u32 SHD_C_ulGraphInputsHaveOutput = 0xFF;  // input records carry a source output index
constexpr u32 SHD_C_ulGraphMirror = 0x100;
constexpr u32 SHD_C_ulGraphDiffuseColour = 0x400;
constexpr u32 SHD_C_ulGraphEmissiveColour = 0x800;
constexpr u32 SHD_C_ulGraphSpecularColour = 0x1000;
constexpr u32 SHD_C_ulGraphRandomWave = 0x2000;
constexpr u32 SHD_C_ulGraphAverageColour = 0x4000;
constexpr u32 SHD_C_ulGraphDepth = 0x8000;
// Kept from the stream; a visual with colour streams picks its stream's key
// bit by them.
constexpr u32 SHD_C_ulGraph10000 = 0x10000;
constexpr u32 SHD_C_ulGraph20000 = 0x20000;
constexpr u32 SHD_C_ulGraph40000 = 0x40000;

// ---- nodes

// The shared record of every node class. The virtual operations keep the
// order of the class table the generator and the loader rely on.
class SHD_cl_Node {
public:
    SHD_cl_Node() = default;
    SHD_cl_Node(const SHD_cl_Node&) = delete;
    SHD_cl_Node& operator=(const SHD_cl_Node&) = delete;

    // The owner frees the memory with the 16-byte-aligned free.
    virtual ~SHD_cl_Node() = default;
    virtual void vInit(SHD_st_SubGraph* pstGraph);
    virtual void vRelease();
    virtual void vReserved() {}
    // Parameters (none in the base class): text lines, and the binary
    // record at *pulCursor in a block of ulSize bytes.
    virtual void vWriteParamsText(SHD_st_ParamTextFile* pstFile);
    virtual void vReadParamsText(SHD_st_ParamTextFile* pstFile);
    virtual bool bWriteParams(u8* pData, u32 ulSize, u32* pulCursor);
    virtual bool bReadParams(const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion);
    virtual void vFreeInputs();
    // Destroys every source reached, so only for trees in which no node
    // feeds two inputs.
    virtual void vDestroyInputTree();
    virtual u32 ulGetInputCount() const;
    virtual SHD_eValueType eGetInputType(u32 ulInput) const;
    virtual void vSetInputType(u32 ulInput, SHD_eValueType eType);
    virtual SHD_eAttribute eGetInputAttribute(u32 ulInput) const;
    virtual void vSetInputAttribute(u32 ulInput, SHD_eAttribute eAttribute);
    virtual SHD_eAttribute eGetOutputAttribute(u32 ulOutput) const;
    virtual void vSetOutputAttribute(SHD_eAttribute eAttribute, u32 ulOutput);
    virtual SHD_eValueType eGetOutputType(u32 ulOutput, u32 ulFlag) const;
    virtual void vSetOutputType(SHD_eValueType eType, u32 ulOutput);
    virtual void vSetInputCount(u32 ulCount);
    virtual bool bConnect(u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector, u32 ulSourceOutput);
    // Generator walks.
    virtual void vPropagateUse(SHD_st_GenContext* pstContext, u32 ulMask);
    virtual void vResetPass();
    virtual void vClearVisited();
    virtual void vSetVisited();
    virtual bool bPreEmit(SHD_st_GenContext* pstContext);
    virtual bool bEmitTree(SHD_st_GenContext* pstContext, bool bSkipConditional);
    virtual SHD_cl_Node* poFindUVSource(u32 ulChannel);
    virtual SHD_cl_Node* poFindPixelUVSource(u32 ulChannel);
    // Appends the node's HLSL; the base class has none and fails.
    virtual bool bEmit(SHD_st_GenContext* pstContext);
    virtual bool bEmitSplit(SHD_st_GenContext* pstContext);
    virtual s32 lGetSampler() const;
    virtual s32 lGetUVChannel() const;
    virtual const SHD_st_NodeDescriptor* pstGetDescriptor() const = 0;
    virtual bool bIsOutputNode() const;
    virtual void vNameOutputs() = 0;
    virtual u32 ulGetSize() const = 0;

    u32 m_ulInputCount = 0;
    u32 m_ulOutputCount = 1;  // 2 for two-output classes; nothing reads the count
    SHD_st_NodeInput* m_pstInputs = nullptr;
    SHD_eValueType m_aeOutputTypes[SHD_C_ulMaxOutputs] = {};
    SHD_eAttribute m_aeOutputAttributes[SHD_C_ulMaxOutputs] = {};
    char m_aszOutputNames[SHD_C_ulMaxOutputs][SHD_C_ulOutputNameSize] = {};
    u8 m_bVisited = 1;
    u8 m_bSplitStages = 0;  // input 1's subtree runs in stage 2 only
    u8 m_ucStageMask = 0;
};

void SHD_fn_vInitNodeBase(SHD_cl_Node* poNode, SHD_st_SubGraph* pstGraph);
void SHD_fn_vSetInputCount(SHD_cl_Node* poNode, u32 ulCount);
// True when connected, or when the source is null (input i unchanged).
bool SHD_fn_bConnectInput(SHD_cl_Node* poNode, u32 ulInput, SHD_cl_Node* poSource, SHD_eSelector eSelector,
                          u32 ulSourceOutput);
// What a selector reads from an output of a type; none when it does not fit.
SHD_eValueType SHD_fn_eSelectionType(SHD_eValueType eType, SHD_eSelector eSelector);
bool SHD_fn_bTypesCompatible(SHD_eValueType eRequired, SHD_eValueType eType, SHD_eSelector eSelector);
void SHD_fn_vAddStageMask(SHD_cl_Node* poNode, u8 ucMask);
void SHD_fn_vClearStageMask(SHD_cl_Node* poNode);
// Guards the node's input 0 by the output node's pixel condition (input 21)
// through a new eSID_PreNZCondition node, when that input is connected.
void SHD_fn_vInsertPreNZCondition(SHD_cl_Node* poNode, SHD_cl_Node* poOutputNode);
// Emits the sources, then the node, once per walk.
bool SHD_fn_bEmitInputsThenSelf(SHD_cl_Node* poNode, SHD_st_GenContext* pstContext, bool bSkipConditional);

// ---- types and the factory

struct SHD_st_NodeDescriptor {
    u32 m_ulId;
    const char* m_szSid;
    const char* m_szDescriptionEn;
    const char* m_szDescriptionFr;
    const char* m_szNameEn;
    const char* m_szNameFr;
    u32 m_ulEditorInputCount;
    u32 m_aulEditorInputKinds[24];
    u32 m_ulInternal;
    u32 m_ulGroup;
};
extern const SHD_st_NodeDescriptor SHD_C_astNodeDescriptors[SHD_C_ulNodeTypeCount];

// The type of a sid (exact, case-sensitive), or -1.
s32 SHD_fn_lFindNodeType(const char* szSid);
// A new node of a type, appended to the graph when one is given; null for a
// type above 196 or when memory is out.
SHD_cl_Node* SHD_fn_pstCreateNode(u32 ulType, SHD_st_SubGraph* pstGraph);
// Releases, destroys and frees a node (not its sources).
void SHD_fn_vDestroyNode(SHD_cl_Node* poNode);
// The node's type number.
u32 SHD_fn_ulNodeType(const SHD_cl_Node* poNode);

// ---- parameters

constexpr u32 SHD_C_ulParamLineSize = 16384;
constexpr u32 SHD_C_ulParamTextSize = 128;

// The editor's parameter text: lines "name=value" in sections that start with
// a line "[...]" and end with "[End]". It reads and writes a text in memory.
struct SHD_st_ParamTextFile {
    SHD_st_ParamTextFile() = default;
    SHD_st_ParamTextFile(const SHD_st_ParamTextFile&) = delete;
    SHD_st_ParamTextFile& operator=(const SHD_st_ParamTextFile&) = delete;
    ~SHD_st_ParamTextFile();

    // The character stream.
    bool bReadChar(char* pcOut);  // false at the end (which it then reports)
    bool bAtEnd() const { return m_bAtEnd; }
    void vSeek(u32 ulPosition);
    void vWrite(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    // Replaces the text (the stream starts over).
    bool bSetText(const char* szText, u32 ulLength);
    const char* szText() const { return m_pszText ? m_pszText : ""; }
    u32 ulLength() const { return m_ulLength; }

    char m_szPrefix[64] = {};  // written before every name
    u32 m_ulSectionPosition = 0;

private:
    bool bReserve(u32 ulLength);
    char* m_pszText = nullptr;
    u32 m_ulLength = 0;
    u32 m_ulCapacity = 0;
    u32 m_ulPosition = 0;
    bool m_bAtEnd = false;
};

// Reads the next non-empty line: blanks and tabs dropped, a comment after
// "#" cut, the name before the first "=" and the value after it. Lines are
// kept to SHD_C_ulParamLineSize - 1 characters (the rest is dropped).
bool SHD_fn_bReadNodeParamText(SHD_st_ParamTextFile* pstFile, char* szLine, char* szValue);
// Finds a name in the current section (nested sections are skipped); the
// value into szValue (SHD_C_ulParamLineSize characters).
bool SHD_fn_bFindNodeParam(SHD_st_ParamTextFile* pstFile, const char* szName, char* szValue);
// Typed getters: the destination is set only when the name is found and its
// value converts.
bool SHD_fn_bGetParamFloat(const char* szName, SHD_st_ParamTextFile* pstFile, f32* pfOut);
bool SHD_fn_bGetParamUInt(const char* szName, SHD_st_ParamTextFile* pstFile, u32* pulOut);
bool SHD_fn_bGetParamULong(const char* szName, SHD_st_ParamTextFile* pstFile, u32* pulOut);
bool SHD_fn_bGetParamInt(const char* szName, SHD_st_ParamTextFile* pstFile, s32* plOut);
// Copies at most SHD_C_ulParamTextSize - 1 characters and the zero.
bool SHD_fn_bGetParamText(const char* szName, SHD_st_ParamTextFile* pstFile, char* szOut);

// The parameter values of a node whose class keeps them (null otherwise), by
// their index in the class's parameter list.
bool SHD_fn_bGetNodeParamFloat(const SHD_cl_Node* poNode, u32 ulIndex, f32* pfOut);
bool SHD_fn_bGetNodeParamUInt(const SHD_cl_Node* poNode, u32 ulIndex, u32* pulOut);
bool SHD_fn_bSetNodeParamFloat(SHD_cl_Node* poNode, u32 ulIndex, f32 fValue);
bool SHD_fn_bSetNodeParamUInt(SHD_cl_Node* poNode, u32 ulIndex, u32 ulValue);
// A text parameter; null when the node has none at that index.
const char* SHD_fn_szGetNodeParamText(const SHD_cl_Node* poNode, u32 ulIndex);

// ---- text pool

constexpr u32 SHD_C_ulTextChunkSize = 0x20000;
constexpr u32 SHD_C_ulTextPoolStep = 5;

struct SHD_st_TextPool {
    char** m_ppszChunks;
    u32 m_ulNext;
    u32 m_ulCount;
};
// The pool of the generation run in progress (null between runs), the mute
// byte, and the overflow flag an append raises when its text would outgrow
// its 128 KB stream or chunk.
extern SHD_st_TextPool* SHD_g_pstTextPool;
extern u8 SHD_g_bMuteText;
extern u8 SHD_g_bTextOverflow;

void SHD_fn_vCreateTextPool();
void SHD_fn_vFreeTextPool();
// The next scratch chunk (128 KB); the pool grows by five when all are out.
// Null when memory is out (the overflow flag is then raised).
char* SHD_fn_pszNextTextChunk(SHD_st_TextPool* pstPool);
// Hands the pool's chunks out again from the first (their texts are dropped).
void SHD_fn_vRewindTextPool(SHD_st_TextPool* pstPool);
// Appends to the zero-terminated text of a 128 KB stream or chunk, unless
// the mute byte is set. What does not fit is cut and raises the flag.
void SHD_fn_vPrintf(char* szDestination, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// Replaces the text of a 128 KB stream; a cut raises the flag.
void SHD_fn_vSprintf(char* szDestination, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

// ---- HLSL generation

// The size of each destination of the generator: both texts are assembled
// into it (a text that would not fit fails the run).
constexpr u32 SHD_C_ulGraphTextSize = 0x100000;
// The light mode of the graph compile in progress (1: no fog is written).
extern u32 SHD_g_ulGraphLightMode;

struct REN_st_DrawContext;
// Writes the vertex and pixel HLSL of one graph pass into the destinations
// (SHD_C_ulGraphTextSize bytes each), for the pixel-shader level of the
// driver. The element list is a count followed by vertex element codes.
// False when an emit fails or a text outgrows its stream; an interpolator
// overflow still writes both texts, ended by an error line that makes
// them fail to compile.
bool SHD_fn_lGenerateGraphHLSL(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass, SHD_cl_Node* poOutput,
                               const u32* pulElements, char* szVertex, char* szPixel, SHD_cl_Node* poCurve1,
                               SHD_cl_Node* poCurve2, SHD_cl_Node* poZOffset, const u32* pulPassFlags);

// ---- pass variants

// The pass kinds: 0 point and spot lights, 1 the sun with its full shadow,
// 2 a directional light, 3 a spot light (each with its shadow), 4 and 5 the
// shadow-map depth, 6 ambient and self-illumination, 7 the sun with one
// shadow map, 8 the sun without shadow plus point lights.
constexpr u32 SHD_C_ulPassKinds = 9;
constexpr u32 SHD_C_ulTextSlotSize = 0x20000;

// The texts of every pass kind of one sub-graph (slot k: kind k), and the
// destinations the generator writes into before a text goes to its slot.
struct alignas(16) SHD_st_TextArea {
    u32 m_aulReserved[3];  // cleared with the area; no text is kept there
    char m_aaszVertex[SHD_C_ulPassKinds][SHD_C_ulTextSlotSize];
    char m_aaszPixel[SHD_C_ulPassKinds][SHD_C_ulTextSlotSize];
    SHD_cl_Node* m_poZOffset;  // the depth-offset node of the variant being generated
    char m_szScratchVertex[SHD_C_ulGraphTextSize];
    char m_szScratchPixel[SHD_C_ulGraphTextSize];
};

// Clears the leading words, the depth-offset node and every slot's text.
void SHD_fn_vInitTextArea(SHD_st_TextArea* pstArea);
// Wraps the sub-graph in the lighting of each pass kind and generates all
// nine into their slots; the material's definition node has its own inputs
// again afterwards. False at the first kind that does not generate (the
// later slots are then empty). The pass-flags words may be null.
bool SHD_fn_bGenerateGraphVariants(SHD_st_SubGraph* pstGraph, SHD_st_TextArea* pstArea, const u32* pulElements,
                                   const REN_st_DrawContext* pstPass, const u32* pulPassFlags);

// ---- compiling a graph pass

struct SHC_st_CacheKey;
// The pass kind of a draw (the text slot it compiles from): shadow-map
// depth 4 or 5, sun 7 or 1, directional 2 or spot 3 light, sun without
// shadow 8, lit 0, else ambient 6.
u32 SHD_fn_ulGraphPassKind(const REN_st_DrawContext* pstPass);
// The cache key of a pass of a sub-graph (category graph, kind 0): the
// material's resource key (the none key when it is no loaded resource), the
// pass's seed words 2 and 3, the pass-flags word, the sub-graph's id and
// level, the light mode, the pass kind and the world group. The entry index
// -1 looks the material up. False for a sub-graph outside its material.
bool SHC_fn_bMakeGraphKey(SHC_st_CacheKey* pstKey, const SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
                          const u32* pulPassFlags, s32 lEntryIndex, u32* pulKind);
// Whether a graph shader missing from the cache is compiled at run time (the
// engine options set it; off).
extern u8 SHD_g_bCompileShadersIfMissing;
// Binds the pass's shaders: cached, else the fixed shaders when run-time
// compilation is off (true), else generated and compiled, else the error
// graph's (under the fallback category). False when no pair could be had;
// the sub-graph is then marked and never compiled again.
bool SHC_fn_bCompileGraphShaders(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
                                 const u32* pulPassFlags, s32 lEntryIndex);
// The same under the compile lock, which it only tries: false at once when
// another thread holds it (nothing happens; a later draw tries again) or
// when the sub-graph is marked.
bool SHD_fn_bTryCompileGraphPass(SHD_st_SubGraph* pstGraph, const REN_st_DrawContext* pstPass,
                                 const u32* pulPassFlags);
// The UV channel the deformation node reads when it is a second-channel
// sine fed by a UV source, else 0.
s32 SHD_fn_lGetDeformUVChannel(const SHD_st_SubGraph* pstGraph);
// The nine parameters of the deformation node as three rows, w 0 (zeros
// without a deformation node).
void SHD_fn_vGetDeformParams(f32 (*pafOut)[4], const SHD_st_SubGraph* pstGraph);

// ---- graph materials

// Version-word bits the loader keeps beside the format version (low byte).
constexpr u32 SHD_C_ulVersionMask = 0xFF;
// The newest stored formats this reader knows: of the graph material (the
// version word's low byte, which node parameters read too) and of a
// sub-graph stream.
constexpr u32 SHD_C_ulNewestGraphMaterialVersion = 8;
constexpr u32 SHD_C_ulNewestSubGraphVersion = 258;
constexpr u32 SHD_C_ulVersionDeformation = 0x1000;
constexpr u32 SHD_C_ulVersionSinus = 0x2000;
constexpr u32 SHD_C_ulVersionSinusUV = 0x4000;
constexpr u32 SHD_C_ulVersionEasyMorph = 0x8000;
constexpr u32 SHD_C_ulVersionPointCollision = 0x10000;
constexpr u32 SHD_C_ulVersionTreeCollision = 0x20000;
constexpr u32 SHD_C_ulVersionConeCollision = 0x40000;
constexpr u32 SHD_C_ulVersionManyNodes = 0x80000;

struct SHD_st_GraphMaterial {
    u16 m_uwRefCount;
    BIG_Key m_ulKey;
    u32 m_ulVersion;
    SHD_st_SubGraph m_astSubGraphs[SHD_C_ulSubGraphCount];
    f32 m_afStartDistances[SHD_C_ulSubGraphCount];
    s32 m_lRandomWaveTarget;  // -1 none, 0 diffuse, 1 specular, 2 emissive
};

// Load callback of type 19716; null for an entry without data or a damaged one.
void* SHD_fn_pstLoadGraphMaterial(s32 lIndex, void* pData, u32, u32);
// A new material with the defaults (count 0, distances 0, 10, 30, 60, no
// colour target); null when memory is out.
SHD_st_GraphMaterial* SHD_fn_pstInitGraphMaterial();
// Reads the body of an entry and derives the load-time values; false when
// the body is damaged (the material then holds no node).
bool SHD_fn_bLoadGraphMaterial(SHD_st_GraphMaterial* pstMaterial, const u8* pData, u32 ulSize, BIG_Key ulKey);
bool SHD_fn_bReadGraphMaterial(SHD_st_GraphMaterial* pstMaterial, const u8* pData, u32 ulSize, u32* pulCursor);
bool SHD_fn_bReadSubGraph(SHD_st_SubGraph* pstGraph, const u8* pData, u32 ulSize, u32* pulCursor, u32 ulVersion,
                          bool bFirst);
// Material colours, random-wave target and the colour flags of a sub-graph.
void SHD_fn_vDeriveSubGraphColours(SHD_st_SubGraph* pstGraph);
// Frees the nodes and the array of a sub-graph.
void SHD_fn_vFreeSubGraph(SHD_st_SubGraph* pstGraph);
// Drops one reference; at 0 frees the material. The remaining count.
s32 SHD_fn_vReleaseGraphMaterial(SHD_st_GraphMaterial* pstMaterial);
// One more holder; false when its count is full, the holder then going
// without it.
bool SHD_fn_bHoldGraphMaterial(SHD_st_GraphMaterial* pstMaterial);
// Whether a sub-graph holds a depth or volume node.
bool SHD_fn_bGraphNeedsDepth(const SHD_st_GraphMaterial* pstMaterial);
// The level 0 to 3 to draw the visual with, and the transition factor
// (left unchanged below the first start distance).
s32 SHD_fn_lSelectGraphLod(const SHD_st_GraphMaterial* pstMaterial, const GAO_st_Visual* pstVisual, f32* pfFactor);
// The same from a distance already scaled.
s32 SHD_fn_lSelectGraphLodAt(const SHD_st_GraphMaterial* pstMaterial, f32 fDistance, f32* pfFactor);
// The level-of-detail distance factors of scenery and of characters (the
// engine options set them; 1).
extern f32 SHD_g_fEnvShaderLodFactor;
extern f32 SHD_g_fCharacterShaderLodFactor;

// The renderer's built-in graphs, each built from fixed node types into an
// empty graph material: the default graph (entries 1 and 11 of the
// renderer's table) and the eleven others by their entry. The number of
// nodes built.
s32 SHD_fn_lBuildDefaultGraph(SHD_st_GraphMaterial* pstMaterial);
s32 SHD_fn_lBuildBuiltinGraph(SHD_st_GraphMaterial* pstMaterial, u32 ulEntry);
