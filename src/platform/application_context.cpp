/*
 * Assembles the start-up record from constants, build settings and one environment variable, and
 * answers permission questions against it. The builder returns a fresh value and keeps no global
 * copy, so later checks depend on the context the caller passes in. The grant table is the single
 * source of the page's permissions: the builder ties each entry to the main window, and the lookup
 * then matches operation and window together.
 */
#include "platform/application_context.h"

#include <cstdlib>

#ifndef QUILLORA_VERSION
#error "QUILLORA_VERSION must come from the build"
#endif
#ifndef QUILLORA_UPDATE_ENDPOINT
// The build may define its own address. The names in double braces stay as literal text here and
// are filled in for each update check.
#define QUILLORA_UPDATE_ENDPOINT "https://updates.quillora.app/api/update/{{target}}/{{arch}}/{{current_version}}"
#endif
#ifndef QUILLORA_UPDATER_PUBKEY
#define QUILLORA_UPDATER_PUBKEY ""
#endif

namespace quillora::platform {
namespace {

// The page's grants: the framework's default core set, the six window controls, web-view
// zoom and the default sets of the dialog, opener, process and updater plug-ins.
constexpr const char* kGrantedOperations[] = {
    // application
    "app.version", "app.framework_version", "app.identifier", "app.bundle_type", "app.register_listener",
    "app.remove_listener",
    // events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.append", "menu.create_default", "menu.insert", "menu.is_checked", "menu.is_enabled", "menu.items",
    "menu.popup", "menu.prepend", "menu.remove", "menu.remove_at", "menu.set_accelerator",
    "menu.set_as_app_menu", "menu.set_as_help_menu", "menu.set_as_window_menu", "menu.set_as_windows_menu",
    "menu.set_checked", "menu.set_enabled", "menu.set_icon", "menu.set_text", "menu.text",
    // paths
    "path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join", "path.normalize",
    "path.resolve", "path.resolve_directory",
    // resources
    "resources.close",
    // tray
    "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template", "tray.set_menu",
    "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path", "tray.set_title", "tray.set_tooltip",
    "tray.set_visible",
    // web views
    "webview.get_all", "webview.position", "webview.size", "webview.internal_toggle_devtools",
    // windows (getters and the drag-region helper)
    "window.get_all", "window.available_monitors", "window.current_monitor", "window.primary_monitor",
    "window.monitor_from_point", "window.cursor_position", "window.inner_position", "window.outer_position",
    "window.inner_size", "window.outer_size", "window.scale_factor", "window.theme", "window.title",
    "window.internal_toggle_maximize", "window.is_always_on_top", "window.is_closable", "window.is_decorated",
    "window.is_enabled", "window.is_focused", "window.is_fullscreen", "window.is_maximizable",
    "window.is_maximized", "window.is_minimizable", "window.is_minimized", "window.is_resizable",
    "window.is_visible",
    // window controls
    "window.close", "window.minimize", "window.maximize", "window.unmaximize", "window.toggle_maximize",
    "window.start_dragging",
    // web-view zoom
    "webview.set_zoom",
    // dialogs
    "dialog.message", "dialog.open", "dialog.save", "dialog.answer",
    // URL opener
    "opener.open_url", "opener.reveal_item_in_dir",
    // process
    "process.exit", "process.restart",
    // updater
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
};

}  // namespace

const char* program_version() { return QUILLORA_VERSION; }

// Reads the environment on each call, so two calls can differ in their update endpoint if the
// variable changed in between.
ApplicationContext build_generated_context() {
  ApplicationContext ctx;
  ctx.product_name = "Quillora";
  ctx.version = QUILLORA_VERSION;
  ctx.identifier = "app.quillora.desktop";
  ctx.description = "Quillora - Lightweight personal finance desktop app";
  ctx.authors = "Quillora";
  ctx.package_name = "quillora";

  // Fields not assigned below keep the defaults of WindowConfig; the window is therefore
  // resizable, closable, visible and focused without being told so here.
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Quillora";
  main.width = 1400;
  main.height = 900;
  main.min_width = 1024;
  main.min_height = 700;
  main.maximized = true;
  // Without system decorations, the page relies on the window-control grants, such as
  // window.minimize and window.start_dragging, to offer those actions itself.
  main.decorations = false;
  main.shadow = true;
  main.center = false;
  main.drag_drop_enabled = false;
  main.zoom_hotkeys_enabled = true;
  main.use_https_scheme = false;
  main.incognito = false;
  ctx.windows.push_back(main);

  const char* endpoint = std::getenv("QUILLORA_UPDATE_ENDPOINT");
  // An unset and an empty variable both fall back to the build's address, so the list holds
  // exactly one endpoint. The text is copied into the list, so the getenv pointer is not kept.
  ctx.updater.endpoints.push_back(endpoint && *endpoint ? endpoint : QUILLORA_UPDATE_ENDPOINT);
  ctx.updater.pubkey = QUILLORA_UPDATER_PUBKEY;

  // The window name here must equal main.label above. If only one of them were renamed, is_granted
  // would refuse every operation for the renamed window.
  for (const char* op : kGrantedOperations) ctx.grants.push_back({op, "main"});
  ctx.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return ctx;
}

// Both names must match exactly, including case: "window.min" does not match "window.minimize",
// and there are no wildcards. Anything not listed is refused, so a new page operation needs an
// entry in kGrantedOperations. The scan is linear over that short table.
bool is_granted(const ApplicationContext& ctx, std::string_view window, std::string_view operation) {
  for (const auto& g : ctx.grants) {
    if (g.operation == operation && g.window == window) return true;
  }
  return false;
}

}  // namespace quillora::platform
