#pragma once
// PDF calculator functions (FunctionType 4): the PostScript procedure of a
// function's stream, read by the PostScript tokenizer with an operator table
// of its own that holds the whole calculator operator set of PDF:
//
//   abs add atan ceiling cos cvi cvr div exp floor idiv ln log mod mul neg
//   round sin sqrt sub truncate, and or not xor bitshift eq ge gt le lt ne
//   true false, if ifelse, copy dup exch index pop roll
//
// with PostScript's integer, real and boolean types. A program is parsed once
// and is immutable afterwards; every evaluation runs on a stack of its own
// (at most 100 entries, as PDF allows) with a cap on the operators run, so one
// program serves any number of threads at the same time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QString>

namespace pdf {

struct TPDFCalculatorValue {
  enum TType : uint8_t { cvInteger, cvReal, cvBoolean, cvProcedure };
  TType Type = cvInteger;
  int32_t Integer = 0;  // also the procedure index and the boolean (0/1)
  double Real = 0;

  double AsNumber() const { return Type == cvReal ? Real : double(Integer); }
  bool IsNumber() const { return Type == cvInteger || Type == cvReal; }
  static TPDFCalculatorValue FromInteger(int32_t v) { return {cvInteger, v, 0}; }
  static TPDFCalculatorValue FromReal(double v) { return {cvReal, 0, v}; }
  static TPDFCalculatorValue FromBoolean(bool v) { return {cvBoolean, v ? 1 : 0, 0}; }
};

class TPDFCalculatorProgram {
 public:
  static constexpr int32_t MaxStackDepth = 100;
  static constexpr int64_t DefaultMaxOperations = 100000;

  // Reads a calculator procedure ("{ ... }", white-space and comments around
  // it allowed). nullptr with the reason in `error` when the code is no
  // procedure, names an operator outside the calculator set or nests too deep.
  static std::shared_ptr<const TPDFCalculatorProgram> Parse(std::span<const uint8_t> code, QString* error = nullptr);
  static std::shared_ptr<const TPDFCalculatorProgram> Parse(const std::string& code, QString* error = nullptr) {
    return Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(code.data()), code.size()), error);
  }

  // Runs the program over `stack` (the inputs, bottom first); true when it
  // ran without error. On an error (stack under- or overflow, wrong operand
  // types, a range error such as sqrt of a negative number, division by zero,
  // the operation cap) the stack is left as it stood and the answer is false.
  bool Run(std::vector<TPDFCalculatorValue>& stack, int64_t maxOperations = DefaultMaxOperations,
           QString* error = nullptr) const;

  // The calling form of a function: the inputs pushed as reals, the program
  // run, then `outputs.size()` numbers taken from the stack (the last output
  // from the top). False when the program failed or left too few numbers.
  bool Evaluate(std::span<const double> inputs, std::span<double> outputs) const;

  enum TOperation : uint8_t {
    coPushInteger, coPushReal, coPushBoolean, coPushProcedure,
    coAbs, coAdd, coAtan, coCeiling, coCos, coCvi, coCvr, coDiv, coExp, coFloor, coIdiv, coLn, coLog, coMod,
    coMul, coNeg, coRound, coSin, coSqrt, coSub, coTruncate, coAnd, coOr, coNot, coXor, coBitshift, coEq, coGe,
    coGt, coLe, coLt, coNe, coIf, coIfElse, coCopy, coDup, coExch, coIndex, coPop, coRoll
  };
  struct TInstruction {
    TOperation Operation;
    int32_t Integer;
    double Real;
  };
  // The procedures of the program; procedure 0 is the whole program.
  const std::vector<std::vector<TInstruction>>& Procedures() const noexcept { return FProcedures; }
  // The operator names of the calculator set.
  static std::vector<std::string> OperatorNames();

 private:
  std::vector<std::vector<TInstruction>> FProcedures;
};

}  // namespace pdf
