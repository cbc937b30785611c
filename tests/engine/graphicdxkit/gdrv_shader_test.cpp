// Buffer locks with the engine's flags, shader objects from compiled
// microcode, the compile operations and their error codes, the include
// handler with its built-in sources, and the driver's declaration array and
// depth surfaces.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_hlsl.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "tools/lib/big_writer.h"
#include "trov/filesystem/trov_disk_device.h"
#include "trov/filesystem/trov_filesystem.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Passed as the profile argument of the compile calls: this value goes with VertexShader_Main, the
// next one with PixelShader_Main.
constexpr u32 kVs30 = 5;
constexpr u32 kPs30 = 13;

// A vertex buffer that only records how it was locked.
class RecordingBuffer final : public IDirect3DVertexBuffer9 {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The reference calls return a fixed 1 and never delete, because each instance lives on the
    // test's stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    // Offset and size are ignored and the start of m_aucBytes is handed out, so the caller can
    // compare its pointer with that array. Just 16 bytes lie behind it.
    HRESULT Lock(UINT, UINT, void** ppData, DWORD ulFlags) override
    {
        m_ulFlags = ulFlags;
        *ppData = m_aucBytes;
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return E_FAIL; }
    DWORD m_ulFlags = 0;
    u8 m_aucBytes[16] = {};
};

TEST(GDRV_BufferLock, EngineFlagsBecomeLockFlags)
{
    struct Case {
        u8 m_ucBufferFlags;
        u32 m_ulFlags;
        DWORD m_ulExpected;
    };
    // D3DLOCK_NOSYSLOCK is expected in every row and 0x1 adds READONLY for either kind of buffer.
    // 0x2 (NOOVERWRITE) and 0x4 (DISCARD) count only when the buffer has the dynamic bit: 0x7 on a
    // dynamic buffer gives all four flags, while 0x4 on a static one leaves NOSYSLOCK alone.
    const Case aCases[] = {
        {0, 0, D3DLOCK_NOSYSLOCK},
        {0, 0x1, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
        {0, 0x4, D3DLOCK_NOSYSLOCK},  // a static buffer is never discarded
        {0, 0x2, D3DLOCK_NOSYSLOCK},
        {GDRV_C_ucBufferDynamic, 0x4, D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD},
        {GDRV_C_ucBufferDynamic, 0x2, D3DLOCK_NOSYSLOCK | D3DLOCK_NOOVERWRITE},
        {GDRV_C_ucBufferDynamic, 0x7, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE},
    };
    for (const Case& c : aCases) {
        // A new recorder for each row starts with m_ulFlags at 0, so flags from an earlier row
        // cannot satisfy a later check.
        RecordingBuffer oBuffer;
        GDRV_st_Buffer stBuffer{};
        stBuffer.m_ucFlags = c.m_ucBufferFlags;
        stBuffer.m_pBuffer = &oBuffer;
        void* p = nullptr;
        EXPECT_TRUE(GDRV_fn_bLockBuffer(&stBuffer, &p, 0, 16, c.m_ulFlags));
        EXPECT_EQ(p, oBuffer.m_aucBytes);
        // The cast makes the one-byte flags print as a number; streamed as they are they would
        // print as a character.
        EXPECT_EQ(oBuffer.m_ulFlags, c.m_ulExpected) << int(c.m_ucBufferFlags) << " " << c.m_ulFlags;
    }
    GDRV_st_Buffer stEmpty{};
    // Starts non-null, so the last check proves that a lock on an object without a device buffer
    // clears the caller's pointer as well as returning false.
    void* p = &stEmpty;
    EXPECT_FALSE(GDRV_fn_bLockBuffer(&stEmpty, &p, 0, 16, 0));
    EXPECT_EQ(p, nullptr);
}

using GDRV_Buffers = GDRV_Test;

TEST_F(GDRV_Buffers, StaticAndDynamicBuffersLockOnTheDevice)
{
    ASSERT_TRUE(Create());
    // The usage given to the device and the flag given to the buffer object have to agree: here
    // neither is dynamic, in the next call both are.
    GDRV_st_Buffer* pstStatic =
        GDRV_fn_pstNewVertexBufferObject(Driver()->hCreateVertexBuffer(GDRV_C_ulVertexWriteOnly, 256), 256, 0);
    GDRV_st_Buffer* pstDynamic = GDRV_fn_pstNewVertexBufferObject(
        Driver()->hCreateVertexBuffer(GDRV_C_ulVertexDynamic | GDRV_C_ulVertexWriteOnly, 256), 256,
        GDRV_C_ucBufferDynamic);
    ASSERT_NE(pstStatic, nullptr);
    ASSERT_NE(pstDynamic, nullptr);
    for (GDRV_st_Buffer* pst : {pstStatic, pstDynamic}) {
        void* p = nullptr;
        // The same discard request goes to both buffers; bytes 16 to 47 lie well inside the 256.
        EXPECT_TRUE(GDRV_fn_bLockBuffer(pst, &p, 16, 32, GDRV_C_ulLockDiscard));
        EXPECT_NE(p, nullptr);
        static_cast<IDirect3DVertexBuffer9*>(pst->m_pBuffer)->Unlock();
    }
    // Direct3D 9 accepts D3DLOCK_DISCARD only on dynamic buffers, so a count of zero shows the
    // request was dropped for the static one. A non-null pointer alone would not show that.
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls, 0u);
    GDRV_fn_vReleaseBuffer(pstStatic);
    GDRV_fn_vReleaseBuffer(pstDynamic);
}

