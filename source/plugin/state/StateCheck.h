#pragma once

// Whether a state block holds a state the parameters would take: for the
// VST3 guard, which must tell a host whether its restore restored anything,
// and which builds without the framework's headers.
bool holdsRestorableState(const void* data, int sizeInBytes);
