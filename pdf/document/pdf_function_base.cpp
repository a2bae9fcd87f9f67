/*
 * Turns a PDF function object into a TPDFCustomFunction, evaluates it between two clipping steps
 * and writes it out again. Parse resolves a reference, picks a class from the name or the
 * "FunctionType", creates the object and has ReadFunction fill it; nested calls on the same thread
 * share a chain that stops loops and deep nesting. CreateTransformedComponents wraps the virtual
 * PerformTransformation, so a type supplies only its own arithmetic. Both one-argument Write forms
 * fill their dictionary through the two-argument one, and WriteElement chooses between a name, a
 * reference and the body in place.
 */
#include "pdf/document/pdf_function_base.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pdf {

namespace {

// The functions being parsed on this thread, outermost first: a stitching
// function that holds itself, or nesting past the limit, ends as nothing.
struct TParseChain {
  std::vector<const TPDFBase*> Objects;
  // Runs parallel to Objects: entry i is the object number of Objects[i], or PDFInvalidValue for
  // an object without one.
  std::vector<int32_t> Numbers;
};
// One chain per thread, so no lock is needed and two threads parsing the same function do not take
// each other for a loop.
thread_local TParseChain parseChain;

// Keeps one entry on the chain for as long as it lives. The destructor pops it even when
// ReadFunction throws; otherwise a stale entry would make later parses of that object fail on this
// thread.
class TParseScope {
 public:
  TParseScope(const TPDFBase* object, int32_t number) {
    parseChain.Objects.push_back(object);
    parseChain.Numbers.push_back(number);
  }
  ~TParseScope() {
    parseChain.Objects.pop_back();
    parseChain.Numbers.pop_back();
  }
  // A copy would pop the chain twice for a single push.
  TParseScope(const TParseScope&) = delete;
  TParseScope& operator=(const TParseScope&) = delete;
};

// Matches by address or by object number, so a function is recognised even when it is reached
// through another in-memory object with the same number. Numbers of zero or below match nothing.
bool IsBeingParsed(const TPDFBase* object, int32_t number) {
  if (std::find(parseChain.Objects.begin(), parseChain.Objects.end(), object) != parseChain.Objects.end())
    return true;
  return number > 0 && std::find(parseChain.Numbers.begin(), parseChain.Numbers.end(), number) != parseChain.Numbers.end();
}

// The two gray-to-CMYK programs that are evaluated without the calculator.
const char* const kGrayToCMYKPrograms[] = {
    "{dup 0 mul exch dup 0 mul exch dup 0 mul exch 1 mul }",
    "{1.000000 2 1 roll 1.000000 2 1 roll 1.000000 2 1 roll 0 index 1.000000 \\ncvr exch sub 2 1 roll 5 -1 roll "
    "1.000000 cvr exch sub 5 1 \\nroll 4 -1 roll 1.000000 cvr exch sub 4 1 roll 3 -1 roll 1.000000 \\ncvr exch sub "
    "3 1 roll 2 -1 roll 1.000000 cvr exch sub 2 1 \\nroll pop }",
};

// Anything but an integer or a real, a missing element included, gives the InvalidOutput marker
// instead of an error, so one bad element does not shift the pairs after it.
double ElementAsDouble(const TPDFArray* array, int32_t index) {
  const TPDFBase* e = array->GetElement(index);
  if (!e || (e->GetObjectType() != otInteger && e->GetObjectType() != otDouble)) return TPDFCustomFunction::InvalidOutput;
  return TPDFUtils::ConvertToDouble(e);
}

}  // namespace

TPDFCustomFunction::~TPDFCustomFunction() = default;

const TPDFLimits& TPDFCustomFunction::Limits() const {
  if (TPDFDocumentRepository* repository = GetRepository()) return repository->Limits();
  return TPDFLimits::Default();
}

std::vector<double> TPDFCustomFunction::PerformTransformation(const std::vector<double>& arguments) const {
  return arguments;
}