using GDRV_Shaders = GDRV_Test;

constexpr char kVertexText[] = "float4 VertexShader_Main(float4 p : POSITION) : POSITION { return p; }\n";
constexpr char kPixelText[] = "float4 PixelShader_Main() : COLOR { return float4(1, 0, 0, 1); }\n";

TEST_F(GDRV_Shaders, CompiledMicrocodeMakesShaderObjects)
{
    ASSERT_TRUE(Create());
    // Both baselines are taken after Create, so the device's own objects are already in the count
    // and the comparison at the end sees what this test leaves behind.
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
    s32 lError = 12345;
    // The length leaves out the terminating zero that sizeof counts.
    ID3DXBuffer* pCompiled = GDRV_fn_lCompileShader(kVertexText, sizeof kVertexText - 1, nullptr,
                                                    "VertexShader_Main", kVs30, &lError, nullptr);
    ASSERT_NE(pCompiled, nullptr);
    EXPECT_EQ(lError, 12345) << "success writes no code";
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled + 1);
    // Points into pCompiled's memory, so the buffer must stay alive until the size check below has
    // used it.
    const DWORD* pulCode = static_cast<const DWORD*>(pCompiled->GetBufferPointer());
    GDRV_st_Shader* pst = GDRV_fn_pstCreateVertexShader(pulCode);
    ASSERT_NE(pst, nullptr);
    // A new shader starts at zero references, not one. Releasing it in that state frees it too,
    // which the later cases rely on when they release straight after creation.
    EXPECT_EQ(pst->m_uwRefCount, 0);
    UINT ulSize = 0;
    // With a null destination GetFunction reports just the size of the code.
    ASSERT_EQ(static_cast<IDirect3DVertexShader9*>(pst->m_pShader)->GetFunction(nullptr, &ulSize), D3D_OK);
    EXPECT_EQ(pst->m_ulSize, ulSize);
    EXPECT_EQ(pst->m_ulSize, D3D9_fn_ulMicrocodeBytes(pulCode, pCompiled->GetBufferSize()));
    // Two references are taken by hand, 0 to 2, so the first release must leave the object alive
    // at 1 and the second must destroy it. After that pst may not be read.
    ++pst->m_uwRefCount;
    ++pst->m_uwRefCount;
    GDRV_fn_vReleaseShader(pst);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    GDRV_fn_vReleaseShader(pst);  // the last reference frees the device shader
    EXPECT_EQ(GDRV_fn_pstCreateVertexShader(nullptr), nullptr);
    EXPECT_EQ(GDRV_fn_pstCreatePixelShader(nullptr), nullptr);

    // The from-buffer forms release the buffer whether or not a shader is made.
    pCompiled->AddRef();
    pst = GDRV_fn_pstCreateVertexShaderFromBuffer(pCompiled);
    ASSERT_NE(pst, nullptr);
    GDRV_fn_vReleaseShader(pst);
    // The extra AddRef made two references and the creation call dropped one, so this Release must
    // reach 0. A higher result would mean the call had kept the buffer.
    EXPECT_EQ(pCompiled->Release(), 0u);

    ID3DXBuffer* pGarbage = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(64, &pGarbage), D3D_OK);
    // A repeated filler byte is not shader microcode, so creation has to fail. The reference count
    // then shows that the failure path releases the buffer as well.
    std::memset(pGarbage->GetBufferPointer(), 0x5A, 64);
    pGarbage->AddRef();
    EXPECT_EQ(GDRV_fn_pstCreatePixelShaderFromBuffer(pGarbage), nullptr);
    EXPECT_EQ(pGarbage->Release(), 0u);
    EXPECT_EQ(GDRV_fn_pstCreatePixelShaderFromBuffer(nullptr), nullptr);

    // Both error outputs may be null when the caller does not want them.
    pCompiled = GDRV_fn_lCompileShader(kPixelText, sizeof kPixelText - 1, nullptr, "PixelShader_Main", kPs30,
                                       nullptr, nullptr);
    // No AddRef this time: the call takes the last reference, and pCompiled must not be touched
    // afterwards.
    pst = GDRV_fn_pstCreatePixelShaderFromBuffer(pCompiled);
    ASSERT_NE(pst, nullptr);
    GDRV_fn_vReleaseShader(pst);
    // Every shader and buffer made above must be gone by now. The compile count, in contrast,
    // never goes down: two successful compiles, two more than at the start.
    EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulLive);
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled + 2);
}

