// The fixed record the program's window and page start from: identity, the main window's
// settings, the page's grants and the updater's settings. Assembled once at start-up.
#pragma once

#include <string>
#include <vector>

namespace quillora::platform {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool maximized = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool center = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
};

struct UpdaterConfig {
  // "{{target}}", "{{arch}}" and "{{current_version}}" are substituted per check.
  std::vector<std::string> endpoints;
  // Base64 of the minisign public-key text that release signatures must verify with.
  std::string pubkey;
};

// One framework or plug-in operation the page may call, for a window label, from the
// embedded origin only.
struct Grant {
  std::string operation;  // "window.minimize"
  std::string window;     // "main"
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; keys the web view's data, window state and lock
  std::string description;
  std::string authors;
  std::string package_name;
  std::vector<WindowConfig> windows;
  UpdaterConfig updater;
  std::vector<Grant> grants;
  // Addresses the URL opener accepts ("mailto:*", "https://*", ...).
  std::vector<std::string> opener_scope;
};

// Assembles the fixed values; performs no input, output or lookup. The update endpoint is
// the build's setting unless QUILLORA_UPDATE_ENDPOINT (test-only) overrides it.
ApplicationContext build_generated_context();

// The program's version, shared with the page (the top-level CMake project version).
const char* program_version();

// Whether `ctx` grants `operation` to the window labelled `window`.
bool is_granted(const ApplicationContext& ctx, std::string_view window, std::string_view operation);

}  // namespace quillora::platform
