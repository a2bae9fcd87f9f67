/*
 * Turns the source of a PDF calculator function, a small PostScript procedure in braces, into flat
 * instruction lists and runs them on a stack of typed values. Parse reads the text with the
 * PostScript parser and an operator table of its own, and Compile gives the outer procedure and
 * each nested one a list, linked by index. Run hands a copy of the caller's stack to a TRunner,
 * which starts at list 0 and enters others through if and ifelse. Evaluate wraps Run for plain
 * doubles. Malformed programs are reported at parse time, operand errors at run time.
 */
#include "fonts/calculator.h"

#include "fonts/ps_machine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace pdf {

namespace {

using TOp = TPDFCalculatorProgram::TOperation;

// Pairs the spelling of an operator with the operation it compiles to.
struct TCalculatorName {
  const char* Name;
  TOp Operation;
};

// Feeds both the operator factory and OperatorNames, so a name added here is parsed and listed at
// once. It also needs a case in TRunner::Run, or executing it ends in "undefined".
const TCalculatorName kCalculatorOperators[] = {
    {"abs", TPDFCalculatorProgram::coAbs}, {"add", TPDFCalculatorProgram::coAdd},
    {"atan", TPDFCalculatorProgram::coAtan}, {"ceiling", TPDFCalculatorProgram::coCeiling},
    {"cos", TPDFCalculatorProgram::coCos}, {"cvi", TPDFCalculatorProgram::coCvi},
    {"cvr", TPDFCalculatorProgram::coCvr}, {"div", TPDFCalculatorProgram::coDiv},
    {"exp", TPDFCalculatorProgram::coExp}, {"floor", TPDFCalculatorProgram::coFloor},
    {"idiv", TPDFCalculatorProgram::coIdiv}, {"ln", TPDFCalculatorProgram::coLn},
    {"log", TPDFCalculatorProgram::coLog}, {"mod", TPDFCalculatorProgram::coMod},
    {"mul", TPDFCalculatorProgram::coMul}, {"neg", TPDFCalculatorProgram::coNeg},
    {"round", TPDFCalculatorProgram::coRound}, {"sin", TPDFCalculatorProgram::coSin},
    {"sqrt", TPDFCalculatorProgram::coSqrt}, {"sub", TPDFCalculatorProgram::coSub},
    {"truncate", TPDFCalculatorProgram::coTruncate}, {"and", TPDFCalculatorProgram::coAnd},
    {"or", TPDFCalculatorProgram::coOr}, {"not", TPDFCalculatorProgram::coNot},
    {"xor", TPDFCalculatorProgram::coXor}, {"bitshift", TPDFCalculatorProgram::coBitshift},
    {"eq", TPDFCalculatorProgram::coEq}, {"ge", TPDFCalculatorProgram::coGe},
    {"gt", TPDFCalculatorProgram::coGt}, {"le", TPDFCalculatorProgram::coLe},
    {"lt", TPDFCalculatorProgram::coLt}, {"ne", TPDFCalculatorProgram::coNe},
    {"if", TPDFCalculatorProgram::coIf}, {"ifelse", TPDFCalculatorProgram::coIfElse},
    {"copy", TPDFCalculatorProgram::coCopy}, {"dup", TPDFCalculatorProgram::coDup},
    {"exch", TPDFCalculatorProgram::coExch}, {"index", TPDFCalculatorProgram::coIndex},
    {"pop", TPDFCalculatorProgram::coPop}, {"roll", TPDFCalculatorProgram::coRoll},
};

// The calculator's operator objects: they only name their operation; the
// program is compiled from them and never run on the Type 1 interpreter.
class TPDFCalculatorOperator : public TPDFPostScriptOperator {
 public:
  // Keeps the bare pointer, so name must outlive the object; the table passes string literals,
  // which do.
  TPDFCalculatorOperator(const char* name, TOp operation) : FName(name), FOperation(operation) {}
  std::string GetName() const override { return FName; }
  TOp Operation() const noexcept { return FOperation; }
  void Execute(TPDFPostScriptInterpreter&) override { throw EPDFAbortException(); }

