#pragma once
// Writes the one generated C++ source that defines plenvak::data::app (config/app_data.h).
#include <cstdint>
#include <string>
#include <vector>

#include "app_config.h"
#include "catalogue.h"

namespace plenvak::gen {

struct Page {
    std::string key;  // "/index.html"
    std::vector<uint8_t> brotli;
    size_t plain_size = 0;
};

std::string emit_source(const AppConfig& config, const std::vector<Page>& pages,
                        const std::vector<uint8_t>& icon_rgba, const Tables& tables);

}  // namespace plenvak::gen
