/*
 * Answers two questions for a request under way: next_hop turns a redirect into the next address
 * or an error, and StallWatch::kept_up judges a stretch of the transfer by the bytes it brought.
 */
#include "platform/facilities/updater_limits.h"

#include "platform/util/url.h"

namespace platform {

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::string> next_hop(std::string_view from, std::optional<std::string_view> location,
                             int hops_before, int max_hops) {
    // With a limit of 5, hops_before 0 to 4 pass and 5 is refused; a limit of 0 refuses the first
    // redirect.
    if (hops_before >= max_hops) {
        return err("too many redirects: more than " + std::to_string(max_hops));
    }
    if (!location || location->empty()) return err("the server redirected without a Location");
    auto base = parse_url(from);
    if (!base) return err("invalid address: " + std::string(from));
    auto target = parse_url(*location, &*base);
    if (!target || !target->host) {
        return err("the server redirected to an invalid address: " + std::string(*location));
    }
    if (target->scheme != "https") {
        return err("only https addresses are allowed: the server redirected to " + target->href());
    }
    target->fragment.reset();
    return target->href();
}

// At 1024 bytes a second, a window judged after 30000 ms needs 30720 bytes and one judged after
// 45000 ms needs 46080. A total below the window's starting count is taken as no progress.
bool StallWatch::kept_up(Time now, uint64_t total) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
    uint64_t ms = elapsed > 0 ? uint64_t(elapsed) : 0;
    uint64_t brought = total > bytes_at_start_ ? total - bytes_at_start_ : 0;
    // Bytes a second over milliseconds, compared as whole numbers: no rounding either way.
    bool enough = brought * 1000 >= rule_.min_bytes_per_second * ms;
    restart(now, total);
    return enough;
}

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

}  // namespace platform