 private:
  const char* FName;
  TOp FOperation;
};

// The factory is filled on the first call, under call_once, so that threads parsing at the same
// time neither register twice nor see a half-filled factory. The reference stays valid afterwards
// because the object is static.
const TPDFPostScriptOperatorFactory& CalculatorOperatorFactory() {
  static TPDFPostScriptOperatorFactory factory;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const TCalculatorName& e : kCalculatorOperators) {
      // Captured by value below, so each creator function carries its own name and operation.
      const TCalculatorName entry = e;
      factory.RegisterOperator(entry.Name, [entry] { return new TPDFCalculatorOperator(entry.Name, entry.Operation); });
    }
  });
  return factory;
}

// Thrown by Compile from whatever nesting depth it has reached and caught in Parse, which passes
// Message on unchanged.
struct TCompileError {
  QString Message;
};

// Compiles a procedure and, recursively, those inside it; returns the index of its list in out.
// The slot is taken before the body is read, so an outer procedure is numbered before its inner
// ones: {{1} {2} ifelse} gives the outer one 0, {1} index 1 and {2} index 2.
int32_t Compile(const TPDFArray& procedure, std::vector<std::vector<TPDFCalculatorProgram::TInstruction>>& out) {
  const int32_t index = int32_t(out.size());
  out.emplace_back();
  // Built apart from out, because the recursive call appends to out and may move its elements; a
  // reference to out[index] held across that call would dangle.
  std::vector<TPDFCalculatorProgram::TInstruction> code;
  code.reserve(size_t(procedure.Count()));
  for (int32_t i = 0; i < procedure.Count(); ++i) {
    TPDFBase* e = procedure.GetElement(i);
    // The kinds are told apart by a chain of casts whose order counts: integers are tried before
    // general numbers, so that they keep the integer type which idiv, index or roll insist on.
    if (auto* op = dynamic_cast<TPDFCalculatorOperator*>(e)) {
      code.push_back({op->Operation(), 0, 0});
    } else if (auto* integer = dynamic_cast<TPDFInteger*>(e)) {
      code.push_back({TPDFCalculatorProgram::coPushInteger, integer->Value(), 0});
    } else if (auto* boolean = dynamic_cast<TPDFBoolean*>(e)) {
      code.push_back({TPDFCalculatorProgram::coPushBoolean, boolean->Value() ? 1 : 0, 0});
    } else if (auto* number = dynamic_cast<TPDFNumericObject*>(e)) {
      code.push_back({TPDFCalculatorProgram::coPushReal, 0, number->NumberValue()});
    } else if (auto* sub = dynamic_cast<TPDFPostScriptProcedure*>(e)) {
      // A nested procedure becomes a value holding its index. Pushing it runs nothing; that is
      // left to if and ifelse.
      const int32_t subIndex = Compile(*sub, out);
      code.push_back({TPDFCalculatorProgram::coPushProcedure, subIndex, 0});
    } else if (dynamic_cast<TPDFPostScriptComment*>(e)) {
      // Comments yield no instruction and so use up none of the operation budget.
      continue;
    } else if (auto* unknown = dynamic_cast<TPDFPostScriptGetDictionaryElementOperator*>(e)) {
      // A name that is not in the operator table arrives as a dictionary lookup; its key is the
      // name to report.
      throw TCompileError{QStringLiteral("Unknown operator in calculator function: %1")
                              .arg(QString::fromLatin1(unknown->Key().c_str()))};
    } else {
      throw TCompileError{QStringLiteral("Object not allowed in calculator function")};
    }
  }
  out[size_t(index)] = std::move(code);
  return index;
}

// Runs one procedure; the error text names what failed.
class TRunner {
 public:
  // Keeps references to both vectors, so they must outlive the runner; the stack is changed in
  // place.
  TRunner(const std::vector<std::vector<TPDFCalculatorProgram::TInstruction>>& procedures,
          std::vector<TPDFCalculatorValue>& stack, int64_t maxOperations)
      : FProcedures(procedures), FStack(stack), FBudget(maxOperations) {}

  // Returns null on success, otherwise a string literal with the error name, which the caller must
  // not free. After an error the stack may be left half changed.
  const char* Run(int32_t procedure, int32_t depth);