TEST(GDRV_CompileCodes, ErrorTextGivesTheEngineCodes)
{
    // m_lText is the code expected when the last argument is false, m_lFile when it is true.
    struct Case {
        const char* m_szText;
        s32 m_lText;
        s32 m_lFile;
    };
    // The number after "error X" picks the code: 3018 gives -98, 5608 gives -99, and others, or a
    // missing number, give -100. The two forms differ in two rows: 1507 becomes -97 for a file,
    // and text without an "error X" gives 0 in the first form but -100 in the second.
    const Case aCases[] = {
        {"a.vsh(3,1): error X3018: invalid subscript 'w'", -98, -98},
        {"a.vsh(9,5): error X5608: compiled shader code too large", -99, -99},
        {"a.vsh(1,1): error X3000: syntax error", -100, -100},
        {"a.vsh(1,1): error X1507: failed to open source file", -100, -97},
        {"a.vsh(1,1): error X: no number", -100, -100},
        {"internal compiler failure", 0, -100},
    };
    for (const Case& c : aCases) {
        // The length passed includes the terminating zero.
        const u32 ulLength = static_cast<u32>(std::strlen(c.m_szText)) + 1;
        EXPECT_EQ(GDRV_fn_lCompileErrorCode(c.m_szText, ulLength, false), c.m_lText) << c.m_szText;
        EXPECT_EQ(GDRV_fn_lCompileErrorCode(c.m_szText, ulLength, true), c.m_lFile) << c.m_szText;
    }
}

TEST_F(GDRV_Shaders, FailedCompilesAnswerCodesAndErrorText)
{
    ASSERT_TRUE(Create());
    const u32 ulCompiled = GDRV_fn_ulCompiledShaderCount();
    // The parameter list is never closed, which makes this a plain syntax error and so the general
    // code -100.
    constexpr char kBroken[] = "float4 VertexShader_Main( : POSITION { return p; }\n";
    s32 lError = 1;
    ID3DXBuffer* pErrors = nullptr;
    EXPECT_EQ(GDRV_fn_lCompileShader(kBroken, sizeof kBroken - 1, nullptr, "VertexShader_Main", kVs30, &lError,
                                     &pErrors),
              nullptr);
    EXPECT_EQ(lError, -100);
    ASSERT_NE(pErrors, nullptr);
    EXPECT_NE(std::strstr(static_cast<const char*>(pErrors->GetBufferPointer()), "error X"), nullptr);
    // When the caller asks for the error text it owns that buffer and has to release it.
    pErrors->Release();
    // Without a place for the text it is released (the leak check would tell).
    lError = 1;
    EXPECT_EQ(GDRV_fn_lCompileShader(kBroken, sizeof kBroken - 1, nullptr, "VertexShader_Main", kVs30, &lError,
                                     nullptr),
              nullptr);
    EXPECT_EQ(lError, -100);
    // A file that cannot be read.
    lError = 1;
    EXPECT_EQ(GDRV_fn_lCompileShaderFile("nowhere\\missing.vsh", nullptr, "VertexShader_Main", kVs30, &lError),
              nullptr);
    // A file that cannot be opened gives the same code as error X1507 does in the file form of
    // GDRV_fn_lCompileErrorCode.
    EXPECT_EQ(lError, -97);
    EXPECT_EQ(GDRV_fn_ulCompiledShaderCount(), ulCompiled) << "failures are not counted";
}