void TPDFCustomFunction::ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) {
  (void)IsValidFunctionData(data);
  // Old limits go first, so reading again replaces them and a null dictionary leaves the function
  // without any.
  FDomain.clear();
  FRanges.clear();
  if (!dictionary) return;
  const int32_t maxComponents = Limits().MaxColorComponents;
  TPDFArray* domain = nullptr;
  if (dictionary->TryGetArray("Domain", domain) && domain) {
    // An odd last element is dropped and the count is capped: 5 elements give 2 pairs.
    const int32_t pairs = std::min(domain->Count() / 2, maxComponents);
    for (int32_t i = 0; i < pairs; ++i) {
      const double a = ElementAsDouble(domain, 2 * i), b = ElementAsDouble(domain, 2 * i + 1);
      // The bounds are put in order, so a domain of [1 0] is stored as Min 0, Max 1.
      FDomain.push_back({std::min(a, b), std::max(a, b)});
    }
  }
  TPDFArray* range = nullptr;
  if (dictionary->TryGetArray("Range", range) && range) {
    const int32_t pairs = std::min(range->Count() / 2, maxComponents);
    for (int32_t i = 0; i < pairs; ++i) FRanges.push_back({ElementAsDouble(range, 2 * i), ElementAsDouble(range, 2 * i + 1)});
  } else if (IsRangeRequired()) {
    TPDFUtils::Abort();
  }
}

void TPDFCustomFunction::ClipToRanges(std::vector<double>& values, const TDoubleRanges& ranges) {
  // With a different number of values and ranges there is no telling which range belongs to which
  // value, so nothing is changed.
  if (ranges.empty() || ranges.size() != values.size()) return;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] < ranges[i].Min) values[i] = ranges[i].Min;
    if (values[i] > ranges[i].Max) values[i] = ranges[i].Max;
  }
}

std::vector<double> TPDFCustomFunction::CreateTransformedComponents(const std::vector<double>& arguments) const {
  std::vector<double> r = arguments;
  // This has to come before clipping: a NaN compares false with both bounds and would pass through
  // ClipToRanges unchanged. With a domain of 0 to 1, an input of 1.5 becomes 1 and a NaN becomes
  // 0.
  for (double& v : r)
    if (!std::isfinite(v)) v = 0;
  ClipToRanges(r, FDomain);
  r = PerformTransformation(r);
  // The same condition as in ClipToRanges; it also keeps the index into FRanges within bounds when
  // the evaluation returns another number of values. With a range of 0.2 to 1, a NaN or an
  // infinite output becomes 0.2.
  const bool clipped = !FRanges.empty() && FRanges.size() == r.size();
  for (size_t i = 0; i < r.size(); ++i)
    if (!std::isfinite(r[i])) r[i] = clipped ? FRanges[i].Min : 0;
  ClipToRanges(r, FRanges);
  return r;
}

bool TPDFCustomFunction::IsSame(const TPDFCustomFunction* function) const {
  if (!function) return false;
  // The bounds are compared exactly, without a tolerance, and data that a concrete type adds takes
  // no part here.
  return Number() == function->Number() && FDomain == function->FDomain && FRanges == function->FRanges;
}

void TPDFCustomFunction::TransformComponents(std::vector<double>& components) const {
  // The vector may change its length, as a function can have more or fewer outputs than inputs.
  components = CreateTransformedComponents(components);
}

void TPDFCustomFunction::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  (void)helper;
  if (!dictionary) return;
  dictionary->Add("FunctionType", Number());
  if (!FDomain.empty()) dictionary->Add("Domain", FDomain);
  if (!FRanges.empty()) dictionary->Add("Range", FRanges);
}

TPDFRef<TPDFBase> TPDFCustomFunction::Write(TPDFWriterHelper* helper) const {
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  Write(helper, dictionary.Get());
  if (!HasStreamData()) return TPDFRef<TPDFBase>(dictionary.Get());
  std::vector<uint8_t> data = StreamData();
  // The size must be taken before the next statement moves the data away.
  dictionary->Add("Length", int32_t(data.size()));
  TPDFRef<TPDFStream> stream(new TPDFStream(std::move(data), dictionary.Get()));
  return TPDFRef<TPDFBase>(stream.Get());
}

TPDFRef<TPDFBase> TPDFCustomFunction::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> dictionary = helper.CreateDictionary();
  Write(&helper, dictionary.Get());
  if (HasStreamData()) dictionary->SetStreamData(StreamData());
  return TPDFRef<TPDFBase>(dictionary.Get());
}

TPDFRef<TPDFBase> TPDFCustomFunction::WriteElement(TPDFWriterHelper* helper) const {
  // The body is built first because its type shows whether the function is a predefined name, and
  // because it is the fallback when no number can be had.
  TPDFRef<TPDFBase> written = Write(helper);
  if (!helper || !written || written->GetObjectType() == otName) return written;
  // The writer keeps the function and writes it once, however many
  // elements name it.
  const int32_t number = helper->RegisterIndirectObject(const_cast<TPDFCustomFunction*>(this));
  if (number <= 0 || !PDFIsIntegerValid(number)) return written;
  return TPDFRef<TPDFBase>(new TPDFWriterReference(number));
}

