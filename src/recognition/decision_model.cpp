#include "recognition/decision_model.h"

namespace velmora {

// No model bundle is supported yet: every question stays unanswered.
std::optional<double> noul(const std::string&, const nlohmann::ordered_json&) { return std::nullopt; }

}  // namespace velmora
