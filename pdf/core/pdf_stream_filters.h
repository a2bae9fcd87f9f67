#pragma once
// The decode filter chain of a stream: the filter classes, the factory that
// makes them by name, and the chain built from a stream dictionary.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_referenced.h"

namespace pdf {

class TPDFBase;
class TPDFDictionary;
class TPDFCustomRepository;
class TPDFTokenDescription;

// --- The filter base -----------------------------------------------------------

class TPDFCustomStreamFilter : public TPDFReferencedObject {
 public:
  TPDFCustomStreamFilter();
  ~TPDFCustomStreamFilter() override;

  // The end-of-data token of the filter (for inline image data); none here.
  virtual std::unique_ptr<TPDFTokenDescription> CreateEODToken() const;
  // Decodes one buffer; a fault raises EPDFAbortException.
  virtual TPDFByteArray DoDecode(TPDFByteArray data) = 0;
  // Takes the decode parameters (null for none). Overrides call the base first.
  virtual void Read(const TPDFDictionary* decodeParameters);
  // The filter's PDF name and its inline-image abbreviation.
  virtual std::string GetName() const { return {}; }
  virtual std::string GetShortName() const { return {}; }
  // Adds the filter's parameters that differ from their defaults.
  virtual void Write(TPDFDictionary& parameters) const;
  // The data of an image whose last filter this is: the image codecs decode
  // DCT, JPX and JBIG2 data; every other filter gives its plain decoding.
  virtual TPDFByteArray DecodeImage(TPDFByteArray data) { return Decode(std::move(data)); }

  // Runs DoDecode; an abort (also a failed fax decoding) gives empty data.
  TPDFByteArray Decode(TPDFByteArray data);
  // The same for bytes the caller keeps (no copy where the filter reads
  // its input in place, as Flate and LZW do).
  TPDFByteArray DecodeSpan(TPDFByteSpan data);
  virtual TPDFByteArray DoDecodeSpan(TPDFByteSpan data) { return DoDecode(TPDFByteArray(data.begin(), data.end())); }
  // The size the decoded data are expected to have (-1: unknown); a hint
  // for sizing the output once, never a bound.
  int64_t ExpectedSize() const noexcept { return FExpectedSize; }
  void SetExpectedSize(int64_t value) noexcept { FExpectedSize = value; }
  const TPDFTokenDescription* EODToken() const { return FEODToken.get(); }

  // The most bytes one decoding may produce.
  int64_t MaxOutputSize() const noexcept { return FMaxOutputSize; }
  void SetMaxOutputSize(int64_t value) noexcept { FMaxOutputSize = value; }
  // The store that resolves indirect parameter values (not owned; may be null).
  TPDFCustomRepository* Repository() const noexcept { return FRepository; }
  void SetRepository(TPDFCustomRepository* value) noexcept { FRepository = value; }

 private:
  std::unique_ptr<TPDFTokenDescription> FEODToken;
  int64_t FMaxOutputSize = PDFDefaultMaxDecodedSize;
  int64_t FExpectedSize = -1;
  TPDFCustomRepository* FRepository = nullptr;
};

using TPDFStreamFilters = TPDFObjectList<TPDFCustomStreamFilter>;

// Any name that is not registered: passes the data through.
class TPDFUnknownStreamFilter : public TPDFCustomStreamFilter {
 public:
  TPDFByteArray DoDecode(TPDFByteArray data) override { return data; }
  std::string GetShortName() const override { return "_"; }
};

// --- Flate and LZW -------------------------------------------------------------

class TPDFFlateLZWDecodeFilter : public TPDFCustomStreamFilter {
 public:
  TPDFFlateLZWDecodeFilter() = default;
  TPDFFlateLZWDecodeFilter(int32_t predictor, int32_t colors, int32_t bitsPerComponent, int32_t columns);

  TPDFByteArray DoDecode(TPDFByteArray data) override { return DoDecodeSpan(data); }
  TPDFByteArray DoDecodeSpan(TPDFByteSpan data) override;
  void Read(const TPDFDictionary* decodeParameters) override;
  void Write(TPDFDictionary& parameters) const override;
  virtual TPDFByteArray DecodeData(TPDFByteSpan data) = 0;
  virtual void ReadParameters(const TPDFDictionary& dictionary);

  const TPDFPredictorParameters& Predictor() const noexcept { return FPredictor; }

