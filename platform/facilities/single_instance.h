#pragma once
// One running instance per user session, as a facility: the first start keeps the name, a later
// start hands its arguments over and ends (see platform/launch/instance_claim.h).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"
#include "platform/launch/instance_claim.h"

namespace platform {

class SingleInstance final : public Facility {
  public:
    // Called in the running instance for every later start, on the service's own thread (not
    // the GUI thread), with that start's arguments (program path first) and working directory.
    using Callback =
        std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;

    // `claimed`: the outcome of a claim that the program made before the application was built
    // (a start that has handed over never gets this far); without one the early step claims.
    explicit SingleInstance(Callback on_second_instance,
                            std::optional<InstanceClaim> claimed = std::nullopt);
    std::string_view name() const override { return "single-instance"; }
    // Takes the name, or hands this start over to its owner and finishes the start. Without a
    // session bus the start goes on without the guarantee.
    Result<Startup> init_early(App& app) override;
    // Later starts that came while this one was still starting are delivered from now on.
    void on_ready(App& app) override;
    // Gives the name up before the process goes, so that a new start becomes the first. Exit work
    // runs in the reverse order of registration: registered first, this runs after the other
    // facilities have written their files, and a start in between finds them whole.
    void on_exit(App& app) override;

  private:
    Callback callback_;
    std::optional<InstanceClaim> claim_;
};

}  // namespace platform