 private:
  using V = TPDFCalculatorValue;
  // To be asked before operands are read, since back() and indexing do not check the size
  // themselves.
  bool Need(size_t n) const { return FStack.size() >= n; }
  bool Push(const V& v) {
    if (FStack.size() >= size_t(TPDFCalculatorProgram::MaxStackDepth)) return false;
    FStack.push_back(v);
    return true;
  }
  V Pop() {
    V v = FStack.back();
    FStack.pop_back();
    return v;
  }
  // Brings the result of integer arithmetic back to an integer if it fits in 32 bits, otherwise
  // keeps it real: 2147483647 + 1 becomes the real 2147483648. Computing in double first avoids
  // signed overflow.
  static V RealOrInteger(double r) {
    if (r >= -2147483648.0 && r <= 2147483647.0) return V::FromInteger(int32_t(r));
    return V::FromReal(r);
  }

  const std::vector<std::vector<TPDFCalculatorProgram::TInstruction>>& FProcedures;
  std::vector<TPDFCalculatorValue>& FStack;
  // Instructions still allowed, shared by all nested Run calls of this runner.
  int64_t FBudget;
};

const char* TRunner::Run(int32_t procedure, int32_t depth) {
  // Procedures are stack values and can reach themselves: {dup true exch if} dup true exch if
  // leaves a copy for each next round. The depth limit ends this before the native call stack runs
  // out.
  if (depth > 64) return "execstackoverflow";
  constexpr double kPi = 3.14159265358979323846;
  for (const TPDFCalculatorProgram::TInstruction& in : FProcedures[size_t(procedure)]) {
    // Charged before the instruction runs: with a budget of 3 the fourth instruction fails.
    if (--FBudget < 0) return "operation limit";
    // Constants are dealt with first; continue moves on to the next instruction, and operators
    // break out to the second switch.
    switch (in.Operation) {
      case TPDFCalculatorProgram::coPushInteger:
        if (!Push(V::FromInteger(in.Integer))) return "stackoverflow";
        continue;
      case TPDFCalculatorProgram::coPushReal:
        if (!Push(V::FromReal(in.Real))) return "stackoverflow";
        continue;
      case TPDFCalculatorProgram::coPushBoolean:
        if (!Push(V::FromBoolean(in.Integer != 0))) return "stackoverflow";
        continue;
      case TPDFCalculatorProgram::coPushProcedure:
        // The Integer field carries the index of the procedure's list.
        if (!Push(V{V::cvProcedure, in.Integer, 0})) return "stackoverflow";
        continue;
      default: break;
    }
    switch (in.Operation) {
      // One number operand.
      case TPDFCalculatorProgram::coAbs:
      case TPDFCalculatorProgram::coNeg:
      case TPDFCalculatorProgram::coCeiling:
      case TPDFCalculatorProgram::coFloor:
      case TPDFCalculatorProgram::coRound:
      case TPDFCalculatorProgram::coTruncate:
      case TPDFCalculatorProgram::coCvi:
      case TPDFCalculatorProgram::coCvr:
      case TPDFCalculatorProgram::coSqrt:
      case TPDFCalculatorProgram::coSin:
      case TPDFCalculatorProgram::coCos:
      case TPDFCalculatorProgram::coLn:
      case TPDFCalculatorProgram::coLog: {
        if (!Need(1)) return "stackunderflow";
        // The operand stays on the stack and is overwritten by the result at the end, so the
        // height does not change.
        const V x = FStack.back();
        if (!x.IsNumber()) return "typecheck";
        const bool isInt = x.Type == V::cvInteger;
        const double v = x.AsNumber();
        V r;
        switch (in.Operation) {
          case TPDFCalculatorProgram::coAbs:
            // The smallest integer, -2147483648, has no positive 32-bit counterpart, so its
            // magnitude is returned as a real; negation below does the same.
            r = isInt ? (x.Integer == std::numeric_limits<int32_t>::min() ? V::FromReal(-v) : V::FromInteger(std::abs(x.Integer)))
                      : V::FromReal(std::fabs(v));
            break;
          case TPDFCalculatorProgram::coNeg:
            r = isInt ? (x.Integer == std::numeric_limits<int32_t>::min() ? V::FromReal(-v) : V::FromInteger(-x.Integer))
                      : V::FromReal(-v);
            break;
          case TPDFCalculatorProgram::coCeiling: r = isInt ? x : V::FromReal(std::ceil(v)); break;
          case TPDFCalculatorProgram::coFloor: r = isInt ? x : V::FromReal(std::floor(v)); break;
          // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2, where std::round
          // would give -3.
          case TPDFCalculatorProgram::coRound: r = isInt ? x : V::FromReal(std::floor(v + 0.5)); break;
          case TPDFCalculatorProgram::coTruncate: r = isInt ? x : V::FromReal(std::trunc(v)); break;
          case TPDFCalculatorProgram::coCvi: {
            const double t = std::trunc(v);
            // Written as a negated range test so that NaN, for which every comparison is false, is
            // refused too. Converting such a value to int32_t would be undefined.
            if (!(t >= -2147483648.0 && t <= 2147483647.0)) return "rangecheck";
            r = V::FromInteger(int32_t(t));
            break;
          }
          case TPDFCalculatorProgram::coCvr: r = V::FromReal(v); break;
          case TPDFCalculatorProgram::coSqrt:
            if (v < 0) return "rangecheck";
            r = V::FromReal(std::sqrt(v));
            break;
          // Angles are in degrees. Whole turns are taken off before the conversion to radians,
          // which keeps large angles accurate: 390 becomes 30 and gives 0.5.
          case TPDFCalculatorProgram::coSin: r = V::FromReal(std::sin(std::fmod(v, 360.0) * kPi / 180.0)); break;
          case TPDFCalculatorProgram::coCos: r = V::FromReal(std::cos(std::fmod(v, 360.0) * kPi / 180.0)); break;
          case TPDFCalculatorProgram::coLn:
            if (v <= 0) return "rangecheck";
            r = V::FromReal(std::log(v));
            break;
          // Just coLog is left here, the base 10 logarithm; coLn above is the natural one.
          default:
            if (v <= 0) return "rangecheck";
            r = V::FromReal(std::log10(v));
            break;
        }
        FStack.back() = r;
        continue;
      }
      // Two number operands.
      case TPDFCalculatorProgram::coAdd:
      case TPDFCalculatorProgram::coSub:
      case TPDFCalculatorProgram::coMul:
      case TPDFCalculatorProgram::coDiv:
      case TPDFCalculatorProgram::coAtan:
      case TPDFCalculatorProgram::coExp: {
        if (!Need(2)) return "stackunderflow";
        // The top of the stack is the second operand: 7 2 sub has a = 7 and b = 2 and gives 5.
        const V b = FStack[FStack.size() - 1], a = FStack[FStack.size() - 2];
        if (!a.IsNumber() || !b.IsNumber()) return "typecheck";
        const bool ints = a.Type == V::cvInteger && b.Type == V::cvInteger;
        const double x = a.AsNumber(), y = b.AsNumber();
        V r;
        switch (in.Operation) {
          case TPDFCalculatorProgram::coAdd: r = ints ? RealOrInteger(x + y) : V::FromReal(x + y); break;
          case TPDFCalculatorProgram::coSub: r = ints ? RealOrInteger(x - y) : V::FromReal(x - y); break;
          case TPDFCalculatorProgram::coMul: r = ints ? RealOrInteger(x * y) : V::FromReal(x * y); break;
          case TPDFCalculatorProgram::coDiv:
            if (y == 0) return "undefinedresult";
            // Division gives a real even for two integers, so 6 3 div needs a cvi before idiv
            // accepts it.
            r = V::FromReal(x / y);
            break;
          case TPDFCalculatorProgram::coAtan: {
            if (x == 0 && y == 0) return "undefinedresult";
            // The operands are numerator and denominator, in that order. atan2 yields -180 to 180
            // degrees, and negative angles are moved up by a full turn: -1 0 atan gives -90, then
            // 270.
            double d = std::atan2(x, y) * 180.0 / kPi;
            if (d < 0) d += 360.0;
            r = V::FromReal(d);
            break;
          }
          default: {
            const double e = std::pow(x, y);
            // Catches a negative base with a fractional exponent (NaN), zero with a negative
            // exponent (infinity) and plain overflow in one test.
            if (!std::isfinite(e)) return "undefinedresult";
            r = V::FromReal(e);
            break;
          }
        }
        FStack.pop_back();
        FStack.back() = r;
        continue;
      }
      case TPDFCalculatorProgram::coIdiv:
      case TPDFCalculatorProgram::coMod:
      case TPDFCalculatorProgram::coBitshift: {
        if (!Need(2)) return "stackunderflow";
        const V b = FStack[FStack.size() - 1], a = FStack[FStack.size() - 2];
        if (a.Type != V::cvInteger || b.Type != V::cvInteger) return "typecheck";
        // Widened to 64 bits because -2147483648 / -1 overflows in 32; here it yields 2147483648,
        // which the check on q turns into a rangecheck. Quotients are cut towards zero and
        // remainders take the sign of the dividend: -5 3 idiv gives -1, -5 3 mod gives -2.
        const int64_t x = a.Integer, y = b.Integer;
        V r;
        if (in.Operation == TPDFCalculatorProgram::coBitshift) {
          const uint32_t u = uint32_t(a.Integer);
          // Positive counts shift left, negative ones right. The shift is done unsigned, so zeros
          // come in from the left: -1 -28 bitshift gives 15. Counts of 32 or more either way would
          // be undefined in C++ and give 0.
          const uint32_t s = y >= 32 || y <= -32 ? 0u : (y >= 0 ? u << y : u >> -y);
          r = V::FromInteger(int32_t(s));
        } else {
          if (y == 0) return "undefinedresult";
          const int64_t q = in.Operation == TPDFCalculatorProgram::coIdiv ? x / y : x % y;
          if (q > std::numeric_limits<int32_t>::max()) return "rangecheck";
          r = V::FromInteger(int32_t(q));
        }
        FStack.pop_back();
        FStack.back() = r;
        continue;
      }
      case TPDFCalculatorProgram::coAnd:
      case TPDFCalculatorProgram::coOr:
      case TPDFCalculatorProgram::coXor: {
        if (!Need(2)) return "stackunderflow";
        const V b = FStack[FStack.size() - 1], a = FStack[FStack.size() - 2];
        // Both operands must be integers or both booleans; a mix is refused, and the result has
        // the operands' type.
        if (a.Type != b.Type || (a.Type != V::cvInteger && a.Type != V::cvBoolean)) return "typecheck";
        int32_t v = 0;
        if (in.Operation == TPDFCalculatorProgram::coAnd) v = a.Integer & b.Integer;
        else if (in.Operation == TPDFCalculatorProgram::coOr) v = a.Integer | b.Integer;
        else v = a.Integer ^ b.Integer;
        FStack.pop_back();
        FStack.back() = a.Type == V::cvBoolean ? V::FromBoolean(v != 0) : V::FromInteger(v);
        continue;
      }
      case TPDFCalculatorProgram::coNot: {
        if (!Need(1)) return "stackunderflow";
        V& x = FStack.back();
        // Logical negation for a boolean, bitwise for an integer: 5 not gives -6.
        if (x.Type == V::cvBoolean) x = V::FromBoolean(x.Integer == 0);
        else if (x.Type == V::cvInteger) x = V::FromInteger(~x.Integer);
        else return "typecheck";
        continue;
      }
      case TPDFCalculatorProgram::coEq:
      case TPDFCalculatorProgram::coNe:
      case TPDFCalculatorProgram::coGe:
      case TPDFCalculatorProgram::coGt:
      case TPDFCalculatorProgram::coLe:
      case TPDFCalculatorProgram::coLt: {
        if (!Need(2)) return "stackunderflow";
        const V b = FStack[FStack.size() - 1], a = FStack[FStack.size() - 2];
        bool r = false;
        if (in.Operation == TPDFCalculatorProgram::coEq || in.Operation == TPDFCalculatorProgram::coNe) {
          bool equal = false;
          // Numbers compare by value across types, so 1 1.0 eq is true. Otherwise differing types
          // are simply unequal, not an error, and two procedures are equal if they share an index.
          if (a.IsNumber() && b.IsNumber()) equal = a.AsNumber() == b.AsNumber();
          else if (a.Type == b.Type) equal = a.Integer == b.Integer;
          r = in.Operation == TPDFCalculatorProgram::coEq ? equal : !equal;
        } else {
          if (!a.IsNumber() || !b.IsNumber()) return "typecheck";
          const double x = a.AsNumber(), y = b.AsNumber();
          switch (in.Operation) {
            case TPDFCalculatorProgram::coGe: r = x >= y; break;
            case TPDFCalculatorProgram::coGt: r = x > y; break;
            case TPDFCalculatorProgram::coLe: r = x <= y; break;
            default: r = x < y; break;
          }
        }
        FStack.pop_back();
        FStack.back() = V::FromBoolean(r);
        continue;
      }
      case TPDFCalculatorProgram::coIf: {
        if (!Need(2)) return "stackunderflow";
        const V p = FStack[FStack.size() - 1], c = FStack[FStack.size() - 2];
        if (p.Type != V::cvProcedure || c.Type != V::cvBoolean) return "typecheck";
        // Condition and procedure are removed before the call, so the procedure finds the values
        // beneath them as its operands.
        FStack.resize(FStack.size() - 2);
        if (c.Integer)
          if (const char* e = Run(p.Integer, depth + 1)) return e;
        continue;
      }
      case TPDFCalculatorProgram::coIfElse: {
        if (!Need(3)) return "stackunderflow";
        // The order on the stack is condition, procedure for true, procedure for false, the last
        // on top.
        const V p2 = FStack[FStack.size() - 1], p1 = FStack[FStack.size() - 2], c = FStack[FStack.size() - 3];
        if (p1.Type != V::cvProcedure || p2.Type != V::cvProcedure || c.Type != V::cvBoolean) return "typecheck";
        FStack.resize(FStack.size() - 3);
        if (const char* e = Run(c.Integer ? p1.Integer : p2.Integer, depth + 1)) return e;
        continue;
      }
      case TPDFCalculatorProgram::coCopy: {
        if (!Need(1)) return "stackunderflow";
        const V n = FStack.back();
        if (n.Type != V::cvInteger) return "typecheck";
        if (n.Integer < 0) return "rangecheck";
        // The count goes first, so that Need and the base below see just the values to be copied:
        // a b 2 copy gives a b a b.
        FStack.pop_back();
        if (!Need(size_t(n.Integer))) return "stackunderflow";
        if (FStack.size() + size_t(n.Integer) > size_t(TPDFCalculatorProgram::MaxStackDepth)) return "stackoverflow";
        const size_t base = FStack.size() - size_t(n.Integer);
        for (size_t i = 0; i < size_t(n.Integer); ++i) FStack.push_back(FStack[base + i]);
        continue;
      }
      case TPDFCalculatorProgram::coDup:
        if (!Need(1)) return "stackunderflow";
        if (!Push(FStack.back())) return "stackoverflow";
        continue;
      case TPDFCalculatorProgram::coExch:
        if (!Need(2)) return "stackunderflow";
        std::swap(FStack[FStack.size() - 1], FStack[FStack.size() - 2]);
        continue;
      case TPDFCalculatorProgram::coIndex: {
        if (!Need(1)) return "stackunderflow";
        const V n = FStack.back();
        if (n.Type != V::cvInteger) return "typecheck";
        // The count itself is still on the stack, hence the - 1. The sign is tested before the
        // cast, which would turn a negative number into a huge one.
        if (n.Integer < 0 || size_t(n.Integer) >= FStack.size() - 1) return "rangecheck";
        // 0 means the value right below the count: in a b c 1 index the size is 4, so element 4 -
        // 2 - 1 = 1 is taken, which is b.
        FStack.back() = FStack[FStack.size() - 2 - size_t(n.Integer)];
        continue;
      }
      case TPDFCalculatorProgram::coPop:
        if (!Need(1)) return "stackunderflow";
        FStack.pop_back();
        continue;
      case TPDFCalculatorProgram::coRoll: {
        if (!Need(2)) return "stackunderflow";
        const V j = FStack[FStack.size() - 1], n = FStack[FStack.size() - 2];
        if (j.Type != V::cvInteger || n.Type != V::cvInteger) return "typecheck";
        if (n.Integer < 0) return "rangecheck";
        // The two counts on top are not part of the group to be rolled.
        if (size_t(n.Integer) > FStack.size() - 2) return "stackunderflow";
        FStack.resize(FStack.size() - 2);
        // Nothing to move, and the remainder below would divide by zero.
        if (n.Integer == 0) continue;
        // Reduces the distance to 0..n-1. For n = 3, j = -1 becomes 2, as rolling down by one
        // equals rolling up by two.
        int64_t shift = int64_t(j.Integer) % n.Integer;
        if (shift < 0) shift += n.Integer;
        const auto first = FStack.end() - n.Integer;
        // Moves the top shift values below the rest of the group: 1 2 3 3 1 roll gives 3 1 2.
        std::rotate(first, FStack.end() - shift, FStack.end());
        continue;
      }
      default: return "undefined";
    }
  }
  return nullptr;
}

}  // namespace

