// The OpenType file made around a bare CFF program, and the OS/2 repair of
// TrueType programs.

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "pdf/text/pdf_font_facades.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace pdf {

namespace {

// Appends numbers most significant byte first, as font tables store them. Negative values keep
// their low bits in two's complement, so U16(-200) writes FF 38 and serves signed and unsigned
// fields alike.
class TBytes {
 public:
  void U16(int64_t v) {
    FData.push_back(uint8_t((uint64_t(v) >> 8) & 0xFF));
    FData.push_back(uint8_t(uint64_t(v) & 0xFF));
  }
  void U32(int64_t v) {
    U16((uint64_t(v) >> 16) & 0xFFFF);
    U16(uint64_t(v) & 0xFFFF);
  }
  void U64(int64_t v) {
    U32((uint64_t(v) >> 32) & 0xFFFFFFFF);
    U32(uint64_t(v) & 0xFFFFFFFF);
  }
  void Zeros(size_t n) { FData.insert(FData.end(), n, 0); }
  void Text(const char* s) {
    for (; *s; ++s) FData.push_back(uint8_t(*s));
  }
  const std::vector<uint8_t>& Data() const { return FData; }

 private:
  std::vector<uint8_t> FData;
};

// Round to the nearest integer, ties to even, clamped to 16 bits.
int64_t Round16(double v) {
  // NaN would pass through the clamp and make the cast to an integer undefined.
  if (!std::isfinite(v)) return 0;
  return int64_t(std::clamp(std::nearbyint(v), -32768.0, 65535.0));
}

}  // namespace

// A bare CFF program starts with its major version, 1, and is returned as it is. Other data is
// taken for a font file and its CFF table is pulled out; if that throws or finds nothing, the
// caller gets the original bytes back.
std::vector<uint8_t> TFontFileHelper::GetValidCFFData(std::span<const uint8_t> data) {
  if (data.empty() || data[0] == 1) return {data.begin(), data.end()};
  std::vector<uint8_t> cff;
  try {
    cff = TFontFile::GetCFFData(data);
  } catch (const std::exception&) {
    cff.clear();
  }
  return cff.empty() ? std::vector<uint8_t>(data.begin(), data.end()) : cff;
}

