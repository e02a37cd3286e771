#include "VEmpty.h"

namespace qurn {

const VEmpty_info VEmpty::sInfo;

VValue* VEmpty_info::Generate() const { return new VEmpty(); }

VValue* VEmpty_info::Generate(VBlob*) const { return new VEmpty(); }

VValue* VEmpty_info::LoadFromPtr(const void*, bool) const { return new VEmpty(); }

void* VEmpty_info::ByteSwapPtr(void* inPtr, bool) const { return inPtr; }

const VValueInfo* VEmpty::GetValueInfo() const { return &sInfo; }

VValue* VEmpty::Clone() const { return new VEmpty(); }

CompareResult VEmpty::CompareTo(const VValueSingle&, bool) const { return CR_UNRELEVANT; }

} // namespace qurn
