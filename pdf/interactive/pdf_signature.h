#pragma once
// The signature dictionary of a signed PDF, read from the file's objects: who
// signed, when, where and why, the signed byte ranges, the signature bytes and
// the transform methods (DocMDP, FieldMDP, UR) of its references. Signatures are
// read and described here, not verified. TPDFSignatureFieldInfo (the
// document's, pdf_signature_info.h) describes a signature; its certificate
// setters, with the certificate checks, are in pdf_signature_certificate.cpp,
// which only the programs that sign link.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_signature_info.h"
#include "pdf/interactive/x509_certificate.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace pdf {

enum TPDFAnnotationPermission : uint32_t {
  apCreate = 1u << 0, apDelete = 1u << 1, apModify = 1u << 2, apCopy = 1u << 3,
  apImport = 1u << 4, apExport = 1u << 5, apOnline = 1u << 6, apSummaryView = 1u << 7,
};
using TPDFAnnotationPermissions = uint32_t;

enum TPDFDocumentAccessPermission { dapNoChanges, dapFormFillingAndSignatures, dapAnnotationsFormFillingAndSignatures };

enum TPDFEmbeddedFilePermission : uint32_t {
  fupCreate = 1u << 0, fupDelete = 1u << 1, fupModify = 1u << 2, fupImport = 1u << 3,
};
using TPDFEmbeddedFilePermissions = uint32_t;

enum TPDFInteractiveFormFieldPermission : uint32_t {
  ifpAdd = 1u << 0, ifpDelete = 1u << 1, ifpFillIn = 1u << 2, ifpImport = 1u << 3, ifpExport = 1u << 4,
  ifpSubmitStandalone = 1u << 5, ifpSpawnTemplate = 1u << 6, ifpBarcodePlainText = 1u << 7, ifpOnline = 1u << 8,
};
using TPDFInteractiveFormFieldPermissions = uint32_t;

// A signed range of the file. 64-bit, so files beyond 2 GB keep their ranges.
struct TPDFSignatureByteRange {
  int64_t FLength = 0;
  int64_t FStart = 0;
  static TPDFSignatureByteRange Create(int64_t start, int64_t length) { return {length, start}; }
  bool operator==(const TPDFSignatureByteRange&) const = default;
};
using TPDFSignatureByteRanges = std::vector<TPDFSignatureByteRange>;

// Resolves an indirect reference to its object (the object itself otherwise).
using TPDFObjectResolver = std::function<TPDFBase*(TPDFBase*)>;

// The lock a FieldMDP transform reads from its parameters: which fields
// the signature locks (the signature field's own "Lock" is
// TPDFSignatureFieldLock, pdf_form_fields.h).
struct TPDFSignatureTransformLock {
  QString Action;  // "All", "Include", "Exclude"
  QStringList Fields;
  void Read(const TPDFDictionary& dictionary, const TPDFObjectResolver& resolve);
};

class TPDFCustomSignatureTransformMethod {
 public:
  virtual ~TPDFCustomSignatureTransformMethod() = default;
  virtual QString GetValidVersion() const { return QStringLiteral("1.2"); }
  QString ValidVersion() const { return GetValidVersion(); }
  virtual QString TypeName() const = 0;
  virtual void Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) = 0;
  // The transform method of a signature reference, or null: no "TransformMethod", a
  // "Data" that is not the catalog, or a name no class is registered for.
  static std::unique_ptr<TPDFCustomSignatureTransformMethod> Parse(const TPDFDictionary& reference,
                                                                   const TPDFObjectResolver& resolve,
                                                                   const TPDFDictionary* catalog);
};

class TPDFDocumentMDPSignatureTransformMethod : public TPDFCustomSignatureTransformMethod {
 public:
  QString TypeName() const override { return QStringLiteral("DocMDP"); }
  void Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) override;
  TPDFDocumentAccessPermission Permission() const { return FPermission; }

 private:
  TPDFDocumentAccessPermission FPermission = dapFormFillingAndSignatures;
};

class TPDFFieldMDPSignatureTransformMethod : public TPDFCustomSignatureTransformMethod {
 public:
  QString TypeName() const override { return QStringLiteral("FieldMDP"); }
  void Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) override { FLock.Read(params, resolve); }
  const TPDFSignatureTransformLock& Lock() const { return FLock; }

 private:
  TPDFSignatureTransformLock FLock;
};