// Wraps the CFF program in the tables an OpenType reader expects. The descriptor may be null, and
// each use of it below has a fallback. Fields within a table are found by position alone, so the
// order and width of the writes must stay as they are.
std::unique_ptr<TFontFile> TFontFileHelper::CreateOpenTypeFile(const TPDFCFFFontProgramFacade& program,
                                                               const TPDFCustomFont& font) {
  const TPDFCustomFontDescriptor* descriptor = font.FontDescriptor();
  // 1-3: the box of the program's and the descriptor's boxes and metrics.
  std::vector<TPointF> points;
  const TPDFRectangle programBox = program.FontBBox();
  if (!programBox.IsNull())
    for (TPointF p : {programBox.BottomLeft(), programBox.BottomRight(), programBox.TopLeft(), programBox.TopRight()})
      points.push_back(p);
  if (descriptor) {
    const TPDFRectangle b = descriptor->FontBBox();
    for (TPointF p : {b.BottomLeft(), b.BottomRight(), b.TopLeft(), b.TopRight()}) points.push_back(p);
    // Ascent and descent join as points on the box edges, so the box can grow in height but not in
    // width.
    points.push_back(TPointF(b.Left(), float(descriptor->StoredAscent())));
    points.push_back(TPointF(b.Right(), float(descriptor->StoredDescent())));
  }
  TPDFRectangle r = TPDFRectangle::Create(points);
  if (!r.IsNull()) {
    // A box wholly left of the origin is moved to start at 0 with no width, and the next line then
    // widens it. With a right edge of -10 and a widest glyph of 1000 it becomes 0 to 1000.
    if (r.Right() <= 0) r = TPDFRectangle::Create(0, r.Bottom(), 0, r.Top());
    if (r.Width() == 0) r.FRight = float(r.Left() + font.MaxGlyphWidth());
  }
  const bool allZero = std::abs(r.Left()) < 0.001 && std::abs(r.Right()) < 0.001 && std::abs(r.Top()) < 0.001 &&
                       std::abs(r.Bottom()) < 0.001;
  // A box without area says nothing about the glyphs, so the full signed 16-bit range takes its
  // place.
  if (r.IsNull() || allZero || r.Width() == 0 || r.Height() == 0)
    r = TPDFRectangle::Create(-32768, -32768, 32767, 32767);
  // 4: ascender and descender.
  const double d = std::max(-32768.0, std::floor(double(r.Bottom())));
  const double a = std::min(32767.0, std::floor(double(r.Top())));
  const double angle = descriptor ? std::abs(descriptor->ItalicAngle()) : 0;
  const double rad = angle * M_PI / 180.0;
  const int32_t glyphCount = program.GlyphCount();

  auto file = std::make_unique<TFontFile>(std::span<const uint8_t>(), true);
  file->AddTable(CreateFontFileTable("CFF ", program.ProgramData()));

  // OS/2, version 4.
  {
    // Without a descriptor the OS/2 metrics are all zero, while hhea below still uses a and d.
    // With A = 800 and D = -200, S is 1000, which gives script sizes of 200, a superscript offset
    // of 640, and a strikeout of size 100 at height 400.
    const double A = descriptor ? a : 0, D = descriptor ? d : 0, S = A - D;
    const bool forceBold = descriptor && (descriptor->Flags() & PDFFontFlagForceBold);
    const int32_t weight = descriptor ? (forceBold ? 700 : descriptor->FontWeight()) : 400;
    const bool bold = forceBold || weight == 700;
    const int32_t widthClass = descriptor ? int32_t(descriptor->FontStretch()) + 1 : 5;
    // The charset keys give the first and last character codes. The start values are reversed on
    // purpose, so an empty charset can be told by first > last.
    int64_t first = INT_MAX, last = INT_MIN;
    for (const auto& [key, value] : program.CFFCharset()) {
      (void)value;
      first = std::min<int64_t>(first, key);
      last = std::max<int64_t>(last, key);
    }
    TBytes b;
    b.U16(4);
    b.U16(font.AvgGlyphWidth());
    b.U16(weight);
    b.U16(widthClass);
    b.U16(4);                                                  // fsType
    b.U16(Round16(S / 5)); b.U16(Round16(S / 5));              // subscript sizes
    b.U16(Round16(S * std::sin(rad))); b.U16(0);               // subscript offsets
    b.U16(Round16(S / 5)); b.U16(Round16(S / 5));              // superscript sizes
    b.U16(Round16(S * std::sin(rad))); b.U16(Round16(A * 4 / 5));
    b.U16(Round16(S / 10)); b.U16(Round16(A / 2));             // strikeout
    b.U16(0);                                                  // sFamilyClass
    b.Zeros(10);                                               // panose
    b.Zeros(16);                                               // unicode ranges
    b.Text("    ");  // no vendor
    b.U16(((descriptor && (descriptor->Flags() & PDFFontFlagItalic)) ? 0x01 : 0) | (bold ? 0x20 : 0));
    // Without this the clamps below would turn the untouched start values into 65535 and 0.
    if (first > last) first = last = 0;  // an empty charset
    b.U16(std::clamp<int64_t>(first, 0, 0xFFFF)); b.U16(std::clamp<int64_t>(last, 0, 0xFFFF));
    b.U16(Round16(A)); b.U16(Round16(D)); b.U16(Round16(1.2 * S));
    // The Windows descent is stored as a positive distance below the baseline, hence the absolute
    // value.
    b.U16(Round16(A)); b.U16(Round16(std::abs(D)));
    b.U32(1); b.U32(0);                                        // code page ranges
    b.U16(descriptor ? descriptor->XHeight() : 0);
    b.U16(descriptor ? descriptor->CapHeight() : 0);
    b.U16(0); b.U16(0); b.U16(0);                              // default, break, max context
    file->AddTable(CreateFontFileTable("OS/2", b.Data()));
  }
  std::unique_ptr<TFontFileCMapTable> cmap = TFontFileCMapTable::CreateFromCharset(program.CFFCharset());
  // The name table is built from the cmap, so it must be made before the next statement moves the
  // cmap into the file.
  auto name = std::make_unique<TFontFileNameTable>(*cmap, font.UniqueName());
  file->AddTable(std::move(cmap));
  // head
  {
    TBytes b;
    b.U32(0x00010000); b.U32(0); b.U32(0); b.U32(0x5F0F3CF5);
    // The flags, then 1000 units per em, the scale in which the box below is read.
    b.U16(0); b.U16(1000);
    b.U64(19); b.U64(19);
    b.U16(Round16(r.Left())); b.U16(Round16(r.Bottom())); b.U16(Round16(r.Right())); b.U16(Round16(r.Top()));
    b.U16(0); b.U16(6); b.U16(0); b.U16(0); b.U16(0);
    file->AddTable(CreateFontFileTable("head", b.Data()));
  }
  // hhea
  {
    const double h = std::nearbyint(a - d);
    double maxWidth = 0, minWidth = 0;
    // Zero and non-finite widths are left out of the extremes, and a minWidth of 0 means none has
    // been found yet. Widths of 0, 250 and 600 give 250 and 600.
    for (double w : font.Widths())
      if (w != 0 && std::isfinite(w)) {
        maxWidth = std::max(maxWidth, w);
        minWidth = minWidth == 0 ? w : std::min(minWidth, w);
      }
    TBytes b;
    b.U32(0x00010000);
    b.U16(Round16(a)); b.U16(Round16(d)); b.U16(Round16(1.2 * h));
    b.U16(Round16(maxWidth)); b.U16(0); b.U16(0);
    b.U16(minWidth == 0 ? int64_t(2147483647) & 0xFFFF : Round16(minWidth));
    // Rise and run of the caret. Upright fonts get 1 and 0, a vertical caret; with h = 1000 and an
    // angle of 12 degrees they are 978 and 208.
    b.U16(angle == 0 ? 1 : Round16(h * std::sin((90 - angle) * M_PI / 180.0)));
    b.U16(Round16(h * std::sin(rad)));
    b.U16(0); b.Zeros(8); b.U16(0);
    // The number of horizontal metrics. The hmtx and maxp tables below get the same count, as
    // readers size hmtx by these numbers.
    b.U16(glyphCount);
    file->AddTable(CreateFontFileTable("hhea", b.Data()));
  }
  file->AddTable(std::make_unique<TFontFileHmtxTable>(glyphCount));
  file->AddTable(std::make_unique<TFontFileMaxpTable>(glyphCount));
  file->AddTable(std::move(name));
  // post, version 3
  {
    TBytes b;
    b.U32(0x00030000);
    const double italic = descriptor ? descriptor->ItalicAngle() : 0;
    // The angle is a signed 16.16 fixed-point number: -12 degrees becomes -786432, written as
    // FFF40000. The clamp keeps the product within 32 bits.
    b.U32(int64_t(std::llround(std::clamp(italic, -32767.0, 32767.0) * 65536.0)));
    int64_t underline = 0;
    if (descriptor) {
      const TPDFRectangle box = descriptor->FontBBox();
      if (!(box.Left() == 0 && box.Right() == 0 && box.Top() == 0 && box.Bottom() == 0))
        underline = Round16(box.Top() / 2.0);
    }
    b.U16(underline);
    b.U16(Round16(double(int16_t(underline)) / 5));
    b.U32(descriptor && (descriptor->Flags() & PDFFontFlagFixedPitch) ? 1 : 0);
    b.Zeros(16);
    file->AddTable(CreateFontFileTable("post", b.Data()));
  }
  return file;
}

