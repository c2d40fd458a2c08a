#pragma once
// The JavaScript minifier's program tree and the passes over it (internal to lib/minifier):
// parsing (js_parser.cpp, on the tokens of js_lexer.cpp), scope analysis and renaming of locals
// (js_scope.cpp), behaviour-preserving syntax compression (js_compress.cpp) and printing with
// the least spacing (js_printer.cpp).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze::minify::js {

enum class K : uint8_t {
  // Expressions (also the shapes of destructuring patterns).
  Ident,
  Num,
  Str,
  Regex,
  Template,
  Quasi,
  Lit,
  Array,
  Object,
  Prop,
  Func,
  Class,
  Call,
  New,
  Member,
  Index,
  Unary,
  Update,
  Binary,
  Assign,
  Cond,
  Seq,
  Spread,
  Yield,
  Await,
  MetaProp,
  Hole,
  Private,
  ImportCall,
  ParenChain,
  // Statements.
  Program,
  Block,
  Empty,
  Expr,
  Directive,
  Var,
  Decl,
  If,
  For,
  ForIn,
  ForOf,
  While,
  DoWhile,
  Continue,
  Break,
  Return,
  Throw,
  With,
  Switch,
  Case,
  Try,
  Labeled,
  Debugger,
  Import,
  Export,
  Spec,
  StaticBlock,
};

// Node flags.
enum : uint32_t {
  kOptional = 1u << 0,   // a?.b, a?.[b], a?.(b): this link starts with "?."
  kAsync = 1u << 1,      // async function, method or arrow
  kGenerator = 1u << 2,  // function*, *method, yield*
  kArrow = 1u << 3,      // an arrow function
  kExprBody = 1u << 4,   // an arrow whose body is an expression
  kComputed = 1u << 5,   // [key] in objects and classes
  kShorthand = 1u << 6,  // {a} or {a = 1} as written
  kMethod = 1u << 7,     // a method (value is a Func)
  kGetter = 1u << 8,
  kSetter = 1u << 9,
  kStatic = 1u << 10,
  kDeclaration = 1u << 11,    // function or class declaration (a statement)
  kPrefix = 1u << 12,         // ++a rather than a++
  kAwaitLoop = 1u << 13,      // for await (...)
  kArgs = 1u << 14,           // new X(...) written with an argument list
  kAccessor = 1u << 15,       // class accessor field
  kBraces = 1u << 16,         // import/export with a {...} list
  kField = 1u << 17,          // class field
  kParenthesized = 1u << 18,  // an arrow function in parentheses, which may be called
  kShadowable = 1u << 19,     // a global name that with or eval may bind to something else
};

// Var kinds (Node::op of K::Var).
enum : uint8_t { kVar, kLet, kConst, kUsing, kAwaitUsing };

// Node::op of K::Program: flags that hold for the whole program.
enum : uint8_t {
  kModule = 1,           // it imports or exports
  kStrict = 2,           // strict code from its start (set for a piece of a strict program)
  kGlobalsShadowed = 4,  // a top-level declaration names undefined or Infinity
};

// Export forms (Node::op of K::Export).
enum : uint8_t { kExportDecl, kExportDefault, kExportNamed, kExportAll };

// How a name was bound.
enum class Bind : uint8_t { Var, Lexical, Param, BlockFunction, Implicit };

struct Symbol {
  std::string_view name() const { return {nameData_, nameSize_}; }
  void setName(std::string_view n) {
    nameData_ = n.data();
    nameSize_ = static_cast<uint32_t>(n.size());  // a token's length, below 2^24
  }
  // The new name; empty while it keeps its own.
  std::string_view renamed() const { return {renamedData_, renamedSize_}; }
  void setRenamed(std::string_view n) {
    renamedData_ = n.data();
    renamedSize_ = static_cast<uint16_t>(n.size());  // a short made-up name
  }

 private:
  const char* nameData_ = nullptr;
  const char* renamedData_ = nullptr;

 public:
  // Another binding that must be printed with the same name as this one: a var that also
  // assigns a catch parameter, a block function that is also a var of its function, a body var
  // that starts with the value of the parameter of its name.
  Symbol* link = nullptr;

 private:
  uint32_t nameSize_ = 0;

 public:
  uint32_t uses = 0;
  uint32_t seen = 0;   // where the compressed tree first names it, which orders equal counts
  int32_t group = -1;  // which scope directly under the top holds it (-1: the top itself)
  int slot = -1;
  Bind bind = Bind::Var;
  bool keep = false;  // the name stays as written (e.g. a named function expression's)

 private:
  uint16_t renamedSize_ = 0;
};

