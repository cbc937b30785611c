/*
 * Checks how a file key and its textual name are turned into each other, how two names are
 * compared, and how a menu type number becomes a file kind. The cases work on local key objects
 * and set up no shared state.
 */
#include "engine/graphicdxkit/guinterface/gui_file_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GuiFileKey, AKeyNamesItselfInEightHexCharactersAndTheNameGivesItBack)
{
    GUI_cl_FileKey oKey;
    EXPECT_EQ(oKey.ulGetKey(), GUI_cl_FileKey::C_ulNoKey);
    oKey.vSetKey(0x1A2B);
    // Four hex digits are padded on the left with four spaces, and the letters come out in lower
    // case.
    EXPECT_EQ(std::string(oKey.GetName().c_str()), "    1a2b");

    GUI_cl_FileKey oParsed;
    oParsed.SetFromName("    1a2b");
    EXPECT_EQ(oParsed.ulGetKey(), 0x1A2Bu);
    // A name without a leading number keeps the key.
    oParsed.SetFromName("menus\\title.kpb");
    EXPECT_EQ(oParsed.ulGetKey(), 0x1A2Bu);
    EXPECT_EQ(std::string(oParsed.GetName().c_str()), "menus\\title.kpb");
    // A number past 32 bits names no key, not the one of its low bits.
    oParsed.SetFromName("100001a2b");
    // The low 32 bits of 0x100001A2B are 0x1A2B, the key already held, so neither cutting the
    // number short nor keeping the old key would pass.
    EXPECT_EQ(oParsed.ulGetKey(), GUI_cl_FileKey::C_ulNoKey);

    oKey.vSetKey(GUI_cl_FileKey::C_ulNoKey);
    EXPECT_TRUE(oKey.GetName().empty());
}

TEST(GuiFileKey, NamesMatchIgnoringCaseOrSeparatorsButNotBoth)
{
    struct Case {
        const char* szOwn;
        const char* szOther;
        bool bSame;
    };
    // The third row differs from the first two in needing both allowances at once, which is
    // refused.
    const Case aCases[] = {
        {"A\\B", "a\\b", true},
        {"A\\B", "A/B", true},
        {"A\\B", "a/b", false},
        {"A\\B", "A\\B\\", false},
        {"A\\B", "A\\C", false},
        {"", "", true},
    };
    for (const Case& stCase : aCases) {
        GUI_cl_FileKey oKey;
        oKey.SetFromName(stCase.szOwn);
        EXPECT_EQ(oKey.IsSameFile(stCase.szOther), stCase.bSame) << stCase.szOwn << " / " << stCase.szOther;
    }
    GUI_cl_FileKey oKey;
    // Null is not treated as an empty name, although two empty names match in the table above.
    EXPECT_FALSE(oKey.IsSameFile(nullptr));
}

TEST(GuiFileKey, TheMenuTypesMapOntoTheLibrarysKindsAndAnAbsentKeyHasNone)
{
    EXPECT_EQ(GUI_fn_lFileKindOfType(13549), 1);
    EXPECT_EQ(GUI_fn_lFileKindOfType(13538), 2);
    EXPECT_EQ(GUI_fn_lFileKindOfType(13524), 6);
    EXPECT_EQ(GUI_fn_lFileKindOfType(4515), 0);
    GUI_cl_FileKey oKey;
    EXPECT_EQ(oKey.GetKind(), 0);
    oKey.vSetKey(0x7E57AB5E);
    EXPECT_EQ(oKey.GetKind(), 0);
}

}  // namespace