// Lists the names in table order. The booleans are added by hand because they compile to constants
// and so have no table entry.
std::vector<std::string> TPDFCalculatorProgram::OperatorNames() {
  std::vector<std::string> names;
  for (const TCalculatorName& e : kCalculatorOperators) names.emplace_back(e.Name);
  names.emplace_back("true");
  names.emplace_back("false");
  return names;
}

// Returns null on failure and then sets error, if given; on success error is left as it was.
// Comments may stand around the procedure, but anything else beside it, even a second procedure,
// is refused.
std::shared_ptr<const TPDFCalculatorProgram> TPDFCalculatorProgram::Parse(std::span<const uint8_t> code,
                                                                           QString* error) {
  auto fail = [&](const QString& message) {
    if (error) *error = message;
    return std::shared_ptr<const TPDFCalculatorProgram>();
  };
  try {
    TPDFLimits limits = TPDFLimits::Default();
    // The parser reads the general PostScript limits, so the calculator's own are put in their
    // place, in this local copy.
    limits.MaxPostScriptProcedureDepth = limits.MaxCalculatorProcedureDepth;
    limits.MaxPostScriptTokens = limits.MaxCalculatorTokens;
    TPDFRef<TPDFPostScriptFileParser> parser(new TPDFPostScriptFileParser(
        std::vector<uint8_t>(code.begin(), code.end()), 0, &CalculatorOperatorFactory(), limits));
    TPDFRef<TPDFArray> program;
    for (;;) {
      TPDFRef<TPDFReferencedObject> o = parser->ReadNextObject();
      if (!o) break;
      if (dynamic_cast<TPDFPostScriptComment*>(o.Get())) continue;
      auto* a = dynamic_cast<TPDFPostScriptProcedure*>(o.Get());
      if (!a || program) return fail(QStringLiteral("A calculator function is one procedure in braces"));
      program.Reset(a);
    }
    if (!program) return fail(QStringLiteral("A calculator function is one procedure in braces"));
    auto result = std::make_shared<TPDFCalculatorProgram>();
    // FProcedures is still empty here, which gives the outer procedure index 0, where Run begins.
    Compile(*program, result->FProcedures);
    return result;
  } catch (const TCompileError& e) {
    return fail(e.Message);
  } catch (const EPDFException&) {
    // Errors raised by the parser are reduced to one general text, unlike those from Compile.
    return fail(QStringLiteral("Malformed calculator function"));
  }
}

