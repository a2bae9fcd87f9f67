/*
 * Turns a PDF signature dictionary into objects. TPDFSignature::Parse reads the plain entries,
 * then builds one reference object per dictionary in "Reference", and each of those asks the
 * transform method's Parse for the object matching its "TransformMethod" name. That lookup goes
 * through a mutex-guarded registry shared by the process, so the methods must be registered before
 * a signature is parsed, or the references end up without one. Entries of the wrong type raise no
 * error here: they are skipped or replaced by a default.
 */
#include "pdf/interactive/pdf_signature.h"

#include "pdf/core/pdf_utils.h"

#include <cmath>
#include <map>
#include <mutex>

namespace pdf {

namespace {

// Follows one reference and hands back the resolver's answer as it is, null included. With an
// empty resolver the reference object itself comes back, and the callers' dynamic_cast then treats
// it as a value of the wrong type.
TPDFBase* Resolve(const TPDFObjectResolver& resolve, TPDFBase* object) {
  if (object && resolve && object->ObjectType() == otIndirectReference) return resolve(object);
  return object;
}

TPDFArray* ArrayOf(const TPDFDictionary& d, const char* key, const TPDFObjectResolver& resolve) {
  return dynamic_cast<TPDFArray*>(Resolve(resolve, d.GetValue(key)));
}

// A number as a 64-bit integer (reals cut toward zero); false for anything else.
bool Number64(TPDFBase* object, int64_t& value) {
  // Integers are tried first so that they never pass through a double, which cannot hold every
  // value above 2^53.
  if (auto* i = dynamic_cast<TPDFInteger*>(object)) {
    value = i->Value();
    return true;
  }
  if (auto* n = dynamic_cast<TPDFNumericObject*>(object)) {
    double v = n->NumberValue();
    // The bound lies just below 2^63 (about 9.22e18), so the cast below cannot overflow; NaN and
    // infinities are refused too. A real of -7.9 becomes -7.
    if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return false;
    value = static_cast<int64_t>(std::trunc(v));
    return true;
  }
  return false;
}

// The text of a name or string element; false for anything else.
bool ElementText(TPDFBase* object, QString& text) {
  if (auto* name = dynamic_cast<TPDFName*>(object)) {
    text = QString::fromUtf8(name->Value());
    return true;
  }
  if (auto* s = dynamic_cast<TPDFString*>(object)) {
    text = s->Text();
    return true;
  }
  return false;
}

// A missing entry, a wrong type and an empty text all give an empty string, so callers cannot tell
// them apart.
QString TextOf(const TPDFDictionary& d, const char* key, const TPDFObjectResolver& resolve) {
  TPDFBase* value = Resolve(resolve, d.GetValue(key));
  if (auto* name = dynamic_cast<TPDFName*>(value)) return QString::fromUtf8(name->Value());
  if (auto* s = dynamic_cast<TPDFString*>(value)) return s->Text();
  return {};
}

// True only for an array of exactly one element with the expected text: ["FullSave"] passes, while
// a bare name or a two-element array does not.
bool SingleElement(const TPDFDictionary& d, const char* key, const char* expected, const TPDFObjectResolver& resolve) {
  TPDFArray* a = ArrayOf(d, key, resolve);
  QString text;
  return a && a->Count() == 1 && ElementText(Resolve(resolve, a->GetElement(0)), text) && text == QLatin1String(expected);
}

// Combines the flags that `map` gives for each text element with OR, so order and duplicates do
// not matter. Elements that are not text are skipped, and a missing array gives 0.
template <class F>
uint32_t Permissions(const TPDFDictionary& d, const char* key, const TPDFObjectResolver& resolve, F map) {
  TPDFArray* a = ArrayOf(d, key, resolve);
  uint32_t flags = 0;
  if (!a) return flags;
  for (int32_t i = 0; i < a->Count(); ++i) {
    QString text;
    if (ElementText(Resolve(resolve, a->GetElement(i)), text)) flags |= map(text);
  }
  return flags;
}

// The mutex and the map are function-local statics, built on first use, so registering from
// another file's static initialiser works whatever the initialisation order.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<QString, TPDFTransformMethodFactory>& Registry() {
  static std::map<QString, TPDFTransformMethodFactory> r;
  return r;
}

}  // namespace

// A second registration under the same name replaces the first.
void PDFRegisterSignatureTransformMethod(const QString& name, TPDFTransformMethodFactory factory) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[name] = std::move(factory);
}

void PDFUnregisterSignatureTransformMethod(const QString& name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(name);
}

void PDFRegisterSignatureTransformMethods() {
  PDFRegisterSignatureTransformMethod("DocMDP", [] { return std::make_unique<TPDFDocumentMDPSignatureTransformMethod>(); });
  PDFRegisterSignatureTransformMethod("FieldMDP", [] { return std::make_unique<TPDFFieldMDPSignatureTransformMethod>(); });
  PDFRegisterSignatureTransformMethod("UR", [] { return std::make_unique<TPDFUsageRightsSignatureTransformMethod>(); });
}

