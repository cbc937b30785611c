#pragma once
// The game's name of a menu resource: its big-file key, written as eight
// lower-case hexadecimal characters padded with blanks. Its kind is the
// menu library's file kind of the entry's loader type.
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "engine/foundation/big_key_manager.h"

// The loader types of the menu resources, registered in this order.
constexpr LOA_TypeId GUI_C_uwTypeMenuPackageOld = 13549;
constexpr LOA_TypeId GUI_C_uwTypeMenuPackage = 13538;
constexpr LOA_TypeId GUI_C_uwTypeMenuFont = 13524;

// The library's file kind of a loader type: 13549 → 1, 13538 → 2 (the
// loadable package), 13524 → 6, any other → 0.
kelst::Int32 GUI_fn_lFileKindOfType(LOA_TypeId uwType);

class GUI_cl_FileKey : public kelst::FileKey {
public:
    static constexpr BIG_Key C_ulNoKey = static_cast<BIG_Key>(-1);

    // The root is not used: every menu resource is named by its key.
    void SetFromRoot(const kelst::FileKey* poRoot, const char* szName) override;
    // The key is parsed from a leading hexadecimal number; without one it
    // stays as it was.
    void SetFromName(const char* szName) override;
    void GetName(kelst::String* poName) const override;
    // 0 for no key or a key the big file does not hold.
    kelst::Int32 GetKind() const override;
    // Equal ignoring letter case, or equal with '/' and '\' taken as alike —
    // not both at once.
    bool IsSameFile(const char* szName) const override;
    using kelst::FileKey::GetName;

    // The name becomes the key in "%8lx", empty for no key.
    void vSetKey(BIG_Key ulKey);
    BIG_Key ulGetKey() const { return m_ulKey; }

private:
    BIG_Key m_ulKey = C_ulNoKey;
    kelst::String m_oName;
};
