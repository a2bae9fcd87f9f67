#pragma once
// Hashes and ciphers of the security handler: MD5 and SHA-2 and AES in CBC
// mode from libcrypto, RC4 of our own. All work on bytes and never throw for
// odd input sizes; AES reports unusable input through its result.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf {

using TPDFByteArray = std::vector<uint8_t>;

class TPDFCrypto {
 public:
  static TPDFByteArray MD5(std::span<const uint8_t> data);
  static TPDFByteArray SHA256(std::span<const uint8_t> data);
  static TPDFByteArray SHA384(std::span<const uint8_t> data);
  static TPDFByteArray SHA512(std::span<const uint8_t> data);

  // RC4: the key schedule over the key bytes, then one pass over the data.
  // Enciphering and deciphering are the same operation. An empty key leaves the
  // data unchanged.
  static TPDFByteArray RC4(std::span<const uint8_t> key, std::span<const uint8_t> data);

  // AES in CBC mode without padding; the key has 16, 24 or 32 bytes, the
  // initialisation vector 16 and the data a multiple of 16 bytes, otherwise the
  // result is empty (std::nullopt).
  static std::optional<TPDFByteArray> AESEncryptCBC(std::span<const uint8_t> key,
                                                std::span<const uint8_t> iv,
                                                std::span<const uint8_t> data);
  static std::optional<TPDFByteArray> AESDecryptCBC(std::span<const uint8_t> key,
                                                std::span<const uint8_t> iv,
                                                std::span<const uint8_t> data);

  // PKCS#7 padding to a multiple of 16 bytes (always 1 to 16 bytes added).
  static TPDFByteArray AddPadding(std::span<const uint8_t> data);
  // Removes a valid PKCS#7 padding from the end; returns false and leaves the
  // data as it is when the last block carries no valid padding.
  static bool StripPadding(TPDFByteArray& data);

  // Bytes from the system's random source.
  static TPDFByteArray RandomBytes(size_t count);
};

}  // namespace pdf
