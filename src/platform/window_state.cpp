/*
 * Keeps window geometry in one JSON object keyed by window label. Loading picks one entry and
 * checks it before filling a WindowState; saving reads the whole file again, replaces one entry
 * and writes everything back. Both go through read_all, which turns an unusable file into an empty
 * object.
 */
#include "platform/window_state.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace quillora::platform {
namespace {

// Parsing with exceptions off yields a discarded value for bad JSON, which fails is_object(); a
// save after that starts a fresh file holding just its own label.
nlohmann::json read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

std::optional<WindowState> load_window_state(const std::filesystem::path& data_dir, const std::string& label) {
  auto all = read_all(data_dir / kWindowStateFile);
  auto it = all.find(label);
  if (it == all.end() || !it->is_object()) return std::nullopt;
  const auto& e = *it;
  // A fractional number such as 800.5 fails this test too, and one bad field rejects the whole
  // entry.
  auto num = [&](const char* k) { return e.contains(k) && e[k].is_number_integer(); };
  if (!num("width") || !num("height") || !num("x") || !num("y")) return std::nullopt;
  WindowState s;
  s.x = e["x"].get<int>();
  s.y = e["y"].get<int>();
  s.width = e["width"].get<int>();
  s.height = e["height"].get<int>();
  // x and y may be negative, as on a monitor left of the main one; a size may not.
  if (s.width <= 0 || s.height <= 0) return std::nullopt;
  s.maximized = e.value("maximized", false);
  s.visible = e.value("visible", true);
  s.fullscreen = e.value("fullscreen", false);
  return s;
}

Result<void> save_window_state(const std::filesystem::path& data_dir, const std::string& label,
                               const WindowState& s) {
  auto file = data_dir / kWindowStateFile;
  auto all = read_all(file);
  all[label] = {{"x", s.x},
                {"y", s.y},
                {"width", s.width},
                {"height", s.height},
                {"maximized", s.maximized},
                {"visible", s.visible},
                {"fullscreen", s.fullscreen}};
  // Where the window was is not worth an error when the folder will not flush.
  const DurableWrite written = write_file_durably(file, all.dump(2), kOwnerOnlyFileMode);
  if (written.step == DurableStep::kWrite) return AppError::io("cannot write " + file.string() + ".tmp");
  if (written.step == DurableStep::kRename) return AppError::io(written.error);
  return {};
}

}  // namespace quillora::platform