static_assert(sizeof(Symbol) == 48);

constexpr uint64_t kindBit(K k) { return uint64_t{1} << static_cast<unsigned>(k); }

// The kinds with no child but the first (see Node::isSmall).
constexpr uint64_t kSmallKinds =
    kindBit(K::Ident) | kindBit(K::Num) | kindBit(K::Str) | kindBit(K::Regex) | kindBit(K::Lit) |
    kindBit(K::Member) | kindBit(K::Unary) | kindBit(K::Update) | kindBit(K::Spread) |
    kindBit(K::Yield) | kindBit(K::Await) | kindBit(K::Return) | kindBit(K::Throw) |
    kindBit(K::Expr) | kindBit(K::Labeled) | kindBit(K::Break) | kindBit(K::Continue) |
    kindBit(K::Empty) | kindBit(K::Directive) | kindBit(K::Debugger) | kindBit(K::Hole) |
    kindBit(K::Private) | kindBit(K::MetaProp) | kindBit(K::ParenChain) | kindBit(K::Program) |
    kindBit(K::Block) | kindBit(K::StaticBlock) | kindBit(K::Seq) | kindBit(K::Array) |
    kindBit(K::Object) | kindBit(K::Quasi) | kindBit(K::Var) | kindBit(K::ImportCall);

// One node of the tree. Its children sit in four slots whose meaning depends on the kind; the
// accessors below name them and are the only way to them (each name reads one slot, whatever
// the kind: a pass that turns a While into a For moves the test to forTest itself). Lists run
// through next. Kinds not named below (Ident, Num, Str other than a module name, Regex, Lit,
// MetaProp, Hole, Private, Empty, Directive, Continue, Break, Debugger) have no children: their
// word is in text.
//
// A node is 48 bytes, as a piece's tree is most of what minifying it holds: the text is a
// pointer and a 24-bit length beside the flags, an identifier's symbol takes the first child
// slot, which identifiers have no use for, and the fourth slot is the text pointer's place,
// which only the loops, with, try, import and export (hasFourth) use, none of them with text.
// The kinds with at most one child (isSmall: most of a tree's nodes) take only the first 32
// bytes; their second and third slots read as empty and take no writes.
struct Node {
  uint32_t flags : 24 = 0;
  K kind : 8 = K::Empty;

 private:
  uint32_t textSize_ : 24 = 0;

 public:
  uint8_t op : 8 = 0;

  /// The longest text a node holds (the parser refuses longer tokens).
  static constexpr size_t kMaxText = (size_t{1} << 24) - 1;

  /// The kinds that have no child but the first.
  static bool isSmall(K k) { return (kSmallKinds >> static_cast<unsigned>(k)) & 1; }
  /// What the small kinds take of a node.
  static constexpr size_t kSmallSize = 32;

  /// The kinds with a fourth child, which have no text.
  static bool hasFourth(K k) {
    return k == K::For || k == K::ForIn || k == K::ForOf || k == K::While || k == K::DoWhile ||
           k == K::With || k == K::Try || k == K::Import || k == K::Export;
  }

  // Names, raw literals, operators, labels (empty on the kinds with a fourth child).
  std::string_view text() const {
    return hasFourth(kind) ? std::string_view() : std::string_view(textData_, textSize_);
  }
  void setText(std::string_view t) {
    if (hasFourth(kind)) return;
    textData_ = t.data();
    textSize_ = static_cast<uint32_t>(t.size() <= kMaxText ? t.size() : kMaxText);
  }
  // Identifiers: the declaration bound to, or null.
  Symbol* sym() const { return kind == K::Ident ? sym_ : nullptr; }
  void setSym(Symbol* s) { sym_ = s; }

