/*
 * Puts a two-button message box on the GUI thread while a detached worker thread waits for its
 * answer. A page's "message" command becomes a request; the worker posts the dialog to the GUI
 * thread and blocks on a future until the response handler fulfils the promise behind it. Both
 * threads hold the same Shown record through a shared_ptr, so it lives until the last of them lets
 * go.
 */
#include "platform/facilities/dialog.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/core/app.h"
#include "platform/webview/command_args.h"
#include "platform/webview/invoke.h"

namespace platform {

namespace {

// Positive on purpose: GTK's predefined responses are negative, so a window close cannot be
// mistaken for a button.
enum Response : gint { first_button = 1, second_button = 2 };

struct Shown {
    std::promise<DialogAnswer> answer;
    std::string ok_label, cancel_label;
    // A promise takes one value only; a second set_value would throw, so later responses are
    // dropped.
    bool answered = false;
};
using ShownRef = std::shared_ptr<Shown>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    Shown& shown = **static_cast<ShownRef*>(data);
    if (shown.answered) return;
    shown.answered = true;
    DialogAnswer answer;
    if (response == first_button) {
        answer = {DialogAnswer::Kind::Custom, shown.ok_label};
    } else if (response == second_button) {
        // Any other response keeps the default answer: kind Cancel with an empty label.
        answer = {DialogAnswer::Kind::Custom, shown.cancel_label};
    }
    shown.answer.set_value(std::move(answer));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_dialog(const MessageDialog& request, const ShownRef& shown) {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), first_button);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(), second_button);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), first_button);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // A close of the window comes as a response too (GTK_RESPONSE_DELETE_EVENT).
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), new ShownRef(shown),
        [](gpointer data, GClosure*) { delete static_cast<ShownRef*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Result<void> Dialogs::init(App& app) {
    app_ = &app;
    return {};
}

void Dialogs::message(MessageDialog request, std::function<void(DialogAnswer)> on_answer) {
    App* app = app_;
    // Captures the App pointer by value, not `this`; init must have set it before.
    std::thread([app, request = std::move(request), on_answer = std::move(on_answer)] {
        auto shown = std::make_shared<Shown>();
        shown->ok_label = request.ok_label;
        shown->cancel_label = request.cancel_label;
        auto answer = shown->answer.get_future();
        app->post([request, shown] { show_dialog(request, shown); });
        on_answer(answer.get());
    }).detach();
}

bool Dialogs::handle(Invoke& call, std::string_view command) {
    if (command != "message") return false;
    auto text = arg_string(call, "message");
    if (!text) {
        call.reject(text.error());
        return true;
    }
    auto optional_text = [&](std::string_view key, std::string fallback) {
        const json::Value* v = call.body.json.find(key);
        // A missing or non-string value takes the fallback, while an empty string is kept as
        // given.
        return v && v->is_string() ? v->s : fallback;
    };
    MessageDialog request{optional_text("title", ""), *text, optional_text("okButtonLabel", "Ok"),
                          optional_text("cancelButtonLabel", "Cancel")};
    // The call is copied because handle returns before the user answers; it is resolved on the
    // worker thread.
    message(std::move(request), [call](DialogAnswer answer) {
        // With the buttons "Yes" and "No", closing the window still answers "Cancel", not "No".
        std::string label = answer.kind == DialogAnswer::Kind::Custom ? answer.label : "Cancel";
        call.resolve(json::quote(label));
    });
    return true;
}

}  // namespace platform
