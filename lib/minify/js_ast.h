#pragma once
// The JavaScript minifier's program tree and the passes over it (internal to lib/minify):
// parsing (js_parser.cpp, on the tokens of js_lexer.cpp), scope analysis and renaming of locals
// (js_scope.cpp), behaviour-preserving syntax compression (js_compress.cpp) and printing with
// the least spacing (js_printer.cpp).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze::minify::js {

enum class K : uint8_t {
  // Expressions (also the shapes of destructuring patterns).
  Ident, Num, Str, Regex, Template, Quasi, Lit, Array, Object, Prop, Func, Class, Call, New,
  Member, Index, Unary, Update, Binary, Assign, Cond, Seq, Spread, Yield, Await, MetaProp, Hole,
  Private, ImportCall, ParenChain,
  // Statements.
  Program, Block, Empty, Expr, Directive, Var, Decl, If, For, ForIn, ForOf, While, DoWhile,
  Continue, Break, Return, Throw, With, Switch, Case, Try, Labeled, Debugger, Import, Export,
  Spec, StaticBlock,
};

// Node flags.
enum : uint32_t {
  kOptional = 1u << 0,    // a?.b, a?.[b], a?.(b): this link starts with "?."
  kAsync = 1u << 1,       // async function, method or arrow
  kGenerator = 1u << 2,   // function*, *method, yield*
  kArrow = 1u << 3,       // an arrow function
  kExprBody = 1u << 4,    // an arrow whose body is an expression
  kComputed = 1u << 5,    // [key] in objects and classes
  kShorthand = 1u << 6,   // {a} or {a = 1} as written
  kMethod = 1u << 7,      // a method (value is a Func)
  kGetter = 1u << 8,
  kSetter = 1u << 9,
  kStatic = 1u << 10,
  kDeclaration = 1u << 11,  // function or class declaration (a statement)
  kPrefix = 1u << 12,       // ++a rather than a++
  kAwaitLoop = 1u << 13,    // for await (...)
  kArgs = 1u << 14,         // new X(...) written with an argument list
  kAccessor = 1u << 15,     // class accessor field
  kBraces = 1u << 16,       // import/export with a {...} list
  kField = 1u << 17,        // class field
  kParenthesized = 1u << 18,  // an arrow function in parentheses, which may be called
  kShadowable = 1u << 19,     // a global name that with or eval may bind to something else
};

// Var kinds (Node::op of K::Var).
enum : uint8_t { kVar, kLet, kConst, kUsing, kAwaitUsing };

// Node::op of K::Program: flags that hold for the whole program.
enum : uint8_t {
  kModule = 1,          // it imports or exports
  kStrict = 2,          // strict code from its start (set for a piece of a strict program)
  kGlobalsShadowed = 4, // a top-level declaration names undefined or Infinity
};

// Export forms (Node::op of K::Export).
enum : uint8_t { kExportDecl, kExportDefault, kExportNamed, kExportAll };

// How a name was bound.
enum class Bind : uint8_t { Var, Lexical, Param, BlockFunction, Implicit };

struct Symbol {
  std::string_view name;
  uint32_t uses = 0;
  uint32_t seen = 0;  // where the compressed tree first names it, which orders equal counts
  int32_t group = -1;  // which scope directly under the top holds it (-1: the top itself)
  Bind bind = Bind::Var;
  bool keep = false;  // the name stays as written (e.g. a named function expression's)
  int slot = -1;
  std::string_view renamed;  // the new name; empty while it keeps its own
  // Another binding that must be printed with the same name as this one: a var that also
  // assigns a catch parameter, a block function that is also a var of its function, a body var
  // that starts with the value of the parameter of its name.
  Symbol* link = nullptr;
};

// One node of the tree. Children: a, b, c, d by kind (see js_parser.cpp); lists run through next.
struct Node {
  K kind = K::Empty;
  uint8_t op = 0;
  uint32_t flags = 0;
  std::string_view text;  // names, raw literals, operators, labels
  Node* a = nullptr;
  Node* b = nullptr;
  Node* c = nullptr;
  Node* d = nullptr;
  Node* next = nullptr;
  Symbol* sym = nullptr;  // identifiers bound to a declaration
};

/// Hands out objects from large blocks, so a program of a million nodes costs a few hundred
/// allocations; everything goes when the pool does.
template <class T>
class Pool {
 public:
  T* make() {
    if (used_ == kBlock) {
      // Default-initialised (the members' own initialisers run): value-initialising an array of
      // records with member initialisers draws missing-field-initializers warnings.
      blocks_.push_back(std::unique_ptr<T[]>(new T[kBlock]));
      used_ = 0;
    }
    T* t = &blocks_.back()[used_++];
    *t = T();  // a block kept by clear() is used again
    return t;
  }
  /// Drops every object, keeping the first block for what comes next.
  void clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    used_ = blocks_.empty() ? kBlock : 0;
  }
  template <class F>
  void forEach(F f) {
    for (size_t b = 0; b < blocks_.size(); ++b) {
      size_t n = b + 1 == blocks_.size() ? used_ : kBlock;
      for (size_t i = 0; i < n; ++i) f(blocks_[b][i]);
    }
  }

 private:
  static constexpr size_t kBlock = 4096;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = kBlock;
};

/// Owns the nodes and symbols of one program and texts made up by the passes.
struct Arena {
  Pool<Node> nodes;
  Pool<Symbol> symbols;
  std::deque<std::string> texts;

  Node* make(K kind) {
    Node* n = nodes.make();
    n->kind = kind;
    return n;
  }
  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

/// What holds for a program (or a piece of one) before its first statement.
struct Start {
  bool module = false;    // parse as a module
  bool strict = false;    // strict code from the start
  bool prologue = true;   // leading strings are directives (and a leading #! line is kept)
};

/// Parses a whole script or module. Fails with a message and line on a syntax error (or past the
/// nesting this minifier handles), leaving the caller to fall back to token-level minifying.
Result<Node*> parse(std::string_view source, Arena& arena, const Start& start = {});

/// A program's top-level statements as byte ranges, found by parsing one statement at a time
/// and dropping each tree once it is read, and what the program as a whole says about them.
struct Outline {
  std::vector<std::pair<size_t, size_t>> statements;
  // Per statement: a function or class declaration, which nothing before it merges with, so a
  // piece that starts there minifies the same wherever the pieces are cut.
  std::vector<bool> declarations;
  bool module = false;
  bool strict = false;           // a "use strict" directive at the start
  bool globalsShadowed = false;  // see kGlobalsShadowed
};

/// Fails as parse does.
Result<Outline> outline(std::string_view source);

/// Binds identifiers to declarations, compresses the tree and then gives locals the shortest
/// free names, those most used in the compressed tree first (so that minifying the output again
/// finds the same counts). Top-level names, names that eval or with can see and properties keep
/// their names.
void minifyTree(Node* program, Arena& arena);

/// Rewrites the tree into shorter equivalent forms (see js_compress.cpp); run by minifyTree
/// between binding and naming.
void compress(Node* program, Arena& arena);

/// Prints the tree with the least spacing and semicolons; `open` (when given) tells whether the
/// last statement wants a semicolon before any statement that follows.
std::string print(Node* program, size_t sizeHint, bool* open = nullptr);

/// The shortest JavaScript text for a numeric literal as written; the text itself when no
/// shorter one has the same value.
std::string shortestNumber(std::string_view literal);

/// True for ASCII identifier names ([A-Za-z_$][A-Za-z0-9_$]*).
bool isPlainIdentifier(std::string_view text);

}  // namespace zoze::minify::js
