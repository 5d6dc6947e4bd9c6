#include "platform/stdio_host.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/bridge.h"
#include "platform/text.h"

namespace quillora::platform {

namespace {

class AnswerWriter {
 public:
  explicit AnswerWriter(std::ostream& out) : out_(out) {}
  void write(const std::string& id_json, bool ok, const std::string& json) {
    std::string line = envelope(id_json, ok, json);
    line += '\n';
    std::scoped_lock lock(mutex_);
    out_ << line;
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

enum class LineRead { kLine, kTooLong, kEnd };

// std::getline with a bound: a line longer than `max` is read through to its end but not
// kept, so one endless line cannot take all memory.
LineRead read_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  bool any = false;
  bool too_long = false;
  char chunk[64 * 1024];
  for (;;) {
    in.get(chunk, sizeof chunk, '\n');  // stops before the newline, at the end, or when full
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > 0) {
      any = true;
      if (!too_long && line.size() + n > max) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(chunk, n);
    }
    if (in.eof()) break;
    if (in.fail()) in.clear();  // nothing taken: the next character is the newline
    if (in.peek() == '\n') {
      in.ignore();
      any = true;
      break;
    }
  }
  if (!any) return LineRead::kEnd;
  return too_long ? LineRead::kTooLong : LineRead::kLine;
}


void deliver_line(const std::string& line, const DispatchFn& dispatch, const std::shared_ptr<AnswerWriter>& writer) {
  auto refuse = [&](const std::string& why) { writer->write("null", false, json_quote(why)); };
  std::string error;
  auto parsed = parse_payload_json(line, &error);
  if (!parsed) return refuse("Request is not valid JSON: " + error);
  Json& req = parsed->value;
  if (!req.is_object()) return refuse("Request must be a JSON object with \"id\", \"cmd\" and \"args\"");
  auto id = req.find("id");
  if (id == req.end() || !(id->is_number_integer() || id->is_number_unsigned() || id->is_string()))
    return refuse("Request needs an \"id\" (integer or string)");
  std::string id_json = id->dump();
  // With a usable id the refusal carries it, so a caller waiting on that id hears back.
  auto cmd = req.find("cmd");
  if (cmd == req.end() || !cmd->is_string()) {
    return writer->write(id_json, false, json_quote("Request needs a \"cmd\" string"));
  }

  Call call;
  call.name = cmd->get<std::string>();
  auto args = req.find("args");
  if (args != req.end()) call.payload.value = std::move(*args);  // moves keep object identity
  call.payload.repeated_keys = std::move(parsed->repeated_keys);
  call.resolver = Resolver([writer, id_json](bool ok, std::string json) { writer->write(id_json, ok, json); });
  if (!dispatch(std::move(call))) call.resolver.reject_message(command_not_found_message(call.name));
}

}  // namespace

int run_stdio_host(std::istream& in, std::ostream& out, const DispatchFn& dispatch, TaskRuntime& runtime,
                   std::size_t max_line_bytes) {
  auto writer = std::make_shared<AnswerWriter>(out);
  std::string line;
  for (LineRead read; (read = read_line(in, line, max_line_bytes)) != LineRead::kEnd;) {
    if (read == LineRead::kTooLong) {
      writer->write("null", false,
                    json_quote("Request is longer than the " + std::to_string(max_line_bytes) +
                               " bytes a line may hold; it was not read"));
      continue;
    }
    if (is_ascii_blank(line, " \t\r\n")) continue;
    auto owned = std::make_shared<std::string>(std::move(line));
    runtime.spawn([owned, &dispatch, writer] {
      try {
        deliver_line(*owned, dispatch, writer);
      } catch (const std::exception& e) {
        writer->write("null", false, json_quote(std::string("Internal error: ") + e.what()));
      }
    });
  }
  runtime.wait_idle();
  return 0;
}

}  // namespace quillora::platform
