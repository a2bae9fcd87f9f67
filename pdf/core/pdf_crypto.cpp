// Hashes and ciphers of the security handler.

#include "pdf/core/pdf_crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

namespace pdf {

namespace {

// Shared by the four hash methods. The buffer starts at the largest digest size libcrypto can
// produce and is cut to the length EVP_Digest reports, so MD5 gives 16 bytes and SHA-384 gives 48.
// An algorithm the library does not provide ends in an exception, not in an empty digest.
TPDFByteArray Digest(const EVP_MD* md, std::span<const uint8_t> data) {
  TPDFByteArray out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
    throw std::runtime_error("message digest not available");
  }
  out.resize(size);
  return out;
}

// The key length alone picks the variant. Any other length gives null, which AESCBC turns into
// std::nullopt.
const EVP_CIPHER* AESCipher(size_t keySize) {
  switch (keySize) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: return nullptr;
  }
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Both directions run through here; only the flag given to EVP_CipherInit_ex differs. Sizes are
// checked first, so empty data with a usable key and vector gives an empty array, while a wrong
// size gives std::nullopt.
std::optional<TPDFByteArray> AESCBC(bool encrypt, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> data) {
  const EVP_CIPHER* cipher = AESCipher(key.size());
  if (cipher == nullptr || iv.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  if (data.empty()) return TPDFByteArray();
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // With padding off, libcrypto neither adds nor strips a block, so the output is as long as the
  // input. Callers that need padding combine this with AddPadding and StripPadding.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // One spare block beyond the data leaves the cipher calls room; the final resize cuts the array
  // to the bytes written.
  TPDFByteArray out(data.size() + 16);
  int written = 0;
  int total = 0;
  // EVP_CipherUpdate takes an int length: feed large data in slices.
  constexpr size_t kSlice = size_t(1) << 30;
  // The slice size is a multiple of 16, so no block is split between two calls, and the context
  // carries the CBC chaining from one slice to the next.
  for (size_t pos = 0; pos < data.size(); pos += kSlice) {
    const size_t n = std::min(kSlice, data.size() - pos);
    if (EVP_CipherUpdate(ctx.get(), out.data() + total, &written, data.data() + pos, int(n)) != 1) {
      return std::nullopt;
    }
    total += written;
  }
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &written) != 1) return std::nullopt;
  total += written;
  out.resize(size_t(total));
  return out;
}

}  // namespace

TPDFByteArray TPDFCrypto::MD5(std::span<const uint8_t> data) { return Digest(EVP_md5(), data); }
TPDFByteArray TPDFCrypto::SHA256(std::span<const uint8_t> data) { return Digest(EVP_sha256(), data); }
TPDFByteArray TPDFCrypto::SHA384(std::span<const uint8_t> data) { return Digest(EVP_sha384(), data); }
TPDFByteArray TPDFCrypto::SHA512(std::span<const uint8_t> data) { return Digest(EVP_sha512(), data); }

TPDFByteArray TPDFCrypto::RC4(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  TPDFByteArray out(data.begin(), data.end());
  if (key.empty()) return out;
  std::array<uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[size_t(i)] = uint8_t(i);
  uint8_t j = 0;
  // Key scheduling: the key bytes repeat over all 256 steps. With a 5-byte key, step 7 uses
  // key[2].
  for (size_t i = 0; i < 256; ++i) {
    j = uint8_t(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  uint8_t a = 0;
  uint8_t b = 0;
  // Each byte is XORed with the next keystream byte. The uint8_t casts wrap the indices modulo
  // 256, which keeps them inside the table.
  for (uint8_t& byte : out) {
    a = uint8_t(a + 1);
    b = uint8_t(b + s[a]);
    std::swap(s[a], s[b]);
    byte ^= s[uint8_t(s[a] + s[b])];
  }
  return out;
}

std::optional<TPDFByteArray> TPDFCrypto::AESEncryptCBC(std::span<const uint8_t> key,
                                                   std::span<const uint8_t> iv,
                                                   std::span<const uint8_t> data) {
  return AESCBC(true, key, iv, data);
}

std::optional<TPDFByteArray> TPDFCrypto::AESDecryptCBC(std::span<const uint8_t> key,
                                                   std::span<const uint8_t> iv,
                                                   std::span<const uint8_t> data) {
  return AESCBC(false, key, iv, data);
}

// Data already a multiple of 16 gets a full extra block, so the last byte is always a pad count:
// 20 bytes gain 12 bytes of value 12, and 32 bytes gain 16 of value 16.
TPDFByteArray TPDFCrypto::AddPadding(std::span<const uint8_t> data) {
  TPDFByteArray out(data.begin(), data.end());
  const size_t pad = 16 - data.size() % 16;
  out.insert(out.end(), pad, uint8_t(pad));
  return out;
}

// The last byte gives the pad count, and that many trailing bytes must all equal it before
// anything is cut. The size test guarantees at least 16 bytes, so the start index cannot go below
// zero.
bool TPDFCrypto::StripPadding(TPDFByteArray& data) {
  if (data.empty() || data.size() % 16 != 0) return false;
  const uint8_t pad = data.back();
  if (pad < 1 || pad > 16) return false;
  for (size_t i = data.size() - pad; i < data.size(); ++i) {
    if (data[i] != pad) return false;
  }
  data.resize(data.size() - pad);
  return true;
}

// A failing random source throws, so a caller never receives a buffer that was left at zeros.
TPDFByteArray TPDFCrypto::RandomBytes(size_t count) {
  TPDFByteArray out(count);
  if (count > 0 && RAND_bytes(out.data(), int(count)) != 1) {
    throw std::runtime_error("random source not available");
  }
  return out;
}

}  // namespace pdf
