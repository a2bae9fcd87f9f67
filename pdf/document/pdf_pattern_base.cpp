/*
 * Turns PDF pattern dictionaries into pattern objects and back into dictionaries or streams.
 * PDFCreatePattern resolves a raw value, picks the class by "PatternType" and reads it, which runs
 * the DoRead of that class. On the way out, the two-argument Write fills a dictionary, the base
 * entries first, and the one-argument overloads wrap the result as an object or a stream. A tiling
 * pattern's content passes through SetCommandData when read and CellData when written, so both
 * sides see the same cell whether or not it has been parsed into commands.
 */
#include "pdf/document/pdf_pattern_base.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_writer_helper.h"

#include <cmath>

namespace pdf {

// --- Base --------------------------------------------------------------------------------

void TPDFCustomPattern::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  if (!dictionary) return;
  // A missing entry stores the null matrix, not the identity, and so also replaces a matrix set
  // before the read.
  FMatrix = dictionary->Contains("Matrix") ? dictionary->GetMatrix("Matrix") : TPDFTransformationMatrix::Null();
}

void TPDFCustomPattern::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  (void)helper;
  if (!dictionary) return;
  dictionary->AddName("Type", "Pattern");
  dictionary->Add("PatternType", GetPatternType());
  dictionary->Add("Matrix", FMatrix, true);
}

TPDFRef<TPDFBase> TPDFCustomPattern::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> dictionary = helper.CreateDictionary();
  // A virtual call: the override of the actual class adds its own entries to the base ones.
  Write(&helper, dictionary.Get());
  if (auto* tiling = dynamic_cast<TPDFTilingPattern*>(this)) {
    // The tiling override has just added a "Length" counted from the plain cell; it goes before
    // the dictionary takes the cell as stream data.
    dictionary->Remove("Length");
    dictionary->SetStreamData(tiling->CellData());
  }
  return TPDFRef<TPDFBase>(dictionary.Get());
}

// --- Shading pattern ---------------------------------------------------------------------

void TPDFShadingPattern::DoRead(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  // The repository the dictionary was read from comes first; the pattern's own serves only a
  // dictionary bound to none.
  TPDFDocumentRepository* repository = dictionary->Repository() ? dictionary->Repository() : GetRepository();
  // GetValue passes the entry unresolved, so a reference reaches PDFCreateShading as a reference.
  // The base part is read last, so FMatrix does not yet hold the new matrix here.
  FShading = PDFCreateShading(repository, dictionary->GetValue("Shading"), this);
  // A new block on each read keeps parameters of an earlier one from mixing with those of
  // "ExtGState".
  FGraphicsState = PDFCreateObject<TPDFGraphicsStateParameters>(this);
  TPDFReaderDictionary* state = nullptr;
  if (dictionary->TryGetDictionary("ExtGState", state) && state) FGraphicsState->Read(state);
  TPDFCustomPattern::DoRead(dictionary);
}

void TPDFShadingPattern::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomPattern::Write(helper, dictionary);
  if (!dictionary) return;
  if (FShading) {
    TPDFRef<TPDFDictionary> shading(new TPDFDictionary());
    FShading->Write(helper, shading.Get());
    dictionary->Add("Shading", TPDFRef<TPDFBase>(shading.Get()));
  }
  // A read pattern has a block even without the entry, so testing the pointer alone would add an
  // empty "ExtGState" on writing.
  if (FGraphicsState && !FGraphicsState->AssignedValues().IsEmpty()) {
    TPDFRef<TPDFDictionary> state(new TPDFDictionary());
    FGraphicsState->WriteTo(*state);
    dictionary->Add("ExtGState", TPDFRef<TPDFBase>(state.Get()));
  }
}

// --- Tiling pattern ----------------------------------------------------------------------

void TPDFTilingPattern::SetResources(TPDFResources* value) { FResources = TPDFRef<TPDFResources>(value); }

