// Argon2 key derivation (libargon2, raw output) and the bounds this program
// puts on costs it reads from disk.
//
// Key slots, credential blobs and the password verifier all derive with
// Argon2id version 0x13; the verifier may name another variant or version
// written by an older build, so the general form is offered too.
//
// Thread safety: pure functions; libargon2 starts one thread per lane.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "error/result.h"

namespace quillora::platform {

enum class Argon2Type { kArgon2d = 0, kArgon2i = 1, kArgon2id = 2 };

inline constexpr uint32_t kArgon2Version13 = 0x13;
inline constexpr uint32_t kArgon2Version10 = 0x10;

struct Argon2Params {
  uint32_t m_cost_kib = 19456;  // memory, KiB
  uint32_t t_cost = 2;          // passes
  uint32_t p_cost = 1;          // lanes (and threads)
};

// The costs every slot, blob and verifier is written with.
inline constexpr Argon2Params kArgon2WriteParams{19456, 2, 1};

// Upper bounds on costs read from a key file or a verifier: a damaged file
// must not make us allocate the machine's memory or start thousands of threads.
inline constexpr uint32_t kArgon2MaxMemoryKib = 1048576;  // 1 GiB
inline constexpr uint32_t kArgon2MaxPasses = 16;
inline constexpr uint32_t kArgon2MaxLanes = 16;

// Checks stored costs in a fixed order; the first failure is the Encryption
// error "Argon2 parameters rejected: <detail>" with one of "memory cost is
// too small", "memory cost is too large", "time cost is too small", "time
// cost is too large", "not enough threads", "too many threads".
Result<void> check_argon2_params(const Argon2Params& params);

// Only the upper bounds of check_argon2_params, with the same errors.
Result<void> check_argon2_upper_bounds(const Argon2Params& params);

struct Argon2Input {
  std::span<const unsigned char> password;
  std::span<const unsigned char> salt;
  std::span<const unsigned char> secret = {};           // optional key (pepper)
  std::span<const unsigned char> associated_data = {};  // optional
};

// Derives out.size() bytes. On failure returns an Encryption error whose
// detail is libargon2's own text (e.g. "Salt is too short"); callers put it
// into their own frame.
Result<void> argon2_derive(Argon2Type type, uint32_t version, const Argon2Params& params, const Argon2Input& input,
                           std::span<unsigned char> out);

// Argon2id v0x13, 32 bytes, no secret or associated data: the slot and blob key.
Result<void> argon2id_derive_key(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                                 const Argon2Params& params, std::span<unsigned char, 32> out);

}  // namespace quillora::platform
