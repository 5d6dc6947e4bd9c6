#include "platform/ipc.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "platform/text.h"

namespace quillora::platform {

namespace {

// Builds the payload tree from SAX events, keeping byte-only arrays compact.
// An array's elements are gathered as they come: integers 0..255 as bytes,
// anything else beside them with its position. Only when the array is done is
// its form chosen, so a long byte run with a stray element (a file's bytes
// with one bad value) never becomes one tree node per byte. When asked, an
// array whose elements are all objects keeps each as its compact JSON text.
class PayloadBuilder {
 public:
  explicit PayloadBuilder(Payload& out, bool compact_records = false)
      : out_(out), compact_records_(compact_records) {}

  bool null() {
    if (emitting()) return emit_scalar("null");
    return add(Json(nullptr));
  }
  bool boolean(bool v) {
    if (emitting()) return emit_scalar(v ? "true" : "false");
    return add(Json(v));
  }
  bool number_integer(Json::number_integer_t v) {
    if (emitting()) return emit_scalar(std::to_string(v));
    return add(Json(v));
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (emitting()) return emit_scalar(std::to_string(v));
    if (!stack_.empty() && stack_.back().is_array && v <= 255) {
      flush_records(stack_.back());
      stack_.back().bytes.push_back(static_cast<std::uint8_t>(v));
      return true;
    }
    return add(Json(v));
  }
  bool number_float(Json::number_float_t v, const std::string& text) {
    if (emitting()) return emit_scalar(text);
    return add(Json(v));
  }
  bool string(std::string& v) {
    if (emitting()) {
      emit_comma();
      append_json_quoted(emit_, v);
      return true;
    }
    return add(Json(std::move(v)));
  }
  bool binary(Json::binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (emitting()) return emit_open('{');
    if (compact_records_ && !stack_.empty() && stack_.back().is_array) {
      Frame& f = stack_.back();
      if (f.records || (f.bytes.empty() && f.others.empty())) {
        // Every element so far an object: this one is kept as text.
        f.records = true;
        return emit_open('{');
      }
    }
    Frame f;
    f.value = Json::object();
    stack_.push_back(std::move(f));
    return true;
  }
  bool key(std::string& k) {
    if (emitting()) {
      emit_comma();
      append_json_quoted(emit_, k);
      emit_ += ':';
      levels_.back() = true;  // the value after the key takes no comma
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.contains(k)) out_.repeated_keys.insert({&f.value.get_ref<const Json::object_t&>(), k});
    f.pending_key = std::move(k);
    return true;
  }
  bool end_object() {
    if (emitting()) return emit_close('}');
    return pop();
  }

