#pragma once
// Bounds that the whole file layer applies to what a file asks for, so that a
// hostile or broken file can neither crash the reader nor exhaust memory.

#include <cstdint>

namespace pdf {

struct TPDFLimits {
  // Nesting of arrays and dictionaries while parsing one object.
  int32_t MaxNestingDepth = 256;
  // Largest object number accepted from a cross-reference section or a scan.
  int32_t MaxObjectNumber = 8388607;
  // Cross-reference sections followed through "Prev" (a visited set also ends loops).
  int32_t MaxPrevSections = 4096;
  // Objects resolved inside one another (a "Length" of an object inside an
  // object stream ...); each object is also marked while it is being resolved.
  int32_t MaxResolveDepth = 64;
  // Decoded data of one stream that is not an image.
  int64_t MaxDecodedStreamSize = int64_t(512) * 1024 * 1024;
  // Decoded data of one image (the expected size caps it further where it is known).
  int64_t MaxDecodedImageSize = int64_t(1024) * 1024 * 1024;
  // Decoded data of all streams of one document together (each stream
  // counted at its first decoding): the larger of a fixed amount and a
  // multiple of the file size. Past it, further streams decode to empty data.
  int64_t MinDecodedDocumentSize = int64_t(2) * 1024 * 1024 * 1024;
  int64_t DecodedDocumentSizeFactor = 64;

  // The budget of decoded bytes for a file of that size.
  int64_t DecodeBudget(int64_t fileSize) const {
    const int64_t bySize = fileSize > 0 && fileSize < INT64_MAX / DecodedDocumentSizeFactor
                               ? fileSize * DecodedDocumentSizeFactor
                               : INT64_MAX / 2;
    return bySize > MinDecodedDocumentSize ? bySize : MinDecodedDocumentSize;
  }
  // Decoded stream data a document repository keeps for reuse (least
  // recently used data goes first; larger streams are not kept).
  int64_t MaxDecodedStreamCacheSize = int64_t(64) * 1024 * 1024;
  // Bytes parsed from one object stream's decoded data, as a multiple of its
  // size: entries pointing into one another cannot make reading quadratic.
  int64_t MaxObjectStreamReadFactor = 4;

  // Font programs (TrueType/OpenType): a larger font file is read without tables.
  int64_t MaxFontFileSize = int64_t(256) * 1024 * 1024;
  // The bytes copied into the tables of one font file may exceed its size
  // (records can share bytes) only up to this factor (+ 64 KiB).
  int64_t MaxFontTableBytesFactor = 2;

  // Levels of "Kids" followed below the page tree's root (a visited set also ends loops).
  int32_t MaxPageTreeDepth = 256;
  // Document images: each side, and the pixels of one image (64-bit arithmetic).
  int64_t MaxImageSide = 1 << 20;
  int64_t MaxImagePixels = int64_t(1) << 32;
  // "SMask"/"Mask" images followed from one image.
  int32_t MaxImageMaskDepth = 4;
  // Decoded document images kept for reuse by the image data storage.
  int64_t MaxImageCacheSize = int64_t(300) * 1024 * 1024;

  // The PostScript machine (Type 1 font programs, calculator functions): a run
  // past one of these ends with EPDFAbortException.
  // "{" inside "{"; arrays in "[" count too.
  int32_t MaxPostScriptProcedureDepth = 64;
  // Objects on the operand stack.
  int32_t MaxPostScriptOperandStack = 65536;
  // Dictionaries begun.
  int32_t MaxPostScriptDictionaryStack = 256;
  // Elements of `array`, bytes of `string`, entries of `dict`.
  int32_t MaxPostScriptCompositeSize = 1 << 20;
  // Operators run by one interpreter (the passes of `for` included).
  int64_t MaxPostScriptOperations = 5'000'000;
  // Procedures run inside procedures.
  int32_t MaxPostScriptExecDepth = 256;
  // Objects the tokenizer makes from one byte array.
  int64_t MaxPostScriptTokens = 20'000'000;
  // Elements made by one run: array elements, string bytes / 8, 16 a dictionary.
  int64_t MaxPostScriptAllocated = 4'000'000;
  // A calculator (Type 4) function is read with tighter bounds than a font:
  // procedure nesting and objects of its tokenizer.
  int32_t MaxCalculatorProcedureDepth = 32;
  int64_t MaxCalculatorTokens = 1'000'000;

  // Nesting of arrays and dictionaries that the writer serialises (deeper values become null).
  int32_t MaxWrittenValueDepth = 256;
  // Objects one page copy may add to the target document.
  int64_t MaxClonedObjects = 4'000'000;

  static const TPDFLimits& Default() {
    static const TPDFLimits limits;
    return limits;
  }
};

}  // namespace pdf