// Fields is emptied first, so reading again replaces the list instead of adding to it.
void TPDFSignatureTransformLock::Read(const TPDFDictionary& dictionary, const TPDFObjectResolver& resolve) {
  Action = TextOf(dictionary, "Action", resolve);
  Fields.clear();
  if (TPDFArray* a = ArrayOf(dictionary, "Fields", resolve)) {
    for (int32_t i = 0; i < a->Count(); ++i) {
      QString text;
      if (ElementText(Resolve(resolve, a->GetElement(i)), text)) Fields << text;
    }
  }
}

// Returns nullptr when the method has no name, when "Data" is a dictionary other than the catalog,
// or when the name is not registered.
std::unique_ptr<TPDFCustomSignatureTransformMethod> TPDFCustomSignatureTransformMethod::Parse(
    const TPDFDictionary& reference, const TPDFObjectResolver& resolve, const TPDFDictionary* catalog) {
  auto* methodName = dynamic_cast<TPDFName*>(Resolve(resolve, reference.GetValue("TransformMethod")));
  if (!methodName) return nullptr;
  // The catalog is recognised by pointer, or by object number when the resolver returns another
  // instance of it. The number must be above 0, so that a catalog without one cannot match. A
  // missing "Data", or one that does not resolve to a dictionary, does not stop the parse.
  if (TPDFBase* data = reference.GetValue("Data")) {
    TPDFBase* resolved = Resolve(resolve, data);
    // Only references that point at the document catalog count.
    bool isCatalog = catalog && (resolved == catalog || (data->ObjectType() == otIndirectReference &&
                                                         data->Number() == catalog->Number() && catalog->Number() > 0));
    if (dynamic_cast<TPDFDictionary*>(resolved) && !isCatalog) return nullptr;
  }
  // The factory is copied out and called after the lock is released. The mutex is not recursive,
  // so a factory that used the registry itself would otherwise deadlock.
  TPDFTransformMethodFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(QString::fromUtf8(methodName->Value()));
    if (it == Registry().end()) return nullptr;
    factory = it->second;
  }
  std::unique_ptr<TPDFCustomSignatureTransformMethod> method = factory();
  // Without a parameter dictionary the method is still returned, with the values it was
  // constructed with.
  if (auto* params = dynamic_cast<TPDFDictionary*>(Resolve(resolve, reference.GetValue("TransformParams"))))
    method->Read(*params, resolve);
  return method;
}

void TPDFDocumentMDPSignatureTransformMethod::Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) {
  int64_t p = 0;
  // Number64 cuts reals, so a "P" of 2.7 counts as 2.
  if (!Number64(Resolve(resolve, params.GetValue("P")), p)) return;
  // 1, 2, 3 as ISO 32000 defines them; any other value keeps the default.
  if (p == 1) FPermission = dapNoChanges;
  else if (p == 2) FPermission = dapFormFillingAndSignatures;
  else if (p == 3) FPermission = dapAnnotationsFormFillingAndSignatures;
}

void TPDFUsageRightsSignatureTransformMethod::Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) {
  FAllowFullSave = SingleElement(params, "Document", "FullSave", resolve);
  FAllowModifySignature = SingleElement(params, "Signature", "Modify", resolve);
  FMessageText = TextOf(params, "Msg", resolve);
  auto* p = dynamic_cast<TPDFBoolean*>(Resolve(resolve, params.GetValue("P")));
  FRestrictOtherPermissions = p ? p->Value() : false;
  FAnnotationUsagePermissions = Permissions(params, "Annots", resolve, [](const QString& t) -> uint32_t {
    // A name's position is its bit, so the order must match the flag values: "Copy" at index 3
    // gives 1 << 3 = 8.
    static const char* const names[] = {"Create", "Delete", "Modify", "Copy", "Import", "Export", "Online"};
    for (int i = 0; i < 7; ++i)
      if (t == QLatin1String(names[i])) return 1u << i;
    return apSummaryView;
  });
  FEmbeddedFileUsagePermissions = Permissions(params, "EF", resolve, [](const QString& t) -> uint32_t {
    static const char* const names[] = {"Create", "Delete", "Modify"};
    for (int i = 0; i < 3; ++i)
      if (t == QLatin1String(names[i])) return 1u << i;
    return fupImport;
  });
  FInteractiveFormFieldUsagePermissions = Permissions(params, "Form", resolve, [](const QString& t) -> uint32_t {
    static const char* const names[] = {"Add", "Delete", "FillIn", "Import", "Export", "SubmitStandalone",
                                        "SpawnTemplate", "BarcodePlaintext"};
    for (int i = 0; i < 8; ++i)
      if (t == QLatin1String(names[i])) return 1u << i;
    return ifpOnline;
  });
}

