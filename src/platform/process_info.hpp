#pragma once

namespace pocavel::platform {

// The process's resident memory in KiB; -1 when the system does not say.
long resident_kib();

}  // namespace pocavel::platform