void TPDFTilingPattern::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomPattern::DoRead(dictionary);
  if (!dictionary) return;
  TPDFDocumentRepository* repository = dictionary->Repository() ? dictionary->Repository() : GetRepository();
  // A missing "PaintType" counts as coloured, and any value but 1 as uncoloured: a 7 is read as
  // uncoloured and written back as 2.
  FColored = dictionary->GetInteger("PaintType", FColoredPaintType) == FColoredPaintType;
  // Clamped before the cast, which would otherwise wrap: 300 becomes 255 here, not 44.
  FTilingType = uint8_t(std::clamp(dictionary->GetInteger("TilingType", 0), 0, 255));
  FBoundingBox = dictionary->GetRectangleEx("BBox");
  FXStep = dictionary->GetDouble("XStep", 1);
  FYStep = dictionary->GetDouble("YStep", 1);
  // A step of 0 would repeat the cell forever, a box without area has no cell.
  if (!std::isfinite(FXStep) || !std::isfinite(FYStep) || FXStep == 0 || FYStep == 0) TPDFUtils::Abort();
  // Tests for zero and non-finite sizes only; a negative width or height passes, which is why
  // CreateMatrix takes absolute values.
  if (FBoundingBox.Width() == 0 || FBoundingBox.Height() == 0 || !std::isfinite(FBoundingBox.Width()) ||
      !std::isfinite(FBoundingBox.Height()))
    TPDFUtils::Abort();
  FResources = repository ? repository->GetResources(dictionary->GetValue("Resources")) : nullptr;
  std::vector<uint8_t> data;
  // A dictionary that belongs to no stream leaves the data empty, which gives an empty cell and
  // not an error.
  if (TPDFStream* stream = dictionary->StreamRef()) data = stream->UncompressData(true, repository);
  // The setter also drops a command list made from earlier bytes. Parsing waits for Commands(),
  // which uses the resources assigned above.
  SetCommandData(std::move(data));
}

TPDFRef<TPDFTilingPattern> TPDFTilingPattern::Create(TPDFDocumentRepository* repository,
                                                     const TPDFTransformationMatrix& matrix,
                                                     const TPDFRectangle& boundingBox, double xStep, double yStep,
                                                     bool colored) {
  // The values are stored as given, without the checks of DoRead. The caller must pass finite
  // steps other than 0 and a box with area, or the written pattern is refused when read back.
  TPDFRef<TPDFTilingPattern> pattern = TPDFObject::CreateEx<TPDFTilingPattern>(repository);
  pattern->SetMatrix(matrix);
  pattern->FBoundingBox = boundingBox;
  pattern->FXStep = xStep;
  pattern->FYStep = yStep;
  pattern->FColored = colored;
  // Its callers draw into its resources right away.
  pattern->FResources = TPDFObject::CreateEx<TPDFResources>(repository);
  return pattern;
}

// Scales the box to the bitmap, then shifts its left bottom corner to the origin. A box from (10,
// 20) to (60, 120) on 100 × 300 pixels gives scales 2 and 3 and offsets -20 and -60, so (60, 120)
// lands on (100, 300). The pattern's own matrix and steps play no part.
TPDFTransformationMatrix TPDFTilingPattern::CreateMatrix(int32_t width, int32_t height) const {
  const double boxWidth = std::fabs(double(FBoundingBox.Width()));
  const double boxHeight = std::fabs(double(FBoundingBox.Height()));
  if (boxWidth == 0 || boxHeight == 0 || !std::isfinite(boxWidth) || !std::isfinite(boxHeight))
    return TPDFTransformationMatrix::Create();
  const double sx = double(width) / boxWidth;
  const double sy = double(height) / boxHeight;
  return TPDFTransformationMatrix::Create(float(sx), 0, 0, float(sy), float(-FBoundingBox.Left() * sx),
                                          float(-FBoundingBox.Bottom() * sy));
}

