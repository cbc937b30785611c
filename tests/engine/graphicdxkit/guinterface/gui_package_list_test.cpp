/*
 * Pins down how the package list hands out indices: upward from 0, refusing at 63, lowest freed
 * index first, with no effect on other entries. The same index sits in the top bits of a
 * reference, so 63 shifted up would equal the failure reference 0xFC000000.
 */
#include "engine/graphicdxkit/guinterface/gui_package_list.h"

#include <gtest/gtest.h>

namespace {

// Distinct package addresses; the list never looks inside them.
kelst::Package* FakePackage(int i)
{
    // Static, so the same number gives the same address in add, remove and compare; 80 bytes cover
    // the highest number used, 72.
    static char s_acPackages[80];
    return reinterpret_cast<kelst::Package*>(&s_acPackages[i]);
}

TEST(GuiPackageList, SixtyThreePackagesFillTheIndicesAndAnUnloadFreesOneForReuse)
{
    GUI_cl_PackageList oList;
    for (s32 i = 0; i < 63; ++i)
        ASSERT_EQ(oList.lAdd(0x100 + i, FakePackage(i)), i);
    // 63 would be the failure marker itself.
    EXPECT_FALSE(oList.bHasFreeIndex());
    EXPECT_EQ(oList.lAdd(0x200, FakePackage(70)), -1);
    EXPECT_EQ(oList.pstFindKey(0x200), nullptr);

    ASSERT_TRUE(oList.bRemove(FakePackage(40)));
    ASSERT_TRUE(oList.bRemove(FakePackage(12)));
    // The lowest free index first; the others keep theirs.
    EXPECT_EQ(oList.lAdd(0x201, FakePackage(71)), 12);
    EXPECT_EQ(oList.lAdd(0x202, FakePackage(72)), 40);
    EXPECT_EQ(oList.pstFindKey(0x100 + 62)->lIndex, 62);
    // The low bits 0x1234 must not disturb the lookup, which takes just the index 40.
    EXPECT_EQ(oList.poPackageOfRef(40u << GUI_C_ulPackageRefShift | 0x1234), FakePackage(72));
    EXPECT_EQ(oList.poPackageOfRef(GUI_C_ulFailedPackageRef), nullptr);
}

TEST(GuiPackageList, RemovingAPackageThatIsNotListedChangesNothing)
{
    GUI_cl_PackageList oList;
    oList.lAdd(0x10, FakePackage(0));
    EXPECT_FALSE(oList.bRemove(FakePackage(1)));
    EXPECT_EQ(oList.ulCount(), 1u);
    EXPECT_EQ(oList.pstFindKey(0x10)->poPackage, FakePackage(0));
    EXPECT_EQ(GUI_C_ulFailedPackageRef, 0xFC000000u);
}

}  // namespace