  bool start_array(std::size_t) {
    if (emitting()) return emit_open('[');
    if (!stack_.empty() && stack_.back().is_array) flush_records(stack_.back());
    Frame f;
    f.is_array = true;
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_array() {
    if (emitting()) return emit_close(']');
    return pop();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Below this many bytes an array with other elements is kept as a plain
  // array, as every ordinary argument list is.
  static constexpr std::size_t kLongByteRun = 4096;

  struct Frame {
    Json value;  // objects only
    bool is_array = false;
    std::vector<std::uint8_t> bytes;
    SparseElements others;  // by ascending position
    bool records = false;            // every element so far an object, kept in `texts`
    std::vector<std::uint8_t> texts;  // their compact texts, one per line
    std::string pending_key;
  };

  static Json plain_array(Frame& f) {
    Json out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(f.bytes.size() + f.others.size());
    std::size_t next_byte = 0;
    for (auto& [position, value] : f.others) {
      while (items.size() < position) items.emplace_back(static_cast<Json::number_unsigned_t>(f.bytes[next_byte++]));
      items.push_back(std::move(value));
    }
    while (next_byte < f.bytes.size()) items.emplace_back(static_cast<Json::number_unsigned_t>(f.bytes[next_byte++]));
    return out;
  }

  // The element being written as text: for each open level, whether the next
  // value is its first (and takes no comma).
  bool emitting() const { return !levels_.empty(); }
  void emit_comma() {
    if (!levels_.back()) emit_ += ',';
    levels_.back() = false;
  }
  bool emit_scalar(std::string_view text) {
    emit_comma();
    emit_ += text;
    return true;
  }
  bool emit_open(char bracket) {
    if (emitting()) emit_comma();
    emit_ += bracket;
    levels_.push_back(true);
    return true;
  }
  bool emit_close(char bracket) {
    emit_ += bracket;
    levels_.pop_back();
    if (levels_.empty()) {
      // The element is whole: one line of its array's texts.
      Frame& f = stack_.back();
      if (!f.texts.empty()) f.texts.push_back('\n');
      f.texts.insert(f.texts.end(), emit_.begin(), emit_.end());
      emit_.clear();
    }
    return true;
  }

  // An array that turned out to hold more than objects: its texts become
  // trees at their positions (they came first, so 0, 1, ...).
  void flush_records(Frame& f) {
    if (!f.records) return;
    f.records = false;
    const std::string_view texts(reinterpret_cast<const char*>(f.texts.data()), f.texts.size());
    std::size_t start = 0;
    while (start < texts.size()) {
      const std::size_t end = std::min(texts.find('\n', start), texts.size());
      PayloadBuilder builder(out_);
      (void)Json::sax_parse(texts.begin() + start, texts.begin() + end, &builder);
      f.others.emplace_back(f.others.size(), std::move(out_.value));
      start = end + 1;
    }
    out_.value = Json();
    f.texts.clear();
    f.texts.shrink_to_fit();
  }

  bool add(Json v) {
    if (stack_.empty()) {
      out_.value = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.is_array) {
      flush_records(f);
      f.others.emplace_back(f.bytes.size() + f.others.size(), std::move(v));
    } else {
      f.value[f.pending_key] = std::move(v);
    }
    return true;
  }

  bool pop() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (!f.is_array) return add(std::move(f.value));
    if (f.records) return add(Json::binary(std::move(f.texts), kRecordTextsSubtype));
    if (f.others.empty()) return add(f.bytes.empty() ? Json::array() : Json::binary(std::move(f.bytes)));
    if (f.bytes.size() < kLongByteRun) return add(plain_array(f));
    // Moving a Json keeps its binary's storage, so the address stays its key.
    Json compact = Json::binary(std::move(f.bytes));
    out_.sparse_elements.emplace(&compact.get_binary(), std::move(f.others));
    return add(std::move(compact));
  }

  Payload& out_;
  const bool compact_records_;
  std::vector<Frame> stack_;
  std::vector<bool> levels_;
  std::string emit_;
  std::string error_;
};

// Reads an object whose values are all strings, the shape of the calls that carry a long
// text (an export's content): the general reader copies every byte of a string into its
// token one at a time, some 100 ms for a 10 MB text. Gives up (nullopt) on anything else
// and on every fault, including a key given twice, so that the general reader answers
// those with its own result and errors; what it accepts it reads exactly as that reader.
class FlatStringObjectReader {
 public:
  explicit FlatStringObjectReader(std::string_view text) : s_(text) {}

  std::optional<Payload> read() {
    Payload payload;
    payload.value = Json::object();
    auto& object = payload.value.get_ref<Json::object_t&>();
    skip_space();
    if (!eat('{')) return std::nullopt;
    skip_space();
    if (!eat('}')) {
      for (;;) {
        std::string key;
        std::string value;
        if (!read_string(key)) return std::nullopt;
        skip_space();
        if (!eat(':')) return std::nullopt;
        skip_space();
        if (!read_string(value)) return std::nullopt;
        if (!object.emplace(std::move(key), Json(std::move(value))).second) return std::nullopt;
        skip_space();
        if (eat('}')) break;
        if (!eat(',')) return std::nullopt;
        skip_space();
      }
    }
    skip_space();
    if (i_ != s_.size()) return std::nullopt;
    return payload;
  }

