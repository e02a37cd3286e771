/*
 * Gives the reporter interface its destructor out of line, defaulted here.
 */
#include "IProgressReporter.h"

namespace qurn {

IProgressReporter::~IProgressReporter() = default;

} // namespace qurn
