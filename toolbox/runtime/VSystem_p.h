// VSystem_p.h - the computations behind VSystem's figures, kept apart from
// the reading of the system so that they can be checked on their own.
#pragma once

#include "XLinuxSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qurn::system_p {

// The busy share (0 to 1) of all processors between two snapshots: the idle
// ticks over all the ticks that passed, summed over every processor. False
// when the snapshots do not describe the same processors.
bool ComputeProcessorsUse(const std::vector<XLinuxSystem::ProcessorTicks>& before,
                          const std::vector<XLinuxSystem::ProcessorTicks>& after, double& use);

// Byte rates per second between two samples. False (no rates) when no time
// passed or a total fell (counters were reset).
bool ComputeNetworkRates(uint64_t receivedBefore, uint64_t sentBefore, uint64_t msBefore,
                         uint64_t receivedNow, uint64_t sentNow, uint64_t msNow,
                         double& receivedPerSecond, double& sentPerSecond);

// White space removed at both ends and runs of spaces made single; texts of
// one character or less are kept as they are.
std::string CompactProcessorName(const std::string& name);

// A double-click threshold in seconds as ticks; 30 when not above 0.
int32_t DoubleClickTicksFromSeconds(double seconds);

// "6.1.12-amd64" gives 60112; missing parts count as 0.
int32_t VersionDecimalFromRelease(const std::string& release);

// The value of key in os-release text (quotes removed), empty when absent.
std::string OSReleaseValue(const std::string& text, const std::string& key);

// "Name (version)".
std::string FormatOSVersion(const std::string& name, const std::string& version);

// The demangled form of a symbol name, or the name itself.
std::string DemangleSymbol(const char* name);

} // namespace qurn::system_p
