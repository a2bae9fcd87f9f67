#pragma once
// Model classes that stand in, in the tests, for the classes later parts of
// the model register: one or two per family, each recording how it was
// made and read.

#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <atomic>
#include <string>
#include <vector>

namespace documenttest {

class TTestObject : public pdf::TPDFObject {
  PDF_OBJECT_CLASS(TTestObject, pdf::TPDFObject, "")
 public:
  std::vector<std::string> Steps;
  int Reads = 0;
  int Keys = 0;
  bool LockedWhileReading = false;
  static inline std::atomic<int> Finalized{0};

  // Raises a change from inside the object (as an edit would).
  void Edit() { DataChanged(); }

 protected:
  void Initialize() override { Steps.push_back("Initialize"); }
  void InitProperties() override {
    Steps.push_back(IsLocked() ? "InitProperties(silent)" : "InitProperties");
    DataChanged();  // dropped: the object is locked
  }
  void DoRead(pdf::TPDFReaderDictionary* dictionary) override {
    ++Reads;
    Keys = dictionary->Count();
    LockedWhileReading = IsLocked();
    DataChanged();
  }
  void Finalize() override {
    Steps.push_back("Finalize");
    ++Finalized;
  }
};

#define DOCUMENT_TEST_CLASS(TClass, typeName)                 \
  class TClass : public TTestObject {                          \
    PDF_OBJECT_CLASS(TClass, TTestObject, typeName)            \
  };

DOCUMENT_TEST_CLASS(TTestCatalog, "Catalog")
DOCUMENT_TEST_CLASS(TTestUriAction, "URI")
DOCUMENT_TEST_CLASS(TTestSoundAction, "Sound")
DOCUMENT_TEST_CLASS(TTestXYZDestination, "XYZ")
DOCUMENT_TEST_CLASS(TTestTextAnnotation, "Text")
DOCUMENT_TEST_CLASS(TTestLinkAnnotation, "Link")
DOCUMENT_TEST_CLASS(TTestTextField, "Tx")
DOCUMENT_TEST_CLASS(TTestDeviceRGB, "DeviceRGB")
DOCUMENT_TEST_CLASS(TTestExponentialFunction, "2")
DOCUMENT_TEST_CLASS(TTestWinAnsiEncoding, "WinAnsiEncoding")
DOCUMENT_TEST_CLASS(TTestImage, "Image")
DOCUMENT_TEST_CLASS(TTestForm, "Form")
DOCUMENT_TEST_CLASS(TTestDocMDP, "DocMDP")

struct TRegistered {
  pdf::TPDFObjectFamily Family;
  std::string Name;
  pdf::TPDFObjectClass Class;
};

// The test classes with their families (the short colour-space name too).
inline const std::vector<TRegistered>& TestRegistrations() {
  using F = pdf::TPDFObjectFamily;
  static const std::vector<TRegistered> list = {
      {F::ofModelType, "Catalog", TTestCatalog::StaticClass()},
      {F::ofAction, "URI", TTestUriAction::StaticClass()},
      {F::ofAction, "Sound", TTestSoundAction::StaticClass()},
      {F::ofDestination, "XYZ", TTestXYZDestination::StaticClass()},
      {F::ofAnnotation, "Text", TTestTextAnnotation::StaticClass()},
      {F::ofAnnotation, "Link", TTestLinkAnnotation::StaticClass()},
      {F::ofField, "Tx", TTestTextField::StaticClass()},
      {F::ofColorSpace, "DeviceRGB", TTestDeviceRGB::StaticClass()},
      {F::ofColorSpace, "RGB", TTestDeviceRGB::StaticClass()},
      {F::ofFunction, "2", TTestExponentialFunction::StaticClass()},
      {F::ofEncoding, "WinAnsiEncoding", TTestWinAnsiEncoding::StaticClass()},
      {F::ofXObject, "Image", TTestImage::StaticClass()},
      {F::ofXObject, "Form", TTestForm::StaticClass()},
      {F::ofSignatureTransform, "DocMDP", TTestDocMDP::StaticClass()},
  };
  return list;
}

// Registers the test classes once per process (explicitly, at the start of
// each test program's tests).
inline void RegisterTestClasses() {
  static const bool done = [] {
    // The stand-ins take the place of the model's own classes of these names
    // for the whole test program.
    for (const TRegistered& r : TestRegistrations()) {
      pdf::PDFUnregisterObjectClass(r.Family, r.Name);
      pdf::PDFRegisterObjectClass(r.Family, r.Name, r.Class);
    }
    return true;
  }();
  (void)done;
}

}  // namespace documenttest
