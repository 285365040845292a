#pragma once
// Everything the updater's routines ask of the application, as closures: the real ones come
// from the application's facilities and windows; tests hand in their own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/facilities/dialog.h"
#include "platform/facilities/updater_feed.h"
#include "platform/util/result.h"

namespace platform {
class App;
}

namespace plenvak {

struct Upd;

struct UpdaterIo {
    std::function<platform::Result<std::optional<platform::Update>>()> check;
    std::function<platform::Result<std::string>(const platform::Update&)> download;
    std::function<platform::Result<void>(const platform::Update&, std::string_view)> install;
    // Starts the installed program and ends this one; returns only when the new program cannot
    // be started, saying why.
    std::function<platform::Result<void>()> restart;
    std::function<void(std::string_view)> log;
    std::function<void(const std::string& item, const std::string& text)> set_item_text;
    // The window "main" exists, is visible and is not minimised.
    std::function<bool()> main_on_screen;
    std::function<void(platform::MessageDialog, std::function<void(platform::DialogAnswer)>)>
        dialog;
    std::function<void(std::string title, std::string body)> notify;  // failures ignored
    std::function<void()> spawn_manual_check;
    // Where installs run: a task off the GUI thread, whoever asks for one (the tray's item on
    // the GUI thread, the dialog's answer on its worker), so that writing the image never holds
    // up the window.
    std::function<void(std::function<void()> install)> run_install;
    std::string app_version;
};

// The application's own: its facilities, its window "main", its runtime and updater_log.
UpdaterIo updater_io(platform::App& app);

}  // namespace plenvak
