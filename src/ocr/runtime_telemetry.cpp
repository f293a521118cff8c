#include "ocr/runtime_telemetry.h"

#include <cstdlib>
#include <mutex>

namespace velmora {

void switch_off_runtime_telemetry() {
  static std::once_flag once;
  // The runtime reads the variable when its first environment is made; it also stops the device id
  // and event files, which DisableTelemetryEvents() alone does not.
  std::call_once(once, [] { ::setenv("ORT_DISABLE_TELEMETRY", "1", 1); });
}

}  // namespace velmora