void TPDFTilingPattern::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomPattern::Write(helper, dictionary);
  if (!dictionary) return;
  dictionary->Add("TilingType", int32_t(FTilingType));
  dictionary->Add("PaintType", FColored ? FColoredPaintType : FUncoloredPaintType);
  if (!FBoundingBox.IsNull()) dictionary->Add("BBox", FBoundingBox, true);
  dictionary->Add("XStep", FXStep);
  dictionary->Add("YStep", FYStep);
  // Used only for its size. The stream overload calls CellData again for the bytes, so the
  // commands must not change in between, or "Length" and data differ.
  const std::vector<uint8_t> cell = CellData();
  // Assigned inside the second condition below; if the helper returns no valid positive number,
  // the last branch puts the dictionary in place.
  int32_t resourcesNumber = PDFInvalidValue;
  if (FResources && FResources->Number() > 0 && PDFIsIntegerValid(FResources->Number()))
    dictionary->AddReference("Resources", FResources->Number(), 0);
  else if (FResources && helper &&
           PDFIsIntegerValid(resourcesNumber = helper->RegisterIndirectObject(FResources.Get())) &&
           resourcesNumber > 0)
    dictionary->Add("Resources", TPDFRef<TPDFBase>(new TPDFWriterReference(resourcesNumber)));
  else if (FResources && FResources->Dictionary())
    dictionary->Add("Resources", FResources->Dictionary());
  dictionary->Add("Length", int32_t(cell.size()));
}

TPDFRef<TPDFStream> TPDFTilingPattern::Write(TPDFWriterHelper* helper) const {
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  Write(helper, dictionary.Get());
  return TPDFRef<TPDFStream>(new TPDFStream(CellData(), dictionary.Get()));
}

// --- Creation and list -------------------------------------------------------------------

TPDFRef<TPDFCustomPattern> PDFCreatePattern(TPDFDocumentRepository* repository, TPDFBase* raw, TPDFObject* parent) {
  TPDFBase* value = PDFResolveObject(repository, raw);
  if (!value) return nullptr;
  // Holds the resolved object, since value may move on from a stream to its dictionary.
  TPDFRef<TPDFBase> keep(value);
  if (value->GetObjectType() == otStream) value = static_cast<TPDFStream*>(value)->Dictionary();
  // Only a reader dictionary can be read from; a plain TPDFDictionary, or a stream without a
  // dictionary, ends in nullptr.
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(value);
  if (!dictionary) return nullptr;
  TPDFRef<TPDFCustomPattern> pattern;
  // A missing "PatternType" yields the invalid marker and so takes the default branch.
  switch (dictionary->GetInteger("PatternType", PDFInvalidValue)) {
    case 1: pattern = repository ? TPDFRef<TPDFCustomPattern>(PDFCreateObject<TPDFTilingPattern>(parent ? parent : repository->Parent()))
                                 : TPDFRef<TPDFCustomPattern>(PDFCreateObject<TPDFTilingPattern>(parent)); break;
    case 2: pattern = repository ? TPDFRef<TPDFCustomPattern>(PDFCreateObject<TPDFShadingPattern>(parent ? parent : repository->Parent()))
                                 : TPDFRef<TPDFCustomPattern>(PDFCreateObject<TPDFShadingPattern>(parent)); break;
    default: return nullptr;
  }
  TPDFRef<TPDFReaderDictionary> keepDictionary(dictionary);
  // DoRead may throw with some fields already set; returning nullptr drops the half-read pattern.
  // Exceptions outside EPDFException pass through to the caller.
  try {
    pattern->Read(dictionary);
  } catch (const EPDFException&) {
    return nullptr;
  }
  return pattern;
}

TPDFCustomPattern* TPDFPatterns::GetPattern(const std::string& name) {
  return PDFSafeCast<TPDFCustomPattern>(GetObject(name));
}

}  // namespace pdf
