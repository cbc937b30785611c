#pragma once
// The condition-wait list as the AI frame meets it: the waits AI code
// registered are evaluated once per frame before the world pass, and the
// arguments staged for a registration are dropped after every track run.
//
// Not built yet: no wait can be registered and nothing can be staged, so
// there is nothing to evaluate or drop.

// Evaluates every registered wait and resumes the tracks whose condition holds.
void AI_fn_vProcessConditionWaits();
// Drops the arguments staged for a registration that never came.
void AI_fn_vClearStagedArguments();