  // Program, Block, StaticBlock: the statement list
  Node*& stmts() { return a; }
  Node* stmts() const { return a; }
  // Expr: the expression; ParenChain: the parenthesised optional chain
  Node*& expr() { return a; }
  Node* expr() const { return a; }
  // Unary, Update (operator in text), Return, Throw, Spread, Yield, Await: the operand
  Node*& arg() { return a; }
  Node* arg() const { return a; }
  // Var (op: kVar, kLet, ...): the Decl list
  Node*& decls() { return a; }
  Node* decls() const { return a; }
  // Decl: the name or pattern bound
  Node*& target() { return a; }
  Node* target() const { return a; }
  // Decl: the initialiser
  Node*& init() { return slotB(); }
  Node* init() const { return slotB(); }
  // If, While, DoWhile, Cond; Case (null for default)
  Node*& test() { return a; }
  Node* test() const { return a; }
  // If, Cond; Case: its statement list
  Node*& consequent() { return slotB(); }
  Node* consequent() const { return slotB(); }
  // If, Cond
  Node*& alternate() { return slotC(); }
  Node* alternate() const { return slotC(); }
  // For: a Var or an expression
  Node*& forInit() { return a; }
  Node* forInit() const { return a; }
  // For
  Node*& forTest() { return slotB(); }
  Node* forTest() const { return slotB(); }
  // For
  Node*& forUpdate() { return slotC(); }
  Node* forUpdate() const { return slotC(); }
  // ForIn, ForOf (a Var or a target); Binary, Assign (operator in text)
  Node*& left() { return a; }
  Node* left() const { return a; }
  // ForIn, ForOf, Binary, Assign
  Node*& right() { return slotB(); }
  Node* right() const { return slotB(); }
  // For, ForIn, ForOf, While, DoWhile, With: the statement run
  Node*& body() { return d; }
  Node* body() const { return d; }
  // Member (property name in text), Index; With: its head
  Node*& object() { return a; }
  Node* object() const { return a; }
  // Index: the key expression
  Node*& property() { return slotB(); }
  Node* property() const { return slotB(); }
  // Labeled (label in text): the statement labelled
  Node*& stmt() { return a; }
  Node* stmt() const { return a; }
  // Switch
  Node*& discriminant() { return a; }
  Node* discriminant() const { return a; }
  // Switch: the Case list
  Node*& cases() { return slotB(); }
  Node* cases() const { return slotB(); }
  // Try
  Node*& block() { return a; }
  Node* block() const { return a; }
  // Try
  Node*& catchParam() { return slotB(); }
  Node* catchParam() const { return slotB(); }
  // Try: a Block, or null without catch
  Node*& catchBody() { return slotC(); }
  Node* catchBody() const { return slotC(); }
  // Try: a Block, or null without finally
  Node*& finallyBody() { return d; }
  Node* finallyBody() const { return d; }
  // Func, Class (null when anonymous); Spec: the name as written first
  Node*& name() { return a; }
  Node* name() const { return a; }
  // Spec: the name after "as", or null
  Node*& alias() { return slotB(); }
  Node* alias() const { return slotB(); }
  // Func: the parameter list
  Node*& params() { return slotB(); }
  Node* params() const { return slotB(); }
  // Func: a Block, or the expression of an arrow with kExprBody
  Node*& fnBody() { return slotC(); }
  Node* fnBody() const { return slotC(); }
  // Class
  Node*& superClass() { return slotB(); }
  Node* superClass() const { return slotB(); }
  // Class: Prop (methods, fields, accessors) and StaticBlock list
  Node*& members() { return slotC(); }
  Node* members() const { return slotC(); }
  // Import: the default binding
  Node*& importDefault() { return a; }
  Node* importDefault() const { return a; }
  // Import: the binding of "* as"
  Node*& importNamespace() { return slotB(); }
  Node* importNamespace() const { return slotB(); }
  // Export (form in op): the declaration, expression or "* as" name
  Node*& exported() { return a; }
  Node* exported() const { return a; }
  // Import, Export: the Spec list
  Node*& specs() { return slotC(); }
  Node* specs() const { return slotC(); }
  // Import, Export: the module name, a Str (null where an export names none)
  Node*& source() { return d; }
  Node* source() const { return d; }
  // Str as the module name of an import or export: its "with" attributes
  Node*& attributes() { return a; }
  Node* attributes() const { return a; }
  // Template
  Node*& tag() { return a; }
  Node* tag() const { return a; }
  // Template: the Quasi list
  Node*& quasis() { return slotB(); }
  Node* quasis() const { return slotB(); }
  // Quasi (raw text in text): the substitution after it, or null
  Node*& subst() { return a; }
  Node* subst() const { return a; }
  // Array (holes are Hole nodes)
  Node*& elements() { return a; }
  Node* elements() const { return a; }
  // Object: the Prop list
  Node*& props() { return a; }
  Node* props() const { return a; }
  // Prop (in objects and classes)
  Node*& key() { return a; }
  Node* key() const { return a; }
  // Prop
  Node*& value() { return slotB(); }
  Node* value() const { return slotB(); }
  // Call, New
  Node*& callee() { return a; }
  Node* callee() const { return a; }
  // Call, New: the argument list
  Node*& args() { return slotB(); }
  Node* args() const { return slotB(); }
  // ImportCall: the argument list
  Node*& importArgs() { return a; }
  Node* importArgs() const { return a; }
  // Seq: the expression list
  Node*& exprs() { return a; }
  Node* exprs() const { return a; }

