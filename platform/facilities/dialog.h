#pragma once
// Message dialogs: shown on the GUI thread, answered on a worker thread of their own.
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/facility.h"

namespace platform {

struct DialogAnswer {
    enum class Kind { Ok, Cancel, Yes, No, Custom };
    Kind kind = Kind::Cancel;
    std::string label;  // the pressed button's label, for Custom
};

struct MessageDialog {
    std::string title;
    std::string message;
    std::string ok_label;      // the confirming button, first and the default
    std::string cancel_label;  // the second button
};

class Dialogs final : public Facility {
  public:
    std::string_view name() const override { return "dialog"; }
    Result<void> init(App& app) override;
    bool handle(Invoke& call, std::string_view command) override;

    // Returns at once; the dialog's worker thread waits for the user and calls `on_answer`
    // there. A dialog closed without a button answers Cancel.
    void message(MessageDialog dialog, std::function<void(DialogAnswer)> on_answer);

  private:
    App* app_ = nullptr;
};

std::string_view dialog_page_script();

}  // namespace platform
