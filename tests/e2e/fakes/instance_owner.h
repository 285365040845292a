#pragma once
// A stand-in for a running instance of the shell on a test bus: it owns the single-instance
// name, serves ExecuteCallback and records each hand-over with its arguments as they arrived.
// It answers as a healthy owner, as an owner on its way out (the name given up first, then
// the "exiting" error) or as one that vanishes with the call unanswered.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct HandOver {
    std::vector<std::string> argv;
    std::string cwd;
};

class InstanceOwner {
  public:
    enum class Answer {
        accept,   // an empty reply: the hand-over is done
        exiting,  // ReleaseName, then org.SingleInstance.DBus.Error.Exiting
        vanish,   // the connection closes with the call unanswered
    };
    // Owns the name before it returns; throws std::runtime_error when it cannot.
    InstanceOwner(const std::string& bus_address, Answer answer);
    ~InstanceOwner();
    InstanceOwner(const InstanceOwner&) = delete;
    InstanceOwner& operator=(const InstanceOwner&) = delete;

    // The first hand-over, waiting at most `timeout` for it.
    std::optional<HandOver> wait_hand_over(std::chrono::milliseconds timeout);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
