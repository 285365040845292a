/* plenvak-bare: the floor the shell is measured against. One GTK window with one WebKit view
 * and a script message handler with reply that answers every message with the message itself;
 * nothing else.
 *   plenvak-bare URL [CERT_FILE HOST...]
 * A certificate file and hosts make the view accept that self-signed certificate for them, as
 * the shell's test build does for the stand-in service. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        g_printerr("usage: plenvak-bare URL [CERT_FILE HOST...]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc > 2) {
        GError* error = NULL;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
        if (!cert) {
            g_printerr("plenvak-bare: %s\n", error->message);
            return 1;
        }
        for (int i = 3; i < argc; ++i)
            webkit_web_context_allow_tls_certificate_for_host(context, cert, argv[i]);
        g_object_unref(cert);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::echo", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "echo", NULL);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", ucm, NULL));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
