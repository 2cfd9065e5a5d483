/*
 * Supplies the class definition, constructor and destructor of a row's data.
 */
#include "thesaurus/QVBrowserDataInfo.h"

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(QVBrowserDataInfo, NimbObject)

QVBrowserDataInfo::QVBrowserDataInfo() = default;
QVBrowserDataInfo::~QVBrowserDataInfo() { FreeMembersOnce(); }
