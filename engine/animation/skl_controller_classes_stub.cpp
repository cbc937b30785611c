#include "engine/animation/skl_controller_classes.h"

// Least bodies until the remaining classes are written: none of these can be made yet,
// so AI code that asks for one gets no controller.

SKL_cl_JointController* SKL_fn_pCreateBodySolverController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateCentreOfMassController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateLegPlacementController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateBoneAttachController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateLimbPairController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreatePelvisLimbPairController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateSecondaryMotionController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreateBalanceLimbPairController() { return nullptr; }
SKL_cl_JointController* SKL_fn_pCreatePoseSwapController() { return nullptr; }
