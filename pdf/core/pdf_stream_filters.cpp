/*
 * Turns a stream dictionary into a chain of decode filters and runs the stream's bytes through it.
 * PDFDecodeStreamData builds the chain with PDFCreateStreamFilters, which resolves the filter
 * entries and has the factory make each filter by name; the output of one filter then becomes the
 * input of the next. An output cap worked out once from the dictionary goes to each filter, while
 * the expected size goes to the last one. The factory sets repository and cap before it calls
 * Read, and Read must come before decoding for the dictionary's parameters to take effect.
 */
#include "pdf/core/pdf_stream_filters.h"

#include <map>

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_repository_base.h"

namespace pdf {

// --- Base --------------------------------------------------------------------

TPDFCustomStreamFilter::TPDFCustomStreamFilter() = default;
// Defined here because the header only forward-declares TPDFTokenDescription, and the unique_ptr
// member needs the complete type to delete it.
TPDFCustomStreamFilter::~TPDFCustomStreamFilter() = default;

std::unique_ptr<TPDFTokenDescription> TPDFCustomStreamFilter::CreateEODToken() const { return nullptr; }

// The token is made here and not in the constructor, where the virtual call would not reach an
// override. Until Read has run, EODToken() is null.
void TPDFCustomStreamFilter::Read(const TPDFDictionary*) { FEODToken = CreateEODToken(); }

void TPDFCustomStreamFilter::Write(TPDFDictionary&) const {}

// Running out of memory is treated like bad data, so a caller cannot tell either from a stream
// that decodes to nothing. Other exceptions pass through.
TPDFByteArray TPDFCustomStreamFilter::Decode(TPDFByteArray data) {
  try {
    return DoDecode(std::move(data));
  } catch (const EPDFAbortException&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

TPDFByteArray TPDFCustomStreamFilter::DecodeSpan(TPDFByteSpan data) {
  try {
    // The default DoDecodeSpan copies the span into an array first; that allocation also happens
    // inside the try block.
    return DoDecodeSpan(data);
  } catch (const EPDFAbortException&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::unique_ptr<TPDFTokenDescription> TPDFASCIIHexDecodeFilter::CreateEODToken() const {
  return std::make_unique<TPDFTokenDescription>(std::string_view(">"));
}

std::unique_ptr<TPDFTokenDescription> TPDFASCII85DecodeFilter::CreateEODToken() const {
  return std::make_unique<TPDFTokenDescription>(std::string_view("~>"));
}

// --- Flate and LZW ------------------------------------------------------------

TPDFFlateLZWDecodeFilter::TPDFFlateLZWDecodeFilter(int32_t predictor, int32_t colors, int32_t bitsPerComponent,
                                                   int32_t columns) {
  // These values last until Read is called, which starts again from a fresh
  // TPDFPredictorParameters.
  FPredictor.Predictor = predictor;
  FPredictor.Colors = colors;
  FPredictor.BitsPerComponent = bitsPerComponent;
  FPredictor.Columns = columns;
}

void TPDFFlateLZWDecodeFilter::Read(const TPDFDictionary* decodeParameters) {
  TPDFCustomStreamFilter::Read(decodeParameters);
  FPredictor = TPDFPredictorParameters();
  // A virtual call: for LZW it reaches the override that also reads EarlyChange.
  if (decodeParameters) ReadParameters(*decodeParameters);
}

void TPDFFlateLZWDecodeFilter::ReadParameters(const TPDFDictionary& dictionary) {
  // The GetObject tests keep the defaults of TPDFPredictorParameters for keys that are absent.
  if (dictionary.GetObject("BitsPerComponent")) FPredictor.BitsPerComponent = dictionary.GetInteger("BitsPerComponent", 8);
  if (dictionary.GetObject("Colors")) FPredictor.Colors = dictionary.GetInteger("Colors", 1);
  if (dictionary.GetObject("Columns")) FPredictor.Columns = dictionary.GetInteger("Columns", 1);
  // The cast keeps the low eight bits, so 258 is stored as 2, and that is the value the later
  // checks see.
  FPredictor.Predictor = uint8_t(dictionary.GetInteger("Predictor", 1));
}

void TPDFFlateLZWDecodeFilter::Write(TPDFDictionary& parameters) const {
  TPDFCustomStreamFilter::Write(parameters);
  parameters.Add("BitsPerComponent", FPredictor.BitsPerComponent, 8);
  parameters.Add("Colors", FPredictor.Colors, 1);
  parameters.Add("Columns", FPredictor.Columns, 1);
  parameters.Add("Predictor", FPredictor.Predictor, 1);
}

TPDFByteArray TPDFFlateLZWDecodeFilter::DoDecodeSpan(TPDFByteSpan data) {
  // Predictor parameters are checked before anything is decoded.
  PDFCheckPredictorParameters(FPredictor);
  // The cap applies to both stages: DecodeData limits the unpacked bytes, tag bytes included, and
  // the predictor step limits its own output.
  TPDFByteArray decoded = DecodeData(data);
  if (!PDFPredictorApplies(FPredictor.Predictor)) return decoded;
  return PDFPredictorDecode(std::move(decoded), FPredictor, MaxOutputSize());
}

TPDFByteArray TPDFFlateDecodeFilter::DecodeData(TPDFByteSpan data) {
  // The expected size is that of the output after the predictor: PNG rows
  // carry one tag byte more.
  int64_t expected = ExpectedSize();
  if (expected > 0 && FPredictor.Predictor >= 10) {
    // Bytes in one row without its tag, rounded up; the 64-bit cast widens the product. For 100
    // columns, 3 colours and 8 bits this is 300.
    const int64_t row = (int64_t(FPredictor.Columns) * FPredictor.Colors * FPredictor.BitsPerComponent + 7) / 8;
    // Counts the rows, a partial one as whole, and adds a byte to each: 30000 expected bytes in
    // rows of 300 are 100 rows, so 30100. A row size of zero or less makes the size unknown.
    expected = row > 0 ? (expected + row - 1) / row * (row + 1) : -1;
  }
  return PDFFlateDecode(data, MaxOutputSize(), expected);
}

void TPDFLZWDecodeFilter::Read(const TPDFDictionary* decodeParameters) {
  // Must come before the base Read, which calls ReadParameters from inside; a reset afterwards
  // would overwrite an EarlyChange just read.
  FEarlyChangeValue = true;
  TPDFFlateLZWDecodeFilter::Read(decodeParameters);
}

void TPDFLZWDecodeFilter::ReadParameters(const TPDFDictionary& dictionary) {
  TPDFFlateLZWDecodeFilter::ReadParameters(dictionary);
  TPDFBase* value = dictionary.GetObject("EarlyChange");
  // Both a boolean and a number are accepted, with 0 meaning false. A missing key or another type
  // fails both casts and leaves true in place.
  if (auto* boolean = dynamic_cast<TPDFBoolean*>(value))
    FEarlyChangeValue = boolean->Value();
  else if (auto* number = dynamic_cast<TPDFNumericObject*>(value))
    FEarlyChangeValue = number->NumberValue() != 0;
}

void TPDFLZWDecodeFilter::Write(TPDFDictionary& parameters) const {
  TPDFFlateLZWDecodeFilter::Write(parameters);
  if (!FEarlyChangeValue) parameters.Add("EarlyChange", false);
}

TPDFByteArray TPDFLZWDecodeFilter::DecodeData(TPDFByteSpan data) {
  return PDFLZWDecode(data, FEarlyChangeValue, MaxOutputSize());
}

// --- CCITT fax ----------------------------------------------------------------

void TPDFCCITTFaxDecodeFilter::Read(const TPDFDictionary* decodeParameters) {
  TPDFCustomStreamFilter::Read(decodeParameters);
  // Starting afresh keeps values of an earlier Read from surviving when there is no dictionary
  // now.
  FParameters = TPDFCCITTFaxParameters();
  if (!decodeParameters) return;
  const TPDFDictionary& d = *decodeParameters;
  FParameters.K = d.GetInteger("K", 0);
  FParameters.EndOfLine = d.GetBoolean("EndOfLine", false);
  FParameters.EncodedByteAlign = d.GetBoolean("EncodedByteAlign", false);
  FParameters.Columns = d.GetInteger("Columns", 1728);
  FParameters.Rows = d.GetInteger("Rows", 0);
  FParameters.EndOfBlock = d.GetBoolean("EndOfBlock", true);
  FParameters.BlackIs1 = d.GetBoolean("BlackIs1", false);
  FParameters.DamagedRowsBeforeError = d.GetInteger("DamagedRowsBeforeError", 0);
}

void TPDFCCITTFaxDecodeFilter::Write(TPDFDictionary& d) const {
  // Any negative K selects pure two-dimensional coding, so the exact value carries no meaning: -5
  // is written as -1.
  if (FParameters.K != 0) d.Add("K", FParameters.K < 0 ? -1 : FParameters.K);
  d.Add("EndOfLine", FParameters.EndOfLine);
  d.Add("EncodedByteAlign", FParameters.EncodedByteAlign);
  d.Add("Columns", FParameters.Columns);
  d.Add("Rows", FParameters.Rows);
  d.Add("EndOfBlock", FParameters.EndOfBlock);
  d.Add("BlackIs1", FParameters.BlackIs1);
  d.Add("DamagedRowsBeforeError", FParameters.DamagedRowsBeforeError);
}

// --- Factory ------------------------------------------------------------------

namespace {

using TFilterCreator = TPDFCustomStreamFilter* (*)();

// Gives each class a creator of the same plain function type, so that all fit in one table. The
// raw pointer is unowned until the caller puts it in a TPDFRef.
template <class T>
TPDFCustomStreamFilter* CreateFilter() {
  return new T();
}

// The registry: long and short names in one map, filled once (thread-safe
// static initialisation); an existing name is never replaced.
const std::map<std::string, TFilterCreator>& Registry() {
  static const std::map<std::string, TFilterCreator> registry = [] {
    std::map<std::string, TFilterCreator> map;
    // A new filter class becomes known by being listed here. It must override GetName, or it would
    // be registered under the empty name.
    const TFilterCreator creators[] = {
        &CreateFilter<TPDFFlateDecodeFilter>,   &CreateFilter<TPDFLZWDecodeFilter>,
        &CreateFilter<TPDFASCIIHexDecodeFilter>, &CreateFilter<TPDFASCII85DecodeFilter>,
        &CreateFilter<TPDFRunLengthDecodeFilter>, &CreateFilter<TPDFDCTDecodeFilter>,
        &CreateFilter<TPDFCCITTFaxDecodeFilter>, &CreateFilter<TPDFJBIG2DecodeFilter>,
        &CreateFilter<TPDFJPXDecodeFilter>,
    };
    for (const TFilterCreator create : creators) {
      // The names are virtual methods, so one throwaway instance per class supplies them.
      TPDFRef<TPDFCustomStreamFilter> probe(create());
      const std::string name = probe->GetName(), shortName = probe->GetShortName();
      map.emplace(name, create);
      // JBIG2Decode has no separate abbreviation and gets a single entry.
      if (shortName != name) map.emplace(shortName, create);
    }
    return map;
  }();
  return registry;
}

// Null stays null, and without a repository a reference comes back as it is.
TPDFBase* Resolve(TPDFCustomRepository* repository, TPDFBase* value) {
  if (value && repository && value->ObjectType() == otIndirectReference) return repository->ResolveReference(value);
  return value;
}

}  // namespace

TPDFRef<TPDFCustomStreamFilter> TPDFStreamFilterFactory::Create(const std::string& filterName, TPDFBase* parameters,
                                                                TPDFCustomRepository* repository,
                                                                int64_t maxOutputSize) {
  const auto& registry = Registry();
  const auto found = registry.find(filterName);
  TPDFRef<TPDFCustomStreamFilter> filter(found != registry.end() ? found->second() : new TPDFUnknownStreamFilter());
  // Repository and cap are set first so that an override of Read can already use them.
  filter->SetRepository(repository);
  filter->SetMaxOutputSize(maxOutputSize);
  parameters = Resolve(repository, parameters);
  filter->Read(dynamic_cast<const TPDFDictionary*>(parameters));
  return filter;
}

// --- Chain --------------------------------------------------------------------

int64_t PDFStreamOutputCap(const TPDFDictionary& dictionary, const TPDFLimits& limits) {
  std::string subtype;
  if (!dictionary.TryGetString("Subtype", subtype) || subtype != "Image") return limits.MaxDecodedStreamSize;
  const int64_t width = dictionary.GetInteger("Width", 0), height = dictionary.GetInteger("Height", 0);
  int64_t bits = dictionary.GetInteger("BitsPerComponent", 8);
  // Without usable dimensions nothing can be estimated, so the general image limit applies.
  if (width <= 0 || height <= 0) return limits.MaxDecodedImageSize;
  // An implausible depth counts as the largest one accepted, which makes the cap too generous
  // rather than too tight.
  if (bits < 1 || bits > 16) bits = 16;
  // Up to four components (or a sample per pixel of a mask) and a predictor
  // byte per row; twice that leaves room for slack at the end of the data.
  const int64_t row = (width * 4 * bits + 7) / 8 + 1;
  // Dividing the limit avoids forming row * height before it is known to fit within the limit.
  if (row > limits.MaxDecodedImageSize / height) return limits.MaxDecodedImageSize;
  // An image of 100 by 50 at 8 bits has rows of 401 bytes, giving 2 * 401 * 50 + 65536 = 105636.
  return std::min(limits.MaxDecodedImageSize, 2 * row * height + 65536);
}

int64_t PDFExpectedDecodedSize(const TPDFDictionary& dictionary) {
  const int32_t dl = dictionary.GetInteger("DL", -1);
  if (dl > 0) return dl;
  std::string subtype;
  if (!dictionary.TryGetString("Subtype", subtype) || subtype != "Image") return -1;
  const int64_t width = dictionary.GetInteger("Width", 0), height = dictionary.GetInteger("Height", 0);
  // With both sides at most 2^20, four components and 16 bits, the product below stays within 2^43
  // and cannot overflow.
  if (width <= 0 || height <= 0 || width > 1 << 20 || height > 1 << 20) return -1;
  bool mask = false;
  int64_t components = -1;
  int64_t bits = dictionary.GetInteger("BitsPerComponent", 8);
  // A mask has one bit per pixel, whatever BitsPerComponent says.
  if (dictionary.TryGetBoolean("ImageMask", mask) && mask) {
    components = 1;
    bits = 1;
  } else {
    std::string space;
    // A colour space not given by one of these names leaves components at -1, so the size is
    // unknown.
    if (dictionary.TryGetString("ColorSpace", space)) {
      if (space == "DeviceGray" || space == "G" || space == "CalGray") components = 1;
      else if (space == "DeviceRGB" || space == "RGB" || space == "CalRGB") components = 3;
      else if (space == "DeviceCMYK" || space == "CMYK") components = 4;
    }
  }
  if (components < 0 || bits < 1 || bits > 16) return -1;
  // Each row is padded to a whole byte: a mask 10 pixels wide takes 2 bytes a row, so 5 rows take
  // 10.
  return (width * components * bits + 7) / 8 * height;
}

TPDFStreamFilters PDFCreateStreamFilters(const TPDFDictionary* dictionary, TPDFCustomRepository* repository,
                                         const TPDFLimits& limits) {
  TPDFStreamFilters filters;
  if (!dictionary) return filters;
  TPDFBase* filter = Resolve(repository, dictionary->GetObject("Filter"));
  if (!filter) return filters;
  const int64_t cap = PDFStreamOutputCap(*dictionary, limits);
  TPDFBase* parameters = Resolve(repository, dictionary->GetObject("DecodeParms"));
  // A comment object can also be a TPDFString, and its text must not be taken for a filter name.
  if (auto* name = dynamic_cast<TPDFString*>(filter); name && filter->ObjectType() != otComment) {
    filters.Add(TPDFStreamFilterFactory::Create(name->Value(), parameters, repository, cap));
    filters.Items(0)->SetExpectedSize(PDFExpectedDecodedSize(*dictionary));
    return filters;
  }
  auto* array = dynamic_cast<TPDFArray*>(filter);
  // A Filter entry of another type counts as no filter, unlike a wrong element inside an array,
  // which aborts.
  if (!array) return filters;
  // Checked before any filter is made. PDFDecodeStreamData turns the abort into empty data; direct
  // callers of this function receive the exception.
  if (array->Count() > PDFMaxStreamFilterCount) throw EPDFAbortException();
  auto* parameterArray = dynamic_cast<TPDFArray*>(parameters);
  // A single parameter dictionary beside a one-element Filter array belongs
  // to that filter.
  TPDFBase* single = array->Count() == 1 && dynamic_cast<TPDFDictionary*>(parameters) ? parameters : nullptr;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* element = Resolve(repository, array->GetElement(i));
    auto* name = dynamic_cast<TPDFString*>(element);
    if (!name) throw EPDFAbortException();  // a filter that is not named
    // The entry may still be a reference here, as the factory resolves it.
    TPDFBase* elementParameters = single;
    // Each filter has its own entry; a shorter array leaves the later filters
    // without parameters.
    if (parameterArray && i < parameterArray->Count()) elementParameters = parameterArray->GetElement(i);
    filters.Add(TPDFStreamFilterFactory::Create(name->Value(), elementParameters, repository, cap));
  }
  // The dictionary describes the result of the whole chain, so the size fits the last filter
  // alone; the earlier ones stay at -1. For ASCII85Decode followed by FlateDecode, only the Flate
  // filter gets it.
  if (filters.Count() > 0) filters.Items(filters.Count() - 1)->SetExpectedSize(PDFExpectedDecodedSize(*dictionary));
  return filters;
}

std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository, const TPDFLimits& limits) {
  try {
    TPDFStreamFilters filters = PDFCreateStreamFilters(&dictionary, repository, limits);
    // Without filters the data come back unchanged. Decode is used and not DecodeImage, so DCT
    // data leave the chain still as JPEG. A filter that fails hands empty data to the next one,
    // and the loop goes on.
    for (int32_t i = 0; i < filters.Count(); ++i) data = filters.Items(i)->Decode(std::move(data));
    return data;
  } catch (const EPDFAbortException&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<uint8_t> PDFDecodeStreamData(const TPDFDictionary& dictionary, std::vector<uint8_t> data,
                                         TPDFCustomRepository* repository) {
  return PDFDecodeStreamData(dictionary, std::move(data), repository, TPDFLimits::Default());
}

}  // namespace pdf