  /// Calls f on each child that is present, slot by slot.
  template <class F>
  void forEachChild(F f) const {
    if (kind == K::Ident) return;
    if (a) f(a);
    if (isSmall(kind)) return;
    if (b) f(b);
    if (c) f(c);
    if (hasFourth(kind) && d) f(d);
  }

 private:
  // A small node's second and third slots: always empty, and a write to them is dropped.
  static Node*& none() {
    thread_local Node* empty;
    empty = nullptr;
    return empty;
  }
  Node*& slotB() { return isSmall(kind) ? none() : b; }
  Node* slotB() const { return isSmall(kind) ? nullptr : b; }
  Node*& slotC() { return isSmall(kind) ? none() : c; }
  Node* slotC() const { return isSmall(kind) ? nullptr : c; }

  union {
    const char* textData_ = nullptr;
    Node* d;
  };

 public:
  Node* next = nullptr;

 private:
  union {
    Node* a = nullptr;
    Symbol* sym_;
  };
  // Beyond kSmallSize: set by the pool of whole nodes.
  Node* b;
  Node* c;

  friend struct Arena;
};

static_assert(sizeof(Node) == 48);

/// Hands out objects from blocks of a thousand, so a program of a million nodes costs a thousand
/// allocations and at most one block is partly unused; everything goes when the pool does.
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
  static constexpr size_t kBlock = 1024;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t used_ = kBlock;
};

#if defined(__SANITIZE_ADDRESS__)
#define ZOZE_CHUNKS_APART 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOZE_CHUNKS_APART 1
#endif
#endif

/// Hands out chunks of a fixed size from blocks, as Pool does. Under AddressSanitizer each chunk
/// is an allocation of its own, so that a read past a small node is reported.
template <size_t kSize>
class ChunkPool {
 public:
  void* make() {
#ifdef ZOZE_CHUNKS_APART
    return apart_.emplace_back(std::make_unique<Chunk>()).get();
#endif
    if (used_ == kBlock) {
      blocks_.push_back(std::make_unique<Chunk[]>(kBlock));
      used_ = 0;
    }
    return &blocks_.back()[used_++];
  }
  void clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    used_ = blocks_.empty() ? kBlock : 0;
    apart_.clear();
  }

 private:
  struct alignas(8) Chunk {
    unsigned char bytes[kSize];
  };
  std::vector<std::unique_ptr<Chunk>> apart_;
  static constexpr size_t kBlock = 2048;
  std::vector<std::unique_ptr<Chunk[]>> blocks_;
  size_t used_ = kBlock;
};

/// Owns the nodes and symbols of one program and texts made up by the passes.
struct Arena {
  Pool<Node> nodes;
  ChunkPool<Node::kSmallSize> smallNodes;
  Pool<Symbol> symbols;
  std::deque<std::string> texts;

  Node* make(K kind) {
    Node* n;
    if (Node::isSmall(kind)) {
      // Default-initialised: only the members within the chunk have initialisers.
      n = new (smallNodes.make()) Node;
    } else {
      n = nodes.make();
      n->b = n->c = nullptr;
    }
    n->kind = kind;
    return n;
  }
  void clearNodes() {
    nodes.clear();
    smallNodes.clear();
  }
  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

/// What holds for a program (or a piece of one) before its first statement.
struct Start {
  bool module = false;   // parse as a module
  bool strict = false;   // strict code from the start
  bool prologue = true;  // leading strings are directives (and a leading #! line is kept)
};

/// Parses a whole script or module. Fails with a message and line on a syntax error (or past the
/// nesting this minifier handles), leaving the caller to fall back to token-level minifying.
Result<Node*> parse(std::string_view source, Arena& arena, const Start& start = {});

/// A program's top-level statements as byte ranges, found by parsing one statement at a time
/// and dropping each tree once it is read, and what the program as a whole says about them.
struct Outline {
  std::vector<std::pair<size_t, size_t>> statements;
  // Per statement: separateAtTop, so a piece that starts before or after it minifies the same
  // wherever the pieces are cut.
  std::vector<bool> separate;
  bool module = false;
  bool strict = false;           // a "use strict" directive at the start
  bool globalsShadowed = false;  // see kGlobalsShadowed
};

/// Fails as parse does. `passed`, when given, is told after each statement how far the outline
/// has read (it never reads before that again).
Result<Outline> outline(std::string_view source,
                        const std::function<void(size_t)>& passed = nullptr);

/// True for a top-level statement that never merges with its neighbours: a function or class
/// declaration, or an expression statement that holds a function or class.
bool separateAtTop(const Node* s);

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
