// The main window's saved geometry (".window-state.json" in the data directory), restored
// at the next start: position, size, maximised, visible and full screen (not decorations).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error/result.h"

namespace quillora::platform {

struct WindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool visible = true;
  bool fullscreen = false;
};

inline constexpr const char* kWindowStateFile = ".window-state.json";

// The saved state for `label`, or nullopt when none is saved or the file is unreadable
// or damaged (a damaged file is ignored, never an error at start-up).
std::optional<WindowState> load_window_state(const std::filesystem::path& data_dir, const std::string& label);

// Writes the state for `label`, keeping other labels' entries; replaces the file atomically.
Result<void> save_window_state(const std::filesystem::path& data_dir, const std::string& label,
                               const WindowState& state);

}  // namespace quillora::platform
