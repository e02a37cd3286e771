// VJSONValueCreate.cpp - a JSON value made into a typed value. It lives above
// the core because it makes booleans and reals.

#include "VBoolean.h"
#include "VJSONValue.h"
#include "VReal.h"

namespace qurn {

VValueSingle* VJSONValue::CreateVValue() const
{
    switch (fType) {
    case JSON_true:
    case JSON_false:
        return new VBoolean(fType == JSON_true);
    case JSON_number:
        return new VReal(fPayload.fNumber);
    case JSON_string:
        return new VString(fPayload.fString);
    default:
        return new VString(true);
    }
}

} // namespace qurn
