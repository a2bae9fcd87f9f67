#pragma once
// The eexec encryption of Type 1 font programs, in its two stored forms:
// binary bytes and hexadecimal text. Decryption drops the four random lead
// bytes; the binary cipher also encrypts, with lead bytes chosen so that the
// output never looks hexadecimal and does not begin with white-space.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

class TPDFType1FontCipher {
 public:
  // The window is the whole array, or `length` bytes from `start` (cut to the data).
  explicit TPDFType1FontCipher(std::span<const uint8_t> data);
  TPDFType1FontCipher(std::span<const uint8_t> data, int64_t start, int64_t length);
  virtual ~TPDFType1FontCipher() = default;

  // The plain bytes of the window without the lead bytes.
  std::vector<uint8_t> Decrypt();

  static bool IsASCIISymbol(uint8_t c);
  // The four bytes from `start` are all white-space or hexadecimal digits.
  static bool IsASCIICipher(std::span<const uint8_t> data, int64_t start);

 protected:
  virtual uint16_t GetInitialKey() const { return 0; }
  virtual int32_t GetSkipCount() const { return 0; }
  // The next cipher byte, or −1 at the end.
  virtual int32_t ReadByte() = 0;
  int32_t ReadRawByte() { return FCurrentPosition < FEndPosition ? FData[size_t(FCurrentPosition++)] : -1; }
  void ResetKey() { FR = GetInitialKey(); FKeySet = true; }
  uint16_t& Key() {
    if (!FKeySet) ResetKey();
    return FR;
  }

  std::span<const uint8_t> FData;
  int64_t FCurrentPosition = 0;
  int64_t FEndPosition = 0;

 private:
  uint16_t FR = 0;
  bool FKeySet = false;
};

class TPDFType1FontEexecCipher : public TPDFType1FontCipher {
 public:
  using TPDFType1FontCipher::TPDFType1FontCipher;
  // nullptr for fewer than 4 bytes; the hexadecimal form when the first four
  // bytes are white-space or hexadecimal digits, else the binary one.
  static std::unique_ptr<TPDFType1FontEexecCipher> CreateCipher(std::span<const uint8_t> data, int64_t start,
                                                                int64_t length);

 protected:
  uint16_t GetInitialKey() const override { return 55665; }
  int32_t GetSkipCount() const override { return 4; }
};

class TPDFType1FontEexecASCIICipher : public TPDFType1FontEexecCipher {
 public:
  using TPDFType1FontEexecCipher::TPDFType1FontEexecCipher;

 protected:
  int32_t ReadByte() override;
};

class TPDFType1FontEexecBinaryCipher : public TPDFType1FontEexecCipher {
 public:
  using TPDFType1FontEexecCipher::TPDFType1FontEexecCipher;
  // The binary eexec form of the window's plain bytes, four lead bytes first.
  std::vector<uint8_t> Encrypt();

 protected:
  int32_t ReadByte() override { return ReadRawByte(); }
};

}  // namespace pdf
