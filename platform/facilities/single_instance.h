#pragma once
// One running instance per user session: the first start owns a well-known name on the session
// bus; a later start hands its arguments and working directory to it and ends.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"

namespace platform {

class SingleInstance final : public Facility {
  public:
    // Called in the running instance for every later start, on the service's own thread (not
    // the GUI thread), with that start's arguments (program path first) and working directory.
    using Callback =
        std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;

    explicit SingleInstance(Callback on_second_instance);
    ~SingleInstance() override;
    std::string_view name() const override { return "single-instance"; }
    // Takes the name, or hands this start over to its owner and finishes the start. Without a
    // session bus the start goes on without the guarantee.
    Result<Startup> init_early(App& app) override;
    // Later starts that came while this one was still starting are delivered from now on.
    void on_ready(App& app) override;
    // Gives the name up before the process goes, so that a new start becomes the first.
    void on_exit(App& app) override;

    struct Service;

  private:
    Callback callback_;
    std::unique_ptr<Service> service_;
};

// The well-known name: the identifier followed by ".SingleInstance".
std::string single_instance_name(std::string_view identifier);
// The object path: the name with "." as "/" and "-" as "_", with a leading "/".
std::string single_instance_path(std::string_view name);

}  // namespace platform
