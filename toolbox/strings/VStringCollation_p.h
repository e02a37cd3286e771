// VStringCollation_p.h - where the string family finds its collator.
//
// Comparisons and searches of VString use the collator of the current task's
// international settings, and the WithOptions forms the collator of the
// options' settings. Until international settings exist, both answer the
// process's built-in collator.
#pragma once

namespace qurn {

class VCollator;
class VIntlMgr;

VCollator* GetCurrentCollator();
// The collator of the given settings; the current one for null.
VCollator* GetCollatorOf(VIntlMgr* inIntlMgr);

} // namespace qurn
