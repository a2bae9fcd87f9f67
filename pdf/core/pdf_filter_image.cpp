// The filters that hand image data to the image codecs: DCT, JPX and JBIG2.

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_repository_base.h"
#include "pdf/core/pdf_stream_filters.h"

namespace pdf {

namespace {

// Passes still-encoded image data to one process-wide decoder callback and gives back what it
// decodes. A filter's Read rebuilds FRequest from the decode parameters, so it has to run before
// DecodeImage, which completes the request and calls a copy of the hook. A missing hook, a
// refusal, an abort or oversized output all end as empty data. JBIG2 parameters may name a globals
// stream that is decoded first, and thread-local state stops such streams from needing themselves.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
TPDFImageDecoderHook& Hook() {
  static TPDFImageDecoderHook hook;
  return hook;
}

// Streams whose decoded data are being read for global segments on this
// thread: a globals stream that needs itself ends with an abort.
thread_local std::unordered_set<const TPDFStream*> GlobalsInProgress;
// Set when such a loop was met while a globals stream was decoded (the inner
// abort is swallowed by that stream's own filter chain).
thread_local bool GlobalsLoopSeen = false;

}  // namespace

// A decode already under way keeps the copy it took, so the new hook applies from the next
// DecodeImage on. Setting an empty hook makes later decodes return empty data.
void PDFSetImageDecoderHook(TPDFImageDecoderHook hook) {
  std::lock_guard<std::mutex> guard(HookLock());
  Hook() = std::move(hook);
}

void TPDFImageStreamFilter::Read(const TPDFDictionary* decodeParameters) {
  TPDFCustomStreamFilter::Read(decodeParameters);
  // Starting from a fresh request drops values of an earlier Read, such as HasGlobals or
  // ColorTransform.
  FRequest = TPDFImageDecodeRequest();
  FRequest.FilterName = GetName();
  FDecodeParms = const_cast<TPDFDictionary*>(decodeParameters);
}

TPDFByteArray TPDFImageStreamFilter::DecodeImage(TPDFByteArray data) {
  TPDFImageDecoderHook hook;
  {
    // The lock covers only the copy. Holding it during the call would make decodes on other
    // threads wait, and a hook that sets a new hook would deadlock on the non-recursive mutex.
    std::lock_guard<std::mutex> guard(HookLock());
    hook = Hook();
  }
  if (!hook) return {};
  FRequest.DecodeParms = FDecodeParms.Get();
  FRequest.MaxOutputSize = MaxOutputSize();
  TPDFByteArray decoded;
  try {
    if (!hook(FRequest, data, decoded)) decoded.clear();
  } catch (const EPDFAbortException&) {
    decoded.clear();
  }
  // Output past the limit is dropped whole, not cut, so a caller never gets part of an oversized
  // image.
  if (int64_t(decoded.size()) > MaxOutputSize()) decoded.clear();
  // The request is a member and outlives this call; the next DecodeImage sets the pointer again.
  FRequest.DecodeParms = nullptr;
  return decoded;
}

// --- DCT ----------------------------------------------------------------------

void TPDFDCTDecodeFilter::Read(const TPDFDictionary* decodeParameters) {
  TPDFImageStreamFilter::Read(decodeParameters);
  FColorTransform = false;
  if (!decodeParameters || !decodeParameters->GetObject("ColorTransform")) return;
  // The fallback of -1 lies outside the accepted values, so a lookup that ends with it aborts
  // below.
  const int32_t value = decodeParameters->GetInteger("ColorTransform", -1);
  if (value != 0 && value != 1) throw EPDFAbortException();
  FColorTransform = value == 1;
  FRequest.ColorTransform = value;
}

// An explicit 0 is not written back: it leaves FColorTransform false, just like a missing entry.
void TPDFDCTDecodeFilter::Write(TPDFDictionary& parameters) const {
  if (FColorTransform) parameters.Add("ColorTransform", 1);
}

TPDFByteArray TPDFDCTDecodeFilter::DecodeImage(TPDFByteArray data) {
  // Skips leading PDF white-space, so 0A 0D FF D8 reaches the hook as FF D8. Data made only of
  // white-space becomes empty.
  const auto first = std::find_if(data.begin(), data.end(), [](uint8_t c) {
    return !(c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32);
  });
  data.erase(data.begin(), first);
  return TPDFImageStreamFilter::DecodeImage(std::move(data));
}

// --- JPX ----------------------------------------------------------------------

TPDFByteArray TPDFJPXDecodeFilter::DoDecode(TPDFByteArray) { throw EPDFAbortException(); }

// --- JBIG2 --------------------------------------------------------------------

TPDFRef<TJBIG2GlobalSegments> TJBIG2GlobalSegments::Parse(TPDFCustomRepository* repository, TPDFBase* value) {
  if (!value) throw EPDFAbortException();
  switch (value->ObjectType()) {
    case otIndirectReference: {
      if (!repository) throw EPDFAbortException();
      TPDFStream* stream = repository->GetStream(value->Number());
      if (!stream) throw EPDFAbortException();
      return Parse(repository, stream);
    }
    case otStream: {
      auto* stream = static_cast<TPDFStream*>(value);
      // Insertion fails when this thread is already decoding the same stream further up the call
      // chain.
      if (!GlobalsInProgress.insert(stream).second) {
        GlobalsLoopSeen = true;
        throw EPDFAbortException();
      }
      // The flag is saved and cleared so that, after decoding, it tells only about loops met
      // inside this stream.
      const bool outerLoopSeen = GlobalsLoopSeen;
      GlobalsLoopSeen = false;
      TPDFByteArray data;
      try {
        data = stream->UncompressData(true, repository);
      } catch (...) {
        // The mark must go on failure too, or a later read of this stream on this thread would
        // look like a loop.
        GlobalsInProgress.erase(stream);
        GlobalsLoopSeen = outerLoopSeen;
        throw;
      }
      GlobalsInProgress.erase(stream);
      const bool loop = GlobalsLoopSeen;
      // A loop is also reported outwards: if A needs B and B needs A, the inner Parse of A sets
      // the flag, B aborts, and A still sees it although its filter chain swallowed B's abort. A
      // value left by the outermost call does no harm, since this case clears it before decoding.
      GlobalsLoopSeen = outerLoopSeen || loop;
      if (loop) throw EPDFAbortException();
      return TPDFRef<TJBIG2GlobalSegments>(new TJBIG2GlobalSegments(std::move(data)));
    }
    case otDictionary:
      if (auto* stream = static_cast<TPDFDictionary*>(value)->StreamRef()) return Parse(repository, stream);
      throw EPDFAbortException();
    case otString: {
      const std::string& bytes = static_cast<TPDFString*>(value)->Value();
      return TPDFRef<TJBIG2GlobalSegments>(new TJBIG2GlobalSegments(TPDFByteArray(bytes.begin(), bytes.end())));
    }
    default:
      throw EPDFAbortException();
  }
}

void TPDFJBIG2DecodeFilter::Read(const TPDFDictionary* decodeParameters) {
  TPDFImageStreamFilter::Read(decodeParameters);
  // Cleared before parsing, so a Parse that aborts leaves no segments of an earlier Read for Write
  // to use.
  FGlobalSegments = nullptr;
  if (!decodeParameters) return;
  TPDFBase* value = decodeParameters->GetObject("JBIG2Globals");
  if (!value) return;
  // Returning here keeps the filter usable without globals, where Parse would abort for lack of a
  // repository.
  if (value->ObjectType() == otIndirectReference && !Repository()) return;  // cannot be resolved here
  FGlobalSegments = TJBIG2GlobalSegments::Parse(Repository(), value);
  FRequest.HasGlobals = true;
  FRequest.JBIG2Globals = FGlobalSegments->Data();
}

void TPDFJBIG2DecodeFilter::Write(TPDFDictionary& parameters) const {
  if (FGlobalSegments) parameters.AddReference("JBIG2Globals", FGlobalSegments->Data(), true);
}

TPDFByteArray TPDFJBIG2DecodeFilter::DoDecode(TPDFByteArray data) { return DecodeImage(std::move(data)); }

}  // namespace pdf