TPDFRef<TPDFCustomFunction> TPDFCustomFunction::Parse(TPDFDocumentRepository* repository, TPDFBase* raw) {
  if (!raw) return nullptr;
  int32_t number = PDFInvalidValue;
  TPDFBase* object = raw;
  TPDFRef<TPDFBase> keep;
  if (raw->GetObjectType() == otIndirectReference) {
    if (!repository) return nullptr;
    number = static_cast<TPDFReference*>(raw)->Number();
    object = repository->FindObject(number);
    if (!object) return nullptr;
    keep = TPDFRef<TPDFBase>(object);
  } else if (raw->Number() > 0 && PDFIsIntegerValid(raw->Number())) {
    // A direct object may still carry its own number; noting it lets the chain recognise the same
    // function when a part refers to it by reference.
    number = raw->Number();
  }
  const TPDFLimits& limits = repository ? repository->Limits() : TPDFLimits::Default();
  // The check comes before this object joins the chain: with a limit of 2, a function and its part
  // are parsed, and a part of that part gives nullptr.
  if (int32_t(parseChain.Objects.size()) >= limits.MaxFunctionDepth) return nullptr;

  // A name: the predefined functions.
  if (object->GetObjectType() == otName) {
    const std::string& name = static_cast<TPDFName*>(object)->Value();
    if (name != "Identity") return nullptr;
    TPDFObjectClass objectClass = PDFGetObjectClass(TPDFObjectFamily::ofFunction, name);
    if (!objectClass) return nullptr;
    TPDFRef<TPDFObject> made = repository ? repository->CreateObject(objectClass) : objectClass->Create(nullptr);
    return TPDFRef<TPDFCustomFunction>(PDFSafeCast<TPDFCustomFunction>(made.Get()));
  }

  TPDFDictionary* plain = nullptr;
  TPDFStream* stream = nullptr;
  if (object->GetObjectType() == otStream) {
    stream = static_cast<TPDFStream*>(object);
    plain = stream->Dictionary();
  } else if (object->GetObjectType() == otDictionary) {
    plain = static_cast<TPDFDictionary*>(object);
    stream = plain->StreamRef();
  }
  if (!plain) return nullptr;
  // This must be asked before the scope is made, since the scope puts this very dictionary on the
  // chain.
  if (IsBeingParsed(plain, number) || (stream && IsBeingParsed(stream, PDFInvalidValue))) return nullptr;
  TParseScope scope(plain, number);

  const int32_t type = plain->GetInteger("FunctionType", PDFInvalidValue);
  std::vector<uint8_t> data;
  // Kept apart from the data itself: a stream that decodes to nothing still passes a pointer to an
  // empty vector, and nullptr means there was no stream.
  const bool hasData = stream != nullptr;
  if (stream) data = stream->UncompressData(true, repository);
  std::string name;
  switch (type) {
    case 0: name = "0"; break;
    case 2: name = "2"; break;
    case 3: name = "3"; break;
    case 4: {
      name = "4";
      // The text must match byte for byte; a program that differs by a single space stays with the
      // general type "4".
      const std::string text(data.begin(), data.end());
      for (const char* program : kGrayToCMYKPrograms)
        if (text == program) name = "GrayToCMYK";
      break;
    }
    default: return nullptr;
  }
  TPDFObjectClass objectClass = PDFGetObjectClass(TPDFObjectFamily::ofFunction, name);
  if (!objectClass) return nullptr;
  TPDFRef<TPDFObject> made = repository ? repository->CreateObject(objectClass) : objectClass->Create(nullptr);
  TPDFRef<TPDFCustomFunction> function(PDFSafeCast<TPDFCustomFunction>(made.Get()));
  if (!function) return nullptr;
  // Reading goes through a reader dictionary, so that references resolve.
  TPDFRef<TPDFReaderDictionary> reader;
  if (auto* bound = dynamic_cast<TPDFReaderDictionary*>(plain)) {
    reader = TPDFRef<TPDFReaderDictionary>(bound);
  } else {
    reader = TPDFRef<TPDFReaderDictionary>(new TPDFReaderDictionary(repository));
    // Only the top-level entries are carried over into the new reader; the values are the ones the
    // plain dictionary holds.
    for (const std::string& key : plain->Keys()) reader->Add(key, plain->GetValue(key));
  }
  function->PerformSilently([&] { function->ReadFunction(reader.Get(), hasData ? &data : nullptr); });
  return function;
}

}  // namespace pdf
