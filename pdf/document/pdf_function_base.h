#pragma once
// The base of the PDF functions (sampled, exponential, stitching,
// calculator, identity): m inputs to n outputs, clipped to "Domain" before
// and to "Range" after the evaluation. The concrete types live with the
// renderer and are registered in the function family under their
// "FunctionType" ("0", "2", "3", "4"), "Identity" and "Default"; Parse makes
// them from a dictionary, a stream or a name.
//
// Threads: a function is not changed after reading; every evaluation is
// const and keeps its state on its own stack, so one function serves any
// number of threads at once.

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"

#include <cstdint>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;
class TPDFWriterHelper;

class TPDFCustomFunction : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomFunction, TPDFObject, "Functions ")
 public:
  using TPDFBase::Write;
  TPDFCustomFunction() = default;
  ~TPDFCustomFunction() override;

  const TDoubleRanges& Domain() const noexcept { return FDomain; }
  void SetDomain(TDoubleRanges value) { FDomain = std::move(value); }
  const TDoubleRanges& Ranges() const noexcept { return FRanges; }
  void SetRanges(TDoubleRanges value) { FRanges = std::move(value); }
  int32_t RangeCount() const { return GetRangeCount(); }

  // --- Virtual slots, in order ---
  // The "FunctionType" written; -1 here.
  virtual int32_t Number() const { return -1; }
  // Outputs: the number of ranges.
  virtual int32_t GetRangeCount() const { return int32_t(FRanges.size()); }
  virtual bool IsValidFunctionData(const std::vector<uint8_t>* data) const {
    (void)data;
    return true;
  }
  // A missing "Range" aborts reading.
  virtual bool IsRangeRequired() const { return true; }
  // The evaluation proper; here the outputs are the inputs.
  virtual std::vector<double> PerformTransformation(const std::vector<double>& arguments) const;
  // Reads the dictionary; `data` is the decoded stream data (nullptr for a
  // plain dictionary).
  virtual void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data);
  // Inputs clipped to the domain, evaluated, outputs clipped to the ranges.
  // An output that is no finite number becomes the range minimum (0 without
  // a range).
  virtual std::vector<double> CreateTransformedComponents(const std::vector<double>& arguments) const;
  // Same type, domain and ranges.
  virtual bool IsSame(const TPDFCustomFunction* function) const;
  virtual void TransformComponents(std::vector<double>& components) const;
  // Writes "FunctionType", "Domain", "Range" and the type's own keys.
  virtual void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const;
  // The written form: a new dictionary (with the stream data, for the types
  // that have one, as its stream).
  virtual TPDFRef<TPDFBase> Write(TPDFWriterHelper* helper) const;
  // The function as an indirect object of the file being written: the
  // helper's dictionary, its stream data deflated.
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The function as an element of another object (a tint transform, a
  // shading's or a stitching function's part): a predefined function's
  // name; else a reference to the function written once as an object of
  // its own through the helper; in place (Write) without a helper or when
  // the helper's context numbers nothing.
  TPDFRef<TPDFBase> WriteElement(TPDFWriterHelper* helper) const;

  // A function made of a dictionary, a stream, a reference to one, or the
  // name "Identity"; nullptr for anything else, an unknown type, a function
  // that holds itself, or nesting beyond the limits. Structural errors of a
  // known type raise EPDFAbortException (EPDFException for a stitching
  // function whose parts disagree).
  static TPDFRef<TPDFCustomFunction> Parse(TPDFDocumentRepository* repository, TPDFBase* raw);

  // The invalid-number marker that missing outputs carry before clipping.
  static constexpr double InvalidOutput = -2147483647.0;

 protected:
  // Clips each value to its range when the counts agree.
  static void ClipToRanges(std::vector<double>& values, const TDoubleRanges& ranges);
  // The repository's limits, or the defaults.
  const TPDFLimits& Limits() const;

 protected:
  // Stream data written with the dictionary (sampled and calculator types).
  virtual std::vector<uint8_t> StreamData() const { return {}; }
  virtual bool HasStreamData() const { return false; }

 private:
  TDoubleRanges FDomain;
  TDoubleRanges FRanges;
};

using TPDFFunctionList = std::vector<TPDFRef<TPDFCustomFunction>>;

}  // namespace pdf
