#include "engine/world/gao_reports.h"

// Nothing in the engine files a notification report on an object (no frame
// task is a producer of one), so no object has a report list: the dispatch
// finds none, and there is none to free.

bool GAO_fn_bHasReportList(const GAO_st_GameObject*)
{
    return false;
}

u32 GAO_fn_ulReportCount(GAO_st_GameObject*)
{
    return 0;
}

const GAO_st_Report* GAO_fn_pstGetReport(const GAO_st_GameObject*, u32)
{
    return nullptr;
}

bool GAO_fn_bFreeReports(GAO_st_GameObject*)
{
    return false;
}

void GAO_fn_vDefaultReport(GAO_st_GameObject*, u32) {}