// Raises the Windows ascent and descent where they are too small, first to the hhea values and
// then to the descriptor's box; larger values are left alone.
void TFontFileHelper::ValidateOS2Table(TFontFile& file, const TPDFCustomFontDescriptor* descriptor) {
  TFontFileOS2Table* os2 = file.OS2Table();
  if (!os2) return;
  if (TFontFileHheaTable* hhea = file.HheaTable()) {
    if (os2->WinAscent() < hhea->Ascender()) os2->SetWinAscent(hhea->Ascender());
    // The hhea descender is normally negative and the Windows one positive, so -250 asks for at
    // least 250.
    if (os2->WinDescent() < -hhea->Descender()) os2->SetWinDescent(int16_t(-hhea->Descender()));
  }
  TFontFileHeadTable* head = file.HeadTable();
  if (!head || !descriptor) return;
  const TPDFRectangle box = descriptor->FontBBox();
  if (box.Left() == 0 && box.Right() == 0 && box.Top() == 0 && box.Bottom() == 0) return;
  const double height = double(box.Top()) - box.Bottom();
  if (height == 0) return;
  // Scales the box so that its height fills one em. A box from -200 to 900 at 1000 units per em
  // gives k = 0.909, an ascent of 818 and a descent of 182.
  const double k = head->ValidUnitsPerEm() / height;
  const int64_t ascent = Round16(box.Top() * k), descent = Round16(-k * box.Bottom());
  // Round16 can return up to 65535, which would turn negative in the cast, so the value is capped
  // first.
  if (os2->WinAscent() < ascent) os2->SetWinAscent(int16_t(std::min<int64_t>(ascent, 32767)));
  if (os2->WinDescent() < descent) os2->SetWinDescent(int16_t(std::min<int64_t>(descent, 32767)));
}

}  // namespace pdf
