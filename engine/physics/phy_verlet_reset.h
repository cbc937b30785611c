#pragma once
// The verlet lattices' share of a world re-initialisation.

// Resets the verlet lattices of the world. No lattice is
// kept per world, so there is nothing to reset.
void PHY_fn_vResetVerletLattices();
