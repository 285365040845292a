#pragma once
// Starting at login through the desktop's autostart entry.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/facility.h"
#include "platform/util/app_image.h"

namespace platform {

class Autostart final : public Facility {
  public:
    explicit Autostart(std::vector<std::string> launch_args) : args_(std::move(launch_args)) {}
    // With the entry's name given here instead of taken from the configuration at init.
    Autostart(std::vector<std::string> launch_args, std::string app_name)
        : args_(std::move(launch_args)), app_name_(std::move(app_name)) {}
    std::string_view name() const override { return "autostart"; }
    // Names the entry after the configuration's product name.
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    Result<bool> is_enabled() const;
    Result<void> enable() const;
    Result<void> disable() const;
    // Where the entry lives: always below the home directory.
    Result<std::filesystem::path> entry_path() const;

  private:
    std::vector<std::string> args_;
    std::string app_name_;
};

// The entry's Exec value: the program path quoted by the desktop's rules (one word whatever
// it holds), then the launch arguments, each quoted the same way unless it is plain.
std::string autostart_exec(std::string_view program, const std::vector<std::string>& args);

// The entry's text: name, program path and launch arguments.
std::string autostart_entry(std::string_view app_name, std::string_view program,
                            const std::vector<std::string>& args);

// The program the entry starts: the program's own file (own_program_file), or the executable
// when that path is not valid text.
std::string entry_program(const ProgramFacts& facts);
// entry_program of the program's facts as settled at start.
std::string program_path();

std::string_view autostart_page_script();

}  // namespace platform
