// Keeping ONNX Runtime from reporting usage. Official builds of the runtime carry the vendor's
// telemetry client: left on, it writes a device id and an event store under ~/.cache, leaves files
// in TMPDIR and looks up its collector on the network. Velmora reads people's payment records and
// promises that nothing leaves the machine, so every process switches it off itself, whatever the
// user's shell says.
//
// Thread-safe; never throws.
#pragma once

namespace velmora {

/// Sets the runtime's opt-out (ORT_DISABLE_TELEMETRY=1) in this process. Call before the first
/// runtime environment is created; later calls do nothing.
void switch_off_runtime_telemetry();

}  // namespace velmora
