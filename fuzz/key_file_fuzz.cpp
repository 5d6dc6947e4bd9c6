// Any bytes, found in a ledger's key file: its envelope or a refusal, never
// a crash; a slot with any costs either opens, refuses its costs or does not
// authenticate.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "services/ledger_secrets/db_envelope/key_file.h"

namespace {

namespace de = quillora::services::db_envelope;

// One file per process, rewritten for each input, its folder removed at exit.
const std::filesystem::path& key_file() {
  static const std::filesystem::path* const path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "quillora-fuzz-keyfile-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    auto* p = new std::filesystem::path(std::filesystem::path(dir) / "ledger.db.keyenv");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(key_file().parent_path(), ec);
    });
    return p;
  }();
  return *path;
}

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(key_file().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  auto envelope = de::read_key_file(key_file());
  if (!envelope.ok()) return 0;
  (void)de::read_key_file_binding(key_file());
  for (const std::size_t offset : {de::kPasswordSlotOffset, de::kRecoverySlotOffset}) {
    de::KeySlot slot{};
    std::memcpy(slot.data(), envelope->data() + offset, slot.size());
    // The costs a slot names are checked before use; beyond a few KiB and
    // passes a derivation only spends the fuzzer's time.
    if (le32(slot.data() + 16) > 64 || le32(slot.data() + 20) > 2) continue;
    const unsigned char secret[] = "fuzz password";
    auto opened = de::unwrap_key_slot(slot, secret, de::wrong_password_error());
    if (opened.ok()) std::abort();  // no input can know the sealing key
  }
  return 0;
}