void TPDFSignatureReference::Read(const TPDFDictionary& dictionary, const TPDFObjectResolver& resolve,
                                  const TPDFDictionary* catalog) {
  QString digest = TextOf(dictionary, "DigestMethod", resolve);
  // MD5 stands in when the entry is missing, empty or not text.
  FDigestMethod = digest.isEmpty() ? QStringLiteral("MD5") : digest;
  FTransformMethod = TPDFCustomSignatureTransformMethod::Parse(dictionary, resolve, catalog);
}

std::unique_ptr<TPDFSignature> TPDFSignature::Parse(const TPDFDictionary* dictionary, const TPDFObjectResolver& resolve,
                                                    const TPDFDictionary* catalog) {
  if (!dictionary) return nullptr;
  auto signature = std::make_unique<TPDFSignature>();
  signature->Read(*dictionary, resolve, catalog);
  return signature;
}

void TPDFSignature::Read(const TPDFDictionary& d, const TPDFObjectResolver& resolve, const TPDFDictionary* catalog) {
  FFilter = TextOf(d, "Filter", resolve);
  FSubFilter = TextOf(d, "SubFilter", resolve);
  FName = TextOf(d, "Name", resolve);
  FLocation = TextOf(d, "Location", resolve);
  FReason = TextOf(d, "Reason", resolve);
  FContactInfo = TextOf(d, "ContactInfo", resolve);
  // Contents and M are assigned only when they are strings; otherwise the members keep what they
  // held, unlike the text entries above, which become empty.
  if (auto* contents = dynamic_cast<TPDFString*>(Resolve(resolve, d.GetValue("Contents")))) FContent = contents->Bytes();
  if (auto* m = dynamic_cast<TPDFString*>(Resolve(resolve, d.GetValue("M")))) FSignTime = TPDFDictionary::ParseDate(m->Value());

  FByteRanges.clear();
  TPDFArray* ranges = ArrayOf(d, "ByteRange", resolve);
  // At least two offset and length pairs are needed: [0 840 960 240] gives the ranges (0, 840) and
  // (960, 240). An odd count leaves the list empty.
  if (ranges && ranges->Count() > 3 && ranges->Count() % 2 == 0) {
    for (int32_t i = 0; i + 1 < ranges->Count(); i += 2) {
      int64_t start = 0, length = 0;
      if (!Number64(Resolve(resolve, ranges->GetElement(i)), start) ||
          !Number64(Resolve(resolve, ranges->GetElement(i + 1)), length) || start < 0 || length < 0) {
        // One bad or negative number drops all ranges, so a partial list is never kept.
        FByteRanges.clear();
        break;
      }
      FByteRanges.push_back(TPDFSignatureByteRange::Create(start, length));
    }
  }

  FReferences.clear();
  if (TPDFArray* references = ArrayOf(d, "Reference", resolve)) {
    for (int32_t i = 0; i < references->Count(); ++i) {
      // Elements that are not dictionaries are skipped, so an index in FReferences may differ from
      // the one in the array.
      if (auto* r = dynamic_cast<TPDFDictionary*>(Resolve(resolve, references->GetElement(i)))) {
        auto reference = std::make_unique<TPDFSignatureReference>();
        reference->Read(*r, resolve, catalog);
        FReferences.push_back(std::move(reference));
      }
    }
  }

  TPDFArray* changes = ArrayOf(d, "Changes", resolve);
  if (changes && changes->Count() == 3) {
    // The targets follow the array's order. Each element is judged alone: [2 (x) 5] gives 2,
    // PDFInvalidValue, 5. An array of any other length leaves the three counts untouched.
    int32_t* targets[] = {&FAlteredPageCount, &FAlteredInteractiveFormFieldCount, &FFilledInInteractiveFormFieldCount};
    for (int32_t i = 0; i < 3; ++i) {
      int64_t v = 0;
      bool ok = Number64(Resolve(resolve, changes->GetElement(i)), v) && v >= INT32_MIN && v <= INT32_MAX;
      *targets[i] = ok ? static_cast<int32_t>(v) : PDFInvalidValue;
    }
  }
}

void TPDFSignature::PopulateInfo(TPDFSignatureFieldInfo& info) const {
  info.SetLocation(FLocation);
  info.SetReason(FReason);
  info.SetContactInfo(FContactInfo);
  info.SetSignedDate(FSignTime);
}

void TPDFSignature::UpdateSignTime() {
  TDateTime local = TPDFUtils::Now();
  // TDateTime counts days, so the bias in minutes is divided by the 1440 minutes of a day: 300
  // adds 5 hours.
  FSignTime = local + TPDFUtils::LocalTimeZoneBias(local) / 1440.0;
}

}  // namespace pdf
