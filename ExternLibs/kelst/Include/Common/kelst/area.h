#pragma once
// Areas: a timeline of elements that pages, buttons, check boxes and cursors
// specialise.
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"

namespace kelst {

class Area : public NamedObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    virtual const AreaType& GetType() const;            // slot 8
    virtual bool IsKindOf(const AreaType& type) const;  // slot 9
    bool IsExactType(const AreaType& type) const { return GetType() == type; }
};

#define KELST_AREA(Class, Base)       \
    class Class : public Base {       \
        KELST_DECLARE_ACCEPT          \
        KELST_DECLARE_TYPE(AreaType)  \
        KELST_POOLED                  \
    };

KELST_AREA(Page, Area)
KELST_AREA(Button, Area)
KELST_AREA(Cursor, Area)
KELST_AREA(CheckBox, Button)

#undef KELST_AREA

}  // namespace kelst
