/*
 * Prepares what the inline decoder in the header runs on: the table of probability states and the
 * starting registers. The compact table is converted at compile time into rows that DecodeByte can
 * use without further shifting. Both constructors only point at the caller's bytes and then run
 * Init, which must come last because it already reads from them.
 */
#include "pdf/image/mq_decoder.h"

#include <array>
#include <utility>

namespace pdf {

namespace {

// A state as printed in the standard, with plain indices; Row turns it into the working form.
struct TQeRow {
  uint16_t Qe;
  uint8_t Nmps, Nlps, Switch;
};

// The probability estimation table of the MQ coder (ITU-T T.88 Table E.1).
constexpr TQeRow QeTable[TArithmeticQeConsts::Count] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr TArithmeticQe Row(int32_t i) {
  // Qe moves to the scale of FA, and doubled indices leave bit 0 free for the symbol. From context
  // 0, the less probable symbol gives (2 | 0) ^ 1 = 3: state 1 with symbol 1.
  return TArithmeticQe::Create(uint32_t(QeTable[i].Qe) << 16, uint8_t(QeTable[i].Nmps * 2), uint8_t(QeTable[i].Nlps * 2),
                               QeTable[i].Switch);
}

template <size_t... I>
constexpr std::array<TArithmeticQe, sizeof...(I)> Rows(std::index_sequence<I...>) {
  return {Row(int32_t(I))...};
}

constexpr std::array<TArithmeticQe, TArithmeticQeConsts::Count> QeRows =
    Rows(std::make_index_sequence<TArithmeticQeConsts::Count>());

}  // namespace

// Written once at compile time, read by every decoder.
const TArithmeticQe ArithmeticQeRows[47] = {
    QeRows[0],  QeRows[1],  QeRows[2],  QeRows[3],  QeRows[4],  QeRows[5],  QeRows[6],  QeRows[7],
    QeRows[8],  QeRows[9],  QeRows[10], QeRows[11], QeRows[12], QeRows[13], QeRows[14], QeRows[15],
    QeRows[16], QeRows[17], QeRows[18], QeRows[19], QeRows[20], QeRows[21], QeRows[22], QeRows[23],
    QeRows[24], QeRows[25], QeRows[26], QeRows[27], QeRows[28], QeRows[29], QeRows[30], QeRows[31],
    QeRows[32], QeRows[33], QeRows[34], QeRows[35], QeRows[36], QeRows[37], QeRows[38], QeRows[39],
    QeRows[40], QeRows[41], QeRows[42], QeRows[43], QeRows[44], QeRows[45], QeRows[46]};

const TArithmeticQe* TArithmeticQeConsts::Rows() noexcept { return ArithmeticQeRows; }

TArithmeticState::TArithmeticState(TBigEndianStreamReader& reader) {
  // Consumed counts from the start of this span, not from the start of the reader's data.
  const std::span<const uint8_t> rest = reader.Rest();
  FData = rest.data();
  FLength = rest.size();
  Init();
}

TArithmeticState::TArithmeticState(std::span<const uint8_t> data) {
  FData = data.data();
  FLength = data.size();
  Init();
}

void TArithmeticState::Init() {
  FA = 0x80000000u;
  FC = 0;
  FCt = 0;
  // The buffers keep their default 0xFF, so the first ByteIn acts as if at an end marker.
  if (FLength == 0) return;
  FBuffer0 = NextByte();
  FBuffer1 = NextByte();
  // FC holds the code bits inverted, matching the subtractions in ByteIn: a first byte 0x84 enters
  // as 0x7B0000.
  FC = uint32_t(FBuffer0 ^ 0xFF) << 16;
  ByteIn();
  FC <<= 7;
  // ByteIn supplied 7 or 8 bits and seven are used up, so 0 or 1 remain.
  FCt -= 7;
}

}  // namespace pdf
