#pragma once
// Makers of the fifteen joint-controller classes, one per class, in the
// order of the class table. Each makes a record with its bones unset (255)
// and the base fields at their start values; its own setters configure it.
// Null when the class cannot be made.
class SKL_cl_JointController;

SKL_cl_JointController* SKL_fn_pCreateAimController();
SKL_cl_JointController* SKL_fn_pCreateLookAtController();
SKL_cl_JointController* SKL_fn_pCreateSpineTurnController();
SKL_cl_JointController* SKL_fn_pCreateBodySolverController();
SKL_cl_JointController* SKL_fn_pCreateCentreOfMassController();
SKL_cl_JointController* SKL_fn_pCreateLegPlacementController();
SKL_cl_JointController* SKL_fn_pCreateBoneAttachController();
SKL_cl_JointController* SKL_fn_pCreateOrientationCopyController();
SKL_cl_JointController* SKL_fn_pCreateTwistShareController();
SKL_cl_JointController* SKL_fn_pCreateLimbController();
SKL_cl_JointController* SKL_fn_pCreateLimbPairController();
SKL_cl_JointController* SKL_fn_pCreatePelvisLimbPairController();
SKL_cl_JointController* SKL_fn_pCreateSecondaryMotionController();
SKL_cl_JointController* SKL_fn_pCreateBalanceLimbPairController();
SKL_cl_JointController* SKL_fn_pCreatePoseSwapController();
