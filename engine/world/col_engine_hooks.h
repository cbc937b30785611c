#pragma once
// The collision module's engine init and close (types 3564, 3572 and 3181).
//
// Not built yet: those collision records have no loader, so the init
// registers nothing and the close has nothing to free.

void ENG_fn_vInitCollisionRecords();
void ENG_fn_vCloseCollisionRecords();