// The include handler with an HLSL folder under the working folder ("game:").
class GDRV_Include : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/kova-hlsl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Root = pattern;
        ASSERT_TRUE(Trov::MountFileSystem());
        m_Prefixes = m_Root + "/";
        // c_str adds a zero of its own, so the text ends in two: the root path, then an empty
        // string. It is kept in a member so that it outlives the disk device built from it.
        m_Prefixes.push_back('\0');
        m_pDisk = new Trov::DiskDevice(m_Prefixes.c_str(), nullptr);
        ASSERT_TRUE(m_oGame.Set(("game:=" + m_Root + "/").c_str()));
    }
    void TearDown() override
    {
        // The alias has to end while the file system is still mounted, but the fixture destroys
        // its members only after TearDown. It is therefore destroyed by hand and an empty one is
        // built in its place, which gives the later automatic destructor a valid object.
        m_oGame.~DeviceAlias();
        new (&m_oGame) Trov::DeviceAlias();
        // The rest is undone in reverse order of SetUp: device, file system, then the folder on
        // disk.
        delete m_pDisk;
        Trov::UnmountFileSystem();
        std::filesystem::remove_all(m_Root);
        GDRV_Test::TearDown();
    }
    void WriteHlsl(const std::string& relative, const std::string& text)
    {
        const std::string path = m_Root + "/GraphicDRiVer/HLSL/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(KovaTools::WriteFileBytes(path, KovaTools::Bytes(text.begin(), text.end())));
    }
    // Calls the handler directly, without a handler object or the including file's text, so a
    // result depends on the include type, the name and what is on disk.
    static HRESULT Open(D3DXINCLUDE_TYPE eType, const char* szName, const void** ppData, UINT* pulBytes)
    {
        return GDRV_fn_lOpenHlslInclude(nullptr, eType, szName, nullptr, ppData, pulBytes);
    }

    std::string m_Root;
    std::string m_Prefixes;
    Trov::DiskDevice* m_pDisk = nullptr;
    Trov::DeviceAlias m_oGame;
};

TEST_F(GDRV_Include, BuiltInSourcesServeNamesNotOnDisk)
{
    const void* pData = nullptr;
    UINT ulBytes = 0;
    ASSERT_EQ(Open(D3DXINC_LOCAL, "../IO/ShaderIO.vsh", &pData, &ulBytes), S_OK);
    // Comparing addresses, not text, shows that the table's own string is handed out without a
    // copy. This is why the close call must tell it from a block it has to free.
    EXPECT_EQ(pData, GDRV_C_astHlslSources[6].m_szText);
    EXPECT_EQ(ulBytes, GDRV_C_astHlslSources[6].m_ulLength);
    GDRV_fn_vCloseHlslInclude(nullptr, pData);  // a built-in text is never freed
    // Backslashes find a built-in source just as forward slashes do.
    ASSERT_EQ(Open(D3DXINC_LOCAL, "..\\IO\\ShaderIO_2_0.vsh", &pData, &ulBytes), S_OK);
    EXPECT_EQ(pData, GDRV_C_astHlslSources[8].m_szText);
    // System includes are refused before any lookup matters, and so is a missing place for the
    // data. An unknown local name gets a different code, D3DERR_NOTFOUND.
    EXPECT_EQ(Open(D3DXINC_SYSTEM, "ShaderIO.vsh", &pData, &ulBytes), E_INVALIDARG);
    EXPECT_EQ(Open(D3DXINC_LOCAL, "ShaderIO.vsh", nullptr, &ulBytes), E_INVALIDARG);
    EXPECT_EQ(Open(D3DXINC_LOCAL, "../IO/Unknown.vsh", &pData, &ulBytes), D3DERR_NOTFOUND);
    // The particles' program by its folder and name.
    ASSERT_EQ(Open(D3DXINC_LOCAL, "Particles/Particles.hlsl", &pData, &ulBytes), S_OK);
    EXPECT_EQ(pData, GDRV_C_astHlslSources[15].m_szText);
    ASSERT_EQ(Open(D3DXINC_LOCAL, "../Lighting/BasicLighting.vsh", &pData, &ulBytes), S_OK);
    EXPECT_EQ(pData, GDRV_C_astHlslSources[10].m_szText);
}

TEST_F(GDRV_Include, AFileInTheHlslFolderWins)
{
    // Written to IO/ShaderIO.vsh under the HLSL folder but opened below as ../IO/ShaderIO.vsh, so
    // the leading ".." must not lead out of that folder. The name is also a built-in one, which
    // makes the two sources compete.
    WriteHlsl("IO/ShaderIO.vsh", "// from disk\n");
    WriteHlsl("VS/top.vsh", "// top\n");
    const void* pData = nullptr;
    UINT ulBytes = 0;
    ASSERT_EQ(Open(D3DXINC_LOCAL, "../IO/ShaderIO.vsh", &pData, &ulBytes), S_OK);
    // The 13 characters of the text with its newline; no terminating zero is counted.
    ASSERT_EQ(ulBytes, 13u);
    EXPECT_EQ(std::memcmp(pData, "// from disk\n", 13), 0);
    GDRV_fn_vCloseHlslInclude(nullptr, pData);  // frees the file's block
    // Names without ".." are looked up in the HLSL folder itself.
    ASSERT_EQ(Open(D3DXINC_LOCAL, "VS/top.vsh", &pData, &ulBytes), S_OK);
    EXPECT_EQ(ulBytes, 7u);
    GDRV_fn_vCloseHlslInclude(nullptr, pData);
}

