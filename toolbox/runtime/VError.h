// VError.h - the toolbox's 64-bit error code.
//
// A code holds a four-character component in its high 32 bits (first character
// most significant) and the error number in its low 32 bits. Zero is success.
#pragma once

#include <cstdint>

namespace qurn {

using VError = uint64_t;

constexpr VError VE_OK = 0;

// Component codes. The toolbox's own component is 'qurn'; 'POSX' numbers are errno values.
constexpr uint32_t kComponentToolbox = 'qurn';
constexpr uint32_t kComponentPosix = 'POSX';
constexpr uint32_t kComponentServer = 'srvr';

constexpr VError MakeVError(uint32_t component, int32_t number)
{
    return (static_cast<VError>(component) << 32) | static_cast<uint32_t>(number);
}

constexpr VError MakeToolboxError(int32_t number) { return MakeVError(kComponentToolbox, number); }

constexpr uint32_t ComponentOf(VError err) { return static_cast<uint32_t>(err >> 32); }
constexpr int32_t NumberOf(VError err) { return static_cast<int32_t>(static_cast<uint32_t>(err)); }

// Toolbox error numbers shared across subsystems.
constexpr VError VE_UNKNOWN_ERROR = MakeToolboxError(1);
constexpr VError VE_INVALID_PARAMETER = MakeToolboxError(3);
constexpr VError VE_ACCESS_DENIED = MakeToolboxError(5);
constexpr VError VE_MEMORY_FULL = MakeToolboxError(100);

} // namespace qurn
