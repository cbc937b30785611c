#pragma once
// The pooled lists that keyframes, elements and action handlers own along
// with the objects in them.

namespace kelst {

// The list, made on first use; null when it cannot be had.
template <class List>
List* GetOrMakeList(List*& list)
{
    if (!list)
        list = new List;
    return list;
}

// Deletes every object of the list, then the list.
template <class List>
void DeleteListAndItems(List*& list)
{
    if (!list)
        return;
    for (auto* item : *list)
        delete item;
    delete list;
    list = nullptr;
}

}  // namespace kelst