 protected:
  TPDFPredictorParameters FPredictor;
};

class TPDFFlateDecodeFilter : public TPDFFlateLZWDecodeFilter {
 public:
  using TPDFFlateLZWDecodeFilter::TPDFFlateLZWDecodeFilter;
  std::string GetName() const override { return "FlateDecode"; }
  std::string GetShortName() const override { return "Fl"; }
  TPDFByteArray DecodeData(TPDFByteSpan data) override;
  static TPDFByteArray Encode(TPDFByteSpan data) { return PDFFlateEncode(data); }
};

class TPDFLZWDecodeFilter : public TPDFFlateLZWDecodeFilter {
 public:
  using TPDFFlateLZWDecodeFilter::TPDFFlateLZWDecodeFilter;
  std::string GetName() const override { return "LZWDecode"; }
  std::string GetShortName() const override { return "LZW"; }
  TPDFByteArray DecodeData(TPDFByteSpan data) override;
  void Read(const TPDFDictionary* decodeParameters) override;
  void ReadParameters(const TPDFDictionary& dictionary) override;
  void Write(TPDFDictionary& parameters) const override;
  bool EarlyChange() const noexcept { return FEarlyChangeValue; }

 private:
  bool FEarlyChangeValue = true;
};

// --- ASCIIHex, ASCII85, RunLength ----------------------------------------------

class TPDFASCIIHexDecodeFilter : public TPDFCustomStreamFilter {
 public:
  std::unique_ptr<TPDFTokenDescription> CreateEODToken() const override;
  std::string GetName() const override { return "ASCIIHexDecode"; }
  std::string GetShortName() const override { return "AHx"; }
  TPDFByteArray DoDecode(TPDFByteArray data) override { return PDFASCIIHexDecode(data); }
};

class TPDFASCII85DecodeFilter : public TPDFCustomStreamFilter {
 public:
  std::unique_ptr<TPDFTokenDescription> CreateEODToken() const override;
  std::string GetName() const override { return "ASCII85Decode"; }
  std::string GetShortName() const override { return "A85"; }
  TPDFByteArray DoDecode(TPDFByteArray data) override { return PDFASCII85Decode(data); }
};

class TPDFRunLengthDecodeFilter : public TPDFCustomStreamFilter {
 public:
  std::string GetName() const override { return "RunLengthDecode"; }
  std::string GetShortName() const override { return "RL"; }
  TPDFByteArray DoDecode(TPDFByteArray data) override { return PDFRunLengthDecode(data, MaxOutputSize()); }
};

// --- CCITT fax -----------------------------------------------------------------

class TPDFCCITTFaxDecodeFilter : public TPDFCustomStreamFilter {
 public:
  std::string GetName() const override { return "CCITTFaxDecode"; }
  std::string GetShortName() const override { return "CCF"; }
  TPDFByteArray DoDecode(TPDFByteArray data) override { return PDFCCITTFaxDecode(data, FParameters, MaxOutputSize()); }
  void Read(const TPDFDictionary* decodeParameters) override;
  void Write(TPDFDictionary& parameters) const override;
  const TPDFCCITTFaxParameters& Parameters() const noexcept { return FParameters; }

 private:
  TPDFCCITTFaxParameters FParameters;
};

// --- Image filters -------------------------------------------------------------

// What the image codecs receive for DCT, JPX and JBIG2 data.
struct TPDFImageDecodeRequest {
  std::string FilterName;
  const TPDFDictionary* DecodeParms = nullptr;  // valid during the call only
  int32_t ColorTransform = -1;                  // DCT: 0, 1, or -1 when not given
  bool HasGlobals = false;                      // JBIG2: global segments given
  TPDFByteArray JBIG2Globals;
  int64_t MaxOutputSize = 0;                    // the filter's output cap (0: not known)
};
// Decodes image data; returns false when the image is not decodable.
using TPDFImageDecoderHook = std::function<bool(const TPDFImageDecodeRequest& request, const TPDFByteArray& data,
                                                TPDFByteArray& decoded)>;
// Installs the decoder of the image codecs (an empty function: none).
void PDFSetImageDecoderHook(TPDFImageDecoderHook hook);

class TPDFImageStreamFilter : public TPDFCustomStreamFilter {
 public:
  void Read(const TPDFDictionary* decodeParameters) override;
  // Hands the data and the parameters to the image codecs; empty data when
  // no codec takes the image.
  TPDFByteArray DecodeImage(TPDFByteArray data) override;
  const TPDFImageDecodeRequest& Request() const noexcept { return FRequest; }