// Takes the operands from stack and leaves the results there. On failure stack is unchanged, and
// error, if given, gets the error name; a program without procedures fails without setting it.
bool TPDFCalculatorProgram::Run(std::vector<TPDFCalculatorValue>& stack, int64_t maxOperations, QString* error) const {
  if (FProcedures.empty()) return false;
  std::vector<TPDFCalculatorValue> work = stack;
  // Done after the copy, so that pushes up to the depth limit need no reallocation.
  work.reserve(size_t(MaxStackDepth));
  TRunner runner(FProcedures, work, maxOperations);
  if (const char* e = runner.Run(0, 0)) {
    if (error) *error = QString::fromLatin1(e);
    return false;
  }
  stack = std::move(work);
  return true;
}

// The last input ends up on top. Inputs go in as reals, so a program must apply cvi before using
// one with idiv, mod or as a count.
bool TPDFCalculatorProgram::Evaluate(std::span<const double> inputs, std::span<double> outputs) const {
  if (inputs.size() > size_t(MaxStackDepth)) return false;
  std::vector<TPDFCalculatorValue> stack;
  stack.reserve(size_t(MaxStackDepth));
  for (double v : inputs) stack.push_back(TPDFCalculatorValue::FromReal(v));
  if (!Run(stack)) return false;
  if (stack.size() < outputs.size()) return false;
  // Outputs are filled from the last to the first, as the top of the stack is the last result:
  // with 5 7 9 and two outputs they become 7 and 9, and 5 is ignored.
  for (size_t i = outputs.size(); i-- > 0;) {
    const TPDFCalculatorValue& v = stack.back();
    // A boolean or procedure cannot be an output. Later outputs may already be written by then, so
    // the caller must disregard outputs when false is returned.
    if (!v.IsNumber()) return false;
    outputs[i] = v.AsNumber();
    stack.pop_back();
  }
  return true;
}

}  // namespace pdf
