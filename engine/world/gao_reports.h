#pragma once
// An object's notification reports: records that other subsystems queue on
// a game object (identity 0x2000, first flag byte bit 2 while some are
// pending) for the AI to raise as events once per frame. The list and its
// lock belong to the object store; the AI reads the count and lets the list
// go under the lock, and reads the reports themselves while no producer runs.
//
// No subsystem queues a report, so no object has a list.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Identity bit of an object whose report list is in use, and the bit of the
// first flag byte (the activity flags) that says reports are pending.
constexpr u32 GAO_C_ulReports = 0x2000;
constexpr u8 GAO_C_ucReportsPending = 0x4;

// The record a report comes from: the event it names and the object that
// owns it.
struct GAO_st_ReportSource {
    u32 m_ulEvent;
    GAO_st_GameObject* m_pstOwner;
};

struct GAO_st_Report {
    const GAO_st_ReportSource* m_pstSource;  // null: the report has only its subject word
    u32 m_ulSubject;
};

// Whether the object has a report list.
bool GAO_fn_bHasReportList(const GAO_st_GameObject* pObject);
// The number of reports, read under the report lock.
u32 GAO_fn_ulReportCount(GAO_st_GameObject* pObject);
// Report i, null past the count.
const GAO_st_Report* GAO_fn_pstGetReport(const GAO_st_GameObject* pObject, u32 i);
// Under the report lock: frees the report array (count and capacity 0) and
// answers whether the list now holds nothing else.
bool GAO_fn_bFreeReports(GAO_st_GameObject* pObject);
// The object store's own handling of a report nobody listens to.
void GAO_fn_vDefaultReport(GAO_st_GameObject* pObject, u32 ulSubject);
