#pragma once
// One running instance per user session: the first start owns a well-known name on the session
// bus; a later start hands its arguments and working directory to the owner and ends. Needs
// nothing but GIO, so that a start can settle this before the rest of the program is loaded.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/util/result.h"

namespace platform {

// The name, owned by this process, and the object that takes later starts' calls on a thread of
// its own. Calls that come before `deliver_to` are held, in order.
class InstanceService {
  public:
    // Called on the service's thread with a later start's arguments (program path first) and
    // working directory.
    using Receiver =
        std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

    struct State;
    explicit InstanceService(std::unique_ptr<State> state);
    ~InstanceService();

    // From now on later starts reach `receiver`, those held first.
    void deliver_to(Receiver receiver);
    // Gives the name up; held and later calls are sent back, so that their senders take the
    // name themselves. Once only; the process is about to go.
    void release();

  private:
    std::unique_ptr<State> state_;
};

struct InstanceClaim {
    // This start's work went to the running instance: the start is done.
    bool handed_over = false;
    // The name is this start's; empty when there is no session bus (the start goes on alone).
    std::unique_ptr<InstanceService> service;
};

// Takes the name derived from `identifier`, or hands `args` over to its owner. An error means
// the owner is there but could not be reached.
Result<InstanceClaim> claim_instance(std::string_view identifier,
                                     const std::vector<std::string>& args);

// The well-known name: the identifier followed by ".SingleInstance".
std::string single_instance_name(std::string_view identifier);
// The object path: the name with "." as "/" and "-" as "_", with a leading "/".
std::string single_instance_path(std::string_view name);

}  // namespace platform