 protected:
  TPDFImageDecodeRequest FRequest;
  TPDFRef<TPDFDictionary> FDecodeParms;
};

class TPDFDCTDecodeFilter : public TPDFImageStreamFilter {
 public:
  std::string GetName() const override { return "DCTDecode"; }
  std::string GetShortName() const override { return "DCT"; }
  // JPEG data stays as it is; only the image codecs decode it.
  TPDFByteArray DoDecode(TPDFByteArray data) override { return data; }
  // Leading white space before the JPEG data is dropped.
  TPDFByteArray DecodeImage(TPDFByteArray data) override;
  // "ColorTransform" 0 or 1; any other number aborts.
  void Read(const TPDFDictionary* decodeParameters) override;
  void Write(TPDFDictionary& parameters) const override;
  bool ColorTransform() const noexcept { return FColorTransform; }

 private:
  bool FColorTransform = false;
};

class TPDFJPXDecodeFilter : public TPDFImageStreamFilter {
 public:
  std::string GetName() const override { return "JPXDecode"; }
  std::string GetShortName() const override { return "JPX"; }
  // JPEG 2000 data has no plain decoding: aborts.
  TPDFByteArray DoDecode(TPDFByteArray data) override;
};

// The global segments of JBIG2 images.
class TJBIG2GlobalSegments : public TPDFReferencedObject {
 public:
  explicit TJBIG2GlobalSegments(TPDFByteArray data) : FData(std::move(data)) {}
  const TPDFByteArray& Data() const noexcept { return FData; }
  // From a reference (through the repository), a stream (its decoded data) or
  // a string; anything else aborts, as does a globals stream that needs itself.
  static TPDFRef<TJBIG2GlobalSegments> Parse(TPDFCustomRepository* repository, TPDFBase* value);

 private:
  TPDFByteArray FData;
};

class TPDFJBIG2DecodeFilter : public TPDFImageStreamFilter {
 public:
  std::string GetName() const override { return "JBIG2Decode"; }
  std::string GetShortName() const override { return "JBIG2Decode"; }
  TPDFByteArray DoDecode(TPDFByteArray data) override;
  void Read(const TPDFDictionary* decodeParameters) override;
  void Write(TPDFDictionary& parameters) const override;
  const TJBIG2GlobalSegments* GlobalSegments() const noexcept { return FGlobalSegments.Get(); }

 private:
  TPDFRef<TJBIG2GlobalSegments> FGlobalSegments;
};

// --- Factory and chain ---------------------------------------------------------

class TPDFStreamFilterFactory {
 public:
  // A new filter for a PDF name or an abbreviation (exact letter case), the
  // unknown filter for any other name. The parameters count only when they
  // are a dictionary.
  static TPDFRef<TPDFCustomStreamFilter> Create(const std::string& filterName, TPDFBase* parameters,
                                                TPDFCustomRepository* repository = nullptr,
                                                int64_t maxOutputSize = PDFDefaultMaxDecodedSize);
};

// Longest filter chain accepted.
inline constexpr int32_t PDFMaxStreamFilterCount = 16;

// The chain of a stream dictionary ("Filter", "DecodeParms") in application
// order; empty without filters. A bad parameter (a DCT "ColorTransform" other
// than 0 or 1, "JBIG2Globals" of the wrong kind, a chain longer than
// PDFMaxStreamFilterCount) raises EPDFAbortException.
TPDFStreamFilters PDFCreateStreamFilters(const TPDFDictionary* dictionary, TPDFCustomRepository* repository = nullptr,
                                         const TPDFLimits& limits = TPDFLimits::Default());

// The size a stream's whole filter chain is expected to produce: "DL", else
// for an image of a device colour space (or a mask) its rows; -1 when unknown.
int64_t PDFExpectedDecodedSize(const TPDFDictionary& dictionary);

// The output cap of one decoding step of a stream: for an image twice its
// expected size plus a margin (within MaxDecodedImageSize), else
// MaxDecodedStreamSize.
int64_t PDFStreamOutputCap(const TPDFDictionary& dictionary, const TPDFLimits& limits);

// Runs a stream's (already deciphered) data through the filters that its
// dictionary names in "Filter"/"DecodeParms", in application order.
// A failure inside any filter gives empty data; bad data never throws.
// The repository, when given, resolves indirect filter entries.
std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository);
std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository, const TPDFLimits& limits);

}  // namespace pdf