class TPDFUsageRightsSignatureTransformMethod : public TPDFCustomSignatureTransformMethod {
 public:
  QString GetValidVersion() const override { return QStringLiteral("2.2"); }
  QString TypeName() const override { return QStringLiteral("UR"); }
  void Read(const TPDFDictionary& params, const TPDFObjectResolver& resolve) override;
  bool AllowFullSave() const { return FAllowFullSave; }
  bool AllowModifySignature() const { return FAllowModifySignature; }
  TPDFAnnotationPermissions AnnotationUsagePermissions() const { return FAnnotationUsagePermissions; }
  TPDFEmbeddedFilePermissions EmbeddedFileUsagePermissions() const { return FEmbeddedFileUsagePermissions; }
  TPDFInteractiveFormFieldPermissions InteractiveFormFieldUsagePermissions() const {
    return FInteractiveFormFieldUsagePermissions;
  }
  const QString& MessageText() const { return FMessageText; }
  bool RestrictOtherPermissions() const { return FRestrictOtherPermissions; }

 private:
  bool FAllowFullSave = false;
  bool FAllowModifySignature = false;
  TPDFAnnotationPermissions FAnnotationUsagePermissions = 0;
  TPDFEmbeddedFilePermissions FEmbeddedFileUsagePermissions = 0;
  TPDFInteractiveFormFieldPermissions FInteractiveFormFieldUsagePermissions = 0;
  QString FMessageText;
  bool FRestrictOtherPermissions = false;
};

// Transform-method classes by type name; filled by PDFRegisterSignatureTransformMethods.
using TPDFTransformMethodFactory = std::function<std::unique_ptr<TPDFCustomSignatureTransformMethod>()>;
void PDFRegisterSignatureTransformMethod(const QString& name, TPDFTransformMethodFactory factory);
void PDFUnregisterSignatureTransformMethod(const QString& name);
// Registers DocMDP, FieldMDP and UR (in this order); programs and tests call it at start-up.
void PDFRegisterSignatureTransformMethods();

class TPDFSignatureReference {
 public:
  void Read(const TPDFDictionary& dictionary, const TPDFObjectResolver& resolve, const TPDFDictionary* catalog);
  const QString& DigestMethod() const { return FDigestMethod; }
  TPDFCustomSignatureTransformMethod* TransformMethod() const { return FTransformMethod.get(); }

 private:
  QString FDigestMethod = QStringLiteral("MD5");
  std::unique_ptr<TPDFCustomSignatureTransformMethod> FTransformMethod;
};

class TPDFSignature {
 public:
  // Null for a null dictionary; reading never raises.
  static std::unique_ptr<TPDFSignature> Parse(const TPDFDictionary* dictionary, const TPDFObjectResolver& resolve = {},
                                              const TPDFDictionary* catalog = nullptr);
  void Read(const TPDFDictionary& dictionary, const TPDFObjectResolver& resolve, const TPDFDictionary* catalog);
  void PopulateInfo(TPDFSignatureFieldInfo& info) const;
  // The signing time becomes now (kept in UTC).
  void UpdateSignTime();

  int32_t AlteredPageCount() const { return FAlteredPageCount; }
  int32_t AlteredInteractiveFormFieldCount() const { return FAlteredInteractiveFormFieldCount; }
  int32_t FilledInInteractiveFormFieldCount() const { return FFilledInInteractiveFormFieldCount; }
  const TPDFSignatureByteRanges& ByteRanges() const { return FByteRanges; }
  const std::vector<uint8_t>& Content() const { return FContent; }
  const QString& ContactInfo() const { return FContactInfo; }
  const QString& Filter() const { return FFilter; }
  const QString& Location() const { return FLocation; }
  const QString& Name() const { return FName; }
  const QString& Reason() const { return FReason; }
  const QString& SubFilter() const { return FSubFilter; }
  TDateTime SignTime() const { return FSignTime; }
  int32_t ReferenceCount() const { return static_cast<int32_t>(FReferences.size()); }
  TPDFSignatureReference* References(int32_t index) const { return FReferences.at(static_cast<size_t>(index)).get(); }

 private:
  int32_t FAlteredInteractiveFormFieldCount = PDFInvalidValue;
  int32_t FAlteredPageCount = PDFInvalidValue;
  TPDFSignatureByteRanges FByteRanges;
  QString FContactInfo;
  std::vector<uint8_t> FContent;
  int32_t FFilledInInteractiveFormFieldCount = PDFInvalidValue;
  QString FFilter;
  QString FLocation;
  QString FName;
  QString FReason;
  std::vector<std::unique_ptr<TPDFSignatureReference>> FReferences;
  TDateTime FSignTime = PDFNullDate;
  QString FSubFilter;
};


}  // namespace pdf