TEST_F(GDRV_Include, ShadersCompileOverTheBuiltInStructures)
{
    ASSERT_TRUE(Create());
    // Nothing is written to disk here, so the include is served from the built-in sources. The
    // cast from 0 sets every output member, because HLSL rejects a returned structure that is only
    // partly written.
    constexpr char kText[] =
        "#include \"..\\IO\\ShaderIO.vsh\"\n"
        "st_TransformOut VertexShader_Main(st_TransformIn i)\n"
        "{\n"
        "    st_TransformOut o = (st_TransformOut)0;\n"
        "    o.v_Position = i.v_Position;\n"
        "    o.v_Diffuse = i.v_Color;\n"
        "    return o;\n"
        "}\n";
    for (const char* szVersion : {"11", "20"}) {
        // The second pair equals the first value for "20" and differs for "11", so a comparison of
        // the two macros goes both ways over the loop. The null pair ends the list.
        const D3DXMACRO astDefines[] = {{"HLSL_k_PsVersion_2_0", "20"}, {"PS_VERSION", szVersion}, {nullptr, nullptr}};
        s32 lError = 1;
        ID3DXBuffer* pErrors = nullptr;
        ID3DXBuffer* pCompiled =
            GDRV_fn_lCompileShader(kText, sizeof kText - 1, astDefines, "VertexShader_Main", kVs30, &lError, &pErrors);
        // An expectation rather than an assertion, so a failure in the first round still releases
        // its buffers and lets the second one run. The compiler's text is added to the message if
        // there is one.
        EXPECT_NE(pCompiled, nullptr) << szVersion << ": "
                                      << (pErrors ? static_cast<const char*>(pErrors->GetBufferPointer()) : "");
        if (pCompiled)
            pCompiled->Release();
        if (pErrors)
            pErrors->Release();
    }
}

using GDRV_DeviceObjects = GDRV_Test;

TEST_F(GDRV_DeviceObjects, DeclarationArrayAndDepthSurfaces)
{
    ASSERT_TRUE(Create());
    Driver()->vResizeComArray(4);
    ASSERT_NE(Driver()->m_ppDeclarations, nullptr);
    EXPECT_EQ(Driver()->m_uwDeclarationCount, 4);
    const D3DVERTEXELEMENT9 astDecl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    // Slot 2 is the first one that the next resize cuts off. The array takes over the reference,
    // so the test never releases the declaration itself.
    ASSERT_EQ(Device()->CreateVertexDeclaration(astDecl, &Driver()->m_ppDeclarations[2]), D3D_OK);
    Driver()->vResizeComArray(2);  // releases the declaration
    EXPECT_EQ(Driver()->m_uwDeclarationCount, 2);
    // The slots that survive were never filled and must still be null after the move to the
    // smaller array.
    EXPECT_EQ(Driver()->m_ppDeclarations[0], nullptr);
    EXPECT_EQ(Driver()->m_ppDeclarations[1], nullptr);
    // Zero frees the array itself and leaves a null pointer, not an empty block.
    Driver()->vResizeComArray(0);
    EXPECT_EQ(Driver()->m_ppDeclarations, nullptr);

    u32 ulSize = 0;
    IDirect3DSurface9* pDepth = Driver()->hCreateDepthSurface(0, &ulSize, 128, 64);
    ASSERT_NE(pDepth, nullptr);
    D3DSURFACE_DESC stDesc;
    ASSERT_EQ(pDepth->GetDesc(&stDesc), D3D_OK);
    EXPECT_EQ(stDesc.Width, 128u);
    // Masked, so further usage bits on the surface would not fail the check.
    EXPECT_EQ(stDesc.Usage & D3DUSAGE_DEPTHSTENCIL, D3DUSAGE_DEPTHSTENCIL);
    // The size reported through the pointer must match the one computed from the surface's real
    // description.
    EXPECT_EQ(ulSize, GDRV_fn_ulSurfaceSize(stDesc));
    pDepth->Release();
}

}  // namespace
