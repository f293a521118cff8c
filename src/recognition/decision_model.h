// The optional local decision model that settles a few borderline decisions (direction of an
// amount, look-alike duplicates). Without an installed model bundle every question has no answer
// and callers fall back to their rule.
//
// Thread-safe: questions may be asked from any thread; they are answered one at a time.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora {

/// Probability (0..1) that the answer to the yes/no `question` about `state` is yes; absent when
/// no model is available.
std::optional<double> noul(const std::string& question, const nlohmann::ordered_json& state);

}  // namespace velmora
