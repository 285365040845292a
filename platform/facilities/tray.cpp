#include "platform/facilities/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <map>
#include <system_error>

#include "platform/core/app.h"
#include "platform/util/glib_error.h"

namespace platform {

namespace {

// The few calls of the application indicator library that the tray needs. The library is loaded
// at run time so that the program builds without its development files.
struct IndicatorApi {
    using New = void* (*)(const char* id, const char* icon_name, int category);
    using SetStatus = void (*)(void* indicator, int status);
    using SetMenu = void (*)(void* indicator, GtkMenu* menu);
    using SetTitle = void (*)(void* indicator, const char* title);
    New create = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetTitle set_title = nullptr;
};

constexpr int category_application_status = 0;
constexpr int status_active = 1;
// The Ayatana fork first, which current distributions ship; the original library, with the same
// calls, where only that one is installed.
constexpr const char* library_names[] = {"libayatana-appindicator3.so.1", "libappindicator3.so.1"};

Result<IndicatorApi> load_indicator_api() {
    void* lib = nullptr;
    const char* library_name = nullptr;
    std::string failures;
    for (const char* name : library_names) {
        lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            library_name = name;
            break;
        }
        const char* why = dlerror();
        failures += std::string(failures.empty() ? "" : "; ") + (why ? why : name);
    }
    if (!lib) return err("cannot load an application indicator library: " + failures);
    IndicatorApi api;
    api.create = reinterpret_cast<IndicatorApi::New>(dlsym(lib, "app_indicator_new"));
    api.set_status =
        reinterpret_cast<IndicatorApi::SetStatus>(dlsym(lib, "app_indicator_set_status"));
    api.set_menu = reinterpret_cast<IndicatorApi::SetMenu>(dlsym(lib, "app_indicator_set_menu"));
    api.set_title = reinterpret_cast<IndicatorApi::SetTitle>(dlsym(lib, "app_indicator_set_title"));
    if (!api.create || !api.set_status || !api.set_menu || !api.set_title) {
        return err(std::string(library_name) + " lacks the application indicator calls");
    }
    // Kept loaded: the indicator lives until the process ends.
    return api;
}

// The host reads the icon from a file: written once into a folder only this user can enter.
Result<std::filesystem::path> write_icon(const Icon& icon, const std::string& prefix,
                                         std::filesystem::path& folder) {
    // gdk-pixbuf is given no buffer length below, so a short buffer would be read past its end. A
    // 32 by 32 icon needs 4096 bytes.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() < size_t(icon.width) * icon.height * 4)
        return err("the tray icon has no image");
    // The user's runtime folder where there is one, else the system's temporary folder.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime && g_path_is_absolute(runtime) ? runtime : g_get_tmp_dir();
    // g_mkdtemp_full replaces the X's in place, so the string must be writable; afterwards it
    // holds the real folder name.
    std::string name = (base / (prefix + "-tray-XXXXXX")).string();
    if (!g_mkdtemp_full(name.data(), 0700))
        return err("cannot create the tray icon's folder: " + std::string(g_strerror(errno)));
    // Set before the image is written, so the caller learns of the folder even when saving fails.
    folder = name;
    GError* error = nullptr;
    // The pixbuf borrows the pixels without copying them, so the icon must stay alive until the
    // unref below. A row takes four bytes per pixel, with no padding.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                 int(icon.height), int(icon.width) * 4, nullptr, nullptr);
    auto path = folder / "icon.png";
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) return err("cannot write the tray icon: " + take_error(error));
    return path;
}

}  // namespace

struct Tray::Impl {
    App* app = nullptr;
    TrayAttributes attributes;
    GtkWidget* menu = nullptr;
    std::map<std::string, GtkWidget*, std::less<>> items;
    void* indicator = nullptr;

    static void on_activate(GtkMenuItem* item, gpointer data) {
        PLATFORM_GUI_THREAD_ONLY();
        auto* self = static_cast<Impl*>(data);
        const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tray-id"));
        if (id && self->attributes.on_menu) self->attributes.on_menu(*self->app, id);
    }
};

Result<void> Tray::init(App& app) {
    app_ = &app;
    return {};
}

void Tray::on_exit(App&) {
    // The folder is written on the GUI thread, while image_folder may read it from another one.
    std::lock_guard lock(mu_);
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path Tray::image_folder() const {
    std::lock_guard lock(mu_);
    return folder_;
}

Result<void> Tray::build(TrayAttributes attributes) {
    return app_->call([&] { return build_on_gui(std::move(attributes)); });
}

Result<void> Tray::build_on_gui(TrayAttributes attributes) {
    PLATFORM_GUI_THREAD_ONLY();
    if (impl_) return err("the tray icon exists already");
    auto api = load_indicator_api();
    if (!api) return err(api.error());
    std::filesystem::path folder;
    auto image = write_icon(attributes.icon, app_->context().config.identifier, folder);
    {
        std::lock_guard lock(mu_);
        folder_ = folder;
    }
    if (!image) return err(image.error());

    auto* impl = new Impl;
    impl->app = app_;
    impl->attributes = std::move(attributes);
    impl->menu = gtk_menu_new();
    for (const TrayMenuEntry& entry : impl->attributes.menu) {
        GtkWidget* item = entry.separator ? gtk_separator_menu_item_new()
                                          : gtk_menu_item_new_with_label(entry.text.c_str());
        if (!entry.separator) {
            gtk_widget_set_sensitive(item, entry.enabled);
            g_object_set_data_full(G_OBJECT(item), "tray-id", g_strdup(entry.id.c_str()), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(Impl::on_activate), impl);
            impl->items.emplace(entry.id, item);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
    }
    gtk_widget_show_all(impl->menu);

    impl->indicator =
        api->create(impl->attributes.id.c_str(), image->c_str(), category_application_status);
    if (!impl->indicator) {
        gtk_widget_destroy(impl->menu);
        delete impl;
        return err("cannot create the tray indicator");
    }
    // Hosts show the title where other trays show a tooltip.
    api->set_title(impl->indicator, impl->attributes.tooltip.c_str());
    api->set_menu(impl->indicator, GTK_MENU(impl->menu));
    api->set_status(impl->indicator, status_active);
    impl_ = impl;
    return {};
}

Result<void> Tray::set_item_text(std::string_view id, const std::string& text) {
    return app_->call([&] { return set_item_text_on_gui(id, text); });
}

Result<void> Tray::set_item_text_on_gui(std::string_view id, const std::string& text) {
    PLATFORM_GUI_THREAD_ONLY();
    if (!impl_) return err("there is no tray icon");
    auto it = impl_->items.find(id);
    if (it == impl_->items.end()) return err("the tray menu has no item " + std::string(id));
    gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
    return {};
}

}  // namespace platform
