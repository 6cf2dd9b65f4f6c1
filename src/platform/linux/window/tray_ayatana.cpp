// The tray icon: an Ayatana AppIndicator with a GTK menu.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/window/desktop.hpp"

namespace pocavel::platform::desktop {

namespace {

// Holds the one tray of the process; a null indicator means create_tray has not yet succeeded.
struct Tray {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::function<void(std::string_view)> on_item;
    std::string icon_file;
};

Tray& the_tray() {
    static auto* tray = new Tray();  // lives until the process ends, like the icon
    return *tray;
}

// The indicator protocol carries icons by name or file, so the decoded picture is written once
// to the user's private runtime folder.
Result<std::string> write_icon(const RgbaImage& image) {
    // The pixbuf borrows image.pixels without copying and, with no destroy function, never frees
    // them; each RGBA row is width times 4 bytes, so a 16-pixel-wide picture has 64-byte rows.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                 image.width * 4, nullptr, nullptr);
    if (pixbuf == nullptr) return fail("cannot hold the tray picture");
    std::string folder = std::string(g_get_user_runtime_dir()) + "/pocavel";
    // The result is not checked here; a missing folder shows up as a failed write below.
    g_mkdir_with_parents(folder.c_str(), 0700);
    // Every call writes to this same fixed name.
    std::string final_file = folder + "/pocavel-tray.png";
    gchar* png = nullptr;
    gsize png_size = 0;
    GError* error = nullptr;
    // Encoding happens before the unref because the pixbuf only borrows the caller's pixels.
    gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    // Replaced as a whole (a temporary file renamed over it), so a host never reads half a picture.
    gboolean written = encoded && g_file_set_contents_full(final_file.c_str(), png, static_cast<gssize>(png_size),
                                                           G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error);
    g_free(png);
    if (!written) {
        std::string why = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("cannot store the tray picture: " + why);
    }
    return final_file;
}

// Looks up the id that create_tray attached to the item and does nothing when there is no id or no
// callback.
void on_activate(GtkMenuItem* item, gpointer) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pocavel-id"));
    if (id != nullptr && the_tray().on_item) the_tray().on_item(id);
}

}  // namespace

Result<void> create_tray(TraySetup setup) {
    Tray& tray = the_tray();
    // A second call fails and leaves the existing tray untouched.
    if (tray.indicator != nullptr) return fail("the tray exists already");
    auto icon = write_icon(setup.icon);
    if (!icon) return fail(icon.error());

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* click_item = nullptr;
    for (const auto& item : setup.items) {
        // An empty id makes a separator, and the item's text is then unused.
        GtkWidget* widget =
            item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
        if (widget == nullptr) return fail("cannot create the tray menu");
        if (!item.id.empty()) {
            g_object_set_data_full(G_OBJECT(widget), "pocavel-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(widget, "activate", G_CALLBACK(on_activate), nullptr);
            // With duplicate ids the last matching item becomes the click target.
            if (item.id == setup.click_item) click_item = widget;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);

    gchar* dir = g_path_get_dirname(icon->c_str());
    gchar* base = g_path_get_basename(icon->c_str());
    std::string folder = dir;
    std::string name = base;
    g_free(dir);
    g_free(base);
    // write_icon's path always ends in "pocavel-tray.png", so dropping four characters gives the
    // name "pocavel-tray", which the indicator looks up in the folder passed with it.
    name = name.substr(0, name.size() - 4);  // the icon name is the file name without ".png"
    AppIndicator* indicator = app_indicator_new_with_path(setup.id.c_str(), name.c_str(),
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (indicator == nullptr) return fail("cannot create the tray icon");
    app_indicator_set_title(indicator, setup.title.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (click_item != nullptr) app_indicator_set_secondary_activate_target(indicator, click_item);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

    // State is stored only after every step has succeeded, so a failed call leaves indicator null
    // and a later call can try again.
    tray.indicator = indicator;
    tray.menu = menu;
    tray.on_item = std::move(setup.on_item);
    tray.icon_file = *icon;
    return {};
}

TrayState tray_state() {
    TrayState s;
    Tray& tray = the_tray();
    if (tray.indicator == nullptr) return s;
    // The tray counts as existing only while its status is active.
    s.exists = app_indicator_get_status(tray.indicator) == APP_INDICATOR_STATUS_ACTIVE;
    const char* title = app_indicator_get_title(tray.indicator);
    s.title = title != nullptr ? title : "";
    s.icon_file = tray.icon_file;
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray.menu));
    for (GList* l = children; l != nullptr; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        // Separators are reported as "-", and other items by their label.
        if (GTK_IS_SEPARATOR_MENU_ITEM(w)) {
            s.items.emplace_back("-");
        } else {
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
            s.items.emplace_back(label != nullptr ? label : "");
        }
    }
    g_list_free(children);
    return s;
}

// Does nothing before a tray exists; separators carry no id and are skipped, and each matching
// item emits "activate", which runs on_activate and so the stored callback.
void activate_tray_item(std::string_view id) {
    Tray& tray = the_tray();
    if (tray.menu == nullptr) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(tray.menu));
    for (GList* l = children; l != nullptr; l = l->next) {
        const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), "pocavel-id"));
        if (item_id != nullptr && id == item_id) gtk_menu_item_activate(GTK_MENU_ITEM(l->data));
    }
    g_list_free(children);
}

}  // namespace pocavel::platform::desktop