 private:
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool eat(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::optional<char32_t> hex4() {
    if (s_.size() - i_ < 4) return std::nullopt;
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }
  bool read_string(std::string& out) {
    if (!eat('"')) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
    const std::size_t n = s_.size();
    // Room up to the next quote at once: a long text otherwise grows by doubling, each
    // step a copy of all before it.
    if (const void* quote = std::memchr(s_.data() + i_, '"', n - i_)) {
      out.reserve(static_cast<std::size_t>(static_cast<const char*>(quote) - (s_.data() + i_)));
    }
    for (;;) {
      std::size_t run = i_;
      while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      if (i_ == n) return false;
      const unsigned char c = p[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const DecodedScalar d = decode_utf8_at(s_, i_);
        if (!d.valid) return false;
        out.append(s_.substr(i_, d.length));
        i_ += d.length;
        continue;
      }
      if (++i_ == n) return false;
      switch (s_[i_++]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::optional<char32_t> unit = hex4();
          if (!unit) return false;
          char32_t scalar = *unit;
          if (scalar >= 0xDC00 && scalar <= 0xDFFF) return false;
          if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            if (!eat('\\') || !eat('u')) return false;
            std::optional<char32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, scalar);
          break;
        }
        default: return false;
      }
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool is_record_texts(const Json& v) {
  return v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kRecordTextsSubtype;
}

std::vector<std::string_view> record_texts(const Json& v) {
  std::vector<std::string_view> out;
  if (!is_record_texts(v)) return out;
  const auto& bytes = v.get_binary();
  const std::string_view texts(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  while (start < texts.size()) {
    const std::size_t end = std::min(texts.find('\n', start), texts.size());
    out.push_back(texts.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<Payload> parse_payload_json(std::string_view text, std::string* error, bool compact_records) {
  if (std::optional<Payload> flat = FlatStringObjectReader(text).read()) return flat;
  Payload payload;
  PayloadBuilder builder(payload, compact_records);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  if (!ok) {
    if (error) *error = builder.error().empty() ? "invalid JSON" : builder.error();
    return std::nullopt;
  }
  return payload;
}

Resolver::Resolver(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

Resolver::~Resolver() {
  if (shared_ && !shared_->answered.load()) {
    deliver(false, json_quote("Internal error: the call ended without an answer"));
  }
}

bool Resolver::deliver(bool ok, std::string json) {
  if (!shared_) return false;
  bool expected = false;
  if (!shared_->answered.compare_exchange_strong(expected, true)) return false;
  if (shared_->sink) shared_->sink(ok, std::move(json));
  return true;
}

bool Resolver::resolve(std::string json_text) { return deliver(true, std::move(json_text)); }
bool Resolver::reject(std::string json_text) { return deliver(false, std::move(json_text)); }
bool Resolver::reject_message(std::string_view message) { return deliver(false, json_quote(message)); }
bool Resolver::answered() const { return !shared_ || shared_->answered.load(); }

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

TaskRuntime::~TaskRuntime() { wait_idle(); }

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::scoped_lock lock(mutex_);
    ++running_;
  }
  std::thread([this, task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {
      // Tasks answer their own calls; a fault here must not end the process.
    }
    task = nullptr;  // release captures (and their resolvers) before reporting idle
    std::scoped_lock lock(mutex_);
    if (--running_ == 0) {
      idle_.notify_all();
      // Under the lock, so the waiter cannot return (and its loop go) while this runs.
      if (wake_when_idle_) wake_when_idle_();
    }
  }).detach();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

void TaskRuntime::wait_idle_serving(const std::function<void()>& pump, std::function<void()> wake) {
  {
    std::scoped_lock lock(mutex_);
    wake_when_idle_ = std::move(wake);
  }
  for (;;) {
    {
      std::scoped_lock lock(mutex_);
      if (running_ == 0) {
        wake_when_idle_ = nullptr;
        return;
      }
    }
    // A task that ends between the look above and a blocking turn still wakes the loop:
    // the pump is expected to return at once for a wake that came before it blocked.
    pump();
  }
}

std::size_t TaskRuntime::running() const {
  std::scoped_lock lock(mutex_);
  return running_;
}

void append_json_quoted(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Long answers are mostly plain ASCII: copy each run of it in one go.
    std::size_t run = i;
    while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: copy it when well formed, else one U+FFFD per bad byte.
    const DecodedScalar d = decode_utf8_at(s, i);
    out.append(d.valid ? s.substr(i, d.length) : kUtf8Replacement);
    i += d.length;
  }
  out.push_back('"');
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_quoted(out, text);
  return out;
}

std::string float_text(double value) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // 3.0 reads as a float, not 3
  return s;
}

}  // namespace quillora::platform
