/*
 * Fits the claim on the instance name into the application's start and end. init_early makes the
 * claim unless the constructor was given one, on_ready connects the callback to the claim's
 * service, and on_exit releases that service.
 */
#include "platform/facilities/single_instance.h"

#include "platform/core/app.h"

namespace platform {

SingleInstance::SingleInstance(Callback on_second_instance, std::optional<InstanceClaim> claimed)
    : callback_(std::move(on_second_instance)), claim_(std::move(claimed)) {}

Result<Startup> SingleInstance::init_early(App& app) {
    if (!claim_) {
        auto claim = claim_instance(app.context().config.identifier, app.args());
        if (!claim) return err(claim.error());
        claim_ = std::move(*claim);
    }
    return claim_->handed_over ? Startup::finished : Startup::proceed;
}

void SingleInstance::on_ready(App& app) {
    if (!claim_ || !claim_->service) return;
    // The callback keeps `this` and the application by reference, so both must outlive the
    // deliveries.
    claim_->service->deliver_to(
        [this, &app](const std::vector<std::string>& argv, const std::string& cwd) {
            callback_(app, argv, cwd);
        });
}

void SingleInstance::on_exit(App&) {
    if (claim_ && claim_->service) claim_->service->release();
}

}  // namespace platform
