/*
 * Checks Argon2 costs and runs the derivation through libargon2's context interface. The checks
 * and the derivation are separate: deriving does not apply this program's upper bounds, so costs
 * read from a file must pass one of the checks first. Failures of either kind come back as
 * Encryption errors, and the key goes straight into the caller's buffer.
 */
#include "platform/argon2.h"

#include <argon2.h>

#include <limits>

namespace quillora::platform {
namespace {

AppError rejected(const char* detail) {
  return AppError::encryption(std::string("Argon2 parameters rejected: ") + detail);
}

// Saturates instead of wrapping; a plain cast would turn a length of 4294967296 into 0.
uint32_t checked_len(size_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

}  // namespace

// Memory is tested first, so its error wins when several costs are bad. Four lanes need at least
// 32 KiB. Zero lanes pass the per-lane test, as 8 * 0 is 0, and are caught further down as "not
// enough threads".
Result<void> check_argon2_params(const Argon2Params& p) {
  // 8 KiB per lane is libargon2's own floor; 64-bit so a huge lane count cannot wrap.
  if (p.m_cost_kib < 8 || uint64_t{p.m_cost_kib} < 8 * uint64_t{p.p_cost}) return rejected("memory cost is too small");
  if (p.m_cost_kib > kArgon2MaxMemoryKib) return rejected("memory cost is too large");
  if (p.t_cost == 0) return rejected("time cost is too small");
  if (p.t_cost > kArgon2MaxPasses) return rejected("time cost is too large");
  if (p.p_cost == 0) return rejected("not enough threads");
  if (p.p_cost >= (1u << 24) || p.p_cost > kArgon2MaxLanes) return rejected("too many threads");
  return {};
}

// Zero costs pass here; libargon2 itself refuses them when deriving.
Result<void> check_argon2_upper_bounds(const Argon2Params& p) {
  if (p.m_cost_kib > kArgon2MaxMemoryKib) return rejected("memory cost is too large");
  if (p.t_cost > kArgon2MaxPasses) return rejected("time cost is too large");
  if (p.p_cost > kArgon2MaxLanes) return rejected("too many threads");
  return {};
}

Result<void> argon2_derive(Argon2Type type, uint32_t version, const Argon2Params& params, const Argon2Input& input,
                           std::span<unsigned char> out) {
  // Zeroing leaves the allocation callbacks null, which makes libargon2 use its own allocator.
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = checked_len(out.size());
  // libargon2 takes non-const pointers but only reads these inputs.
  ctx.pwd = const_cast<uint8_t*>(input.password.data());
  ctx.pwdlen = checked_len(input.password.size());
  ctx.salt = const_cast<uint8_t*>(input.salt.data());
  ctx.saltlen = checked_len(input.salt.size());
  ctx.secret = input.secret.empty() ? nullptr : const_cast<uint8_t*>(input.secret.data());
  ctx.secretlen = checked_len(input.secret.size());
  ctx.ad = input.associated_data.empty() ? nullptr : const_cast<uint8_t*>(input.associated_data.data());
  ctx.adlen = checked_len(input.associated_data.size());
  ctx.t_cost = params.t_cost;
  ctx.m_cost = params.m_cost_kib;
  ctx.lanes = params.p_cost;
  // Lanes change the derived key, whereas threads only affect speed.
  ctx.threads = params.p_cost;
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;  // libargon2 wipes its own memory blocks
  // The cast relies on Argon2Type having the same numbers as libargon2's enum.
  const int rc = argon2_ctx(&ctx, static_cast<argon2_type>(type));
  if (rc != ARGON2_OK) return AppError::encryption(argon2_error_message(rc));
  return {};
}

Result<void> argon2id_derive_key(std::span<const unsigned char> password, std::span<const unsigned char> salt,
                                 const Argon2Params& params, std::span<unsigned char, 32> out) {
  return argon2_derive(Argon2Type::kArgon2id, kArgon2Version13, params, {password, salt}, out);
}

}  // namespace quillora::platform
