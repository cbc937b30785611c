#pragma once
// What the page's sources share: the walk over the page handlers and the
// element kinds that focus and input routing tell apart.
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

// The focusable, or null for any other element (null included).
inline Focusable* AsFocusable(Element* element)
{
    return element && element->IsKindOf(ElementType::FOCUSABLE) ? static_cast<Focusable*>(element) : nullptr;
}

// The library selects with direction 4, no previous element and no instance.
inline void Select(Focusable* focusable)
{
    focusable->SetFocus(4, nullptr, nullptr);
}

inline AreaInstance* AsPageInstance(const Element* element)
{
    Widget* widget = element ? element->GetWidget() : nullptr;
    return widget && widget->IsExactType(WidgetType::PAGE_INSTANCE) ? static_cast<AreaInstance*>(widget) : nullptr;
}

template <class... Args>
bool Page::WalkHandlers(bool (PageHandler::*call)(Page*, Args...), std::type_identity_t<Args>... args)
{
    const Watch watch(this);
    for (UInt32 i = m_handlers.size(); i > 0; --i) {
        // A handler may have cleared the list under the walk.
        if (i > m_handlers.size())
            continue;
        // Held so that the handler lives through its own call.
        RefPtr<PageHandler> handler = m_handlers[i - 1];
        if (handler->IsEnabled() && (handler.GetPtr()->*call)(this, args...))
            return true;
        if (watch.Gone())
            return false;
    }
    return false;
}

}  // namespace kelst
