#pragma once
// Reading the generator's JSON inputs strictly: a duplicate key fails the build instead of
// silently keeping the last value.
#include <filesystem>

#include <nlohmann/json.hpp>

namespace plenvak::gen {

nlohmann::ordered_json read_json(const std::filesystem::path& path);

}  // namespace plenvak::gen
