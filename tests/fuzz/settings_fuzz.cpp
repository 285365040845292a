// The settings file on any bytes: reading never fails (unusable files give the defaults), and a
// record saved as text reads back as the same record.
#include "fuzz.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plenvak::Settings settings = plenvak::parse_settings(fuzz::text(data, size));
    std::string saved = plenvak::settings_text(settings);
    fuzz::check(plenvak::parse_settings(saved) == settings, "the saved file reads back", saved);
    return 0;
}
