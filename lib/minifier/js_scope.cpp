// Scope analysis and renaming. Every identifier that refers to a binding is tied to the binding's
// Symbol; a name that no declaration binds is global. Locals are then renamed the way slot
// allocators do it: the symbols of a scope take slots after those of its enclosing scopes (most
// used first), sibling scopes reuse the same slots, and the slots most used get the shortest
// names that no kept name takes, counted for each scope directly under the program on its own.

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "minifier/js_ast.h"

namespace zoze::minify::js {

namespace {

struct Scope;

// A function declared in a block: in sloppy code it may also be a var of its function, which
// is decided once the function's scopes are complete.
struct BlockFunction {
  Scope* block;
  Symbol* sym;
};

struct Scope {
  Scope* parent = nullptr;
  bool function = false;  // var declarations land here
  bool keep = false;      // eval or with can see its names
  bool strict = false;
  bool simpleCatch = false;  // catch (name): a var of that name may be declared inside
  Scope* params = nullptr;   // a body whose parameters have a scope of their own
  std::vector<BlockFunction> blockFunctions;  // on function scopes
  int group = -1;  // the scope directly under the top that this one is in (its index there)
  std::vector<Symbol*> owned;  // in the order declared, until names are given
  // Owned symbols by name, once there are more than a few.
  std::unique_ptr<std::unordered_map<std::string_view, Symbol*>> index;
  std::vector<Node*> pending;
  std::vector<Scope*> children;

  Symbol* find(std::string_view name) const {
    if (index) {
      auto it = index->find(name);
      return it == index->end() ? nullptr : it->second;
    }
    for (Symbol* s : owned) {
      if (s->name() == name) return s;
    }
    return nullptr;
  }
  void add(Symbol* s) {
    owned.push_back(s);
    if (index) {
      index->emplace(s->name(), s);
    } else if (owned.size() > 16) {
      index = std::make_unique<std::unordered_map<std::string_view, Symbol*>>();
      for (Symbol* sym : owned) index->emplace(sym->name(), sym);
    }
  }
};

// Words that a new name must never be.
constexpr std::string_view kReserved[] = {
    "do",       "if",        "in",        "for",       "let",        "new",        "try",
    "var",      "case",      "else",      "enum",      "eval",       "null",       "this",
    "true",     "void",      "with",      "await",     "break",      "catch",      "class",
    "const",    "false",     "super",     "throw",     "while",      "yield",      "delete",
    "export",   "import",    "public",    "return",    "static",     "switch",     "typeof",
    "default",  "extends",   "finally",   "package",   "private",    "continue",   "debugger",
    "function", "arguments", "interface", "protected", "implements", "instanceof", "undefined",
    "NaN",      "Infinity",  "async",     "of",        "get",        "set"};

class Binder {
 public:
  explicit Binder(Arena& arena) : arena_(arena) {}

  void bind(Node* program) {
    Scope* top = push(true);
    top_ = top;
    top->strict = (program->op & (kModule | kStrict)) || strictPrologue(program->stmts());
    globalsShadowed_ = program->op & kGlobalsShadowed;
    statements(program->stmts());
    pop();
    // What eval or with can see keeps its name, like the top level's.
    for (Scope& s : scopes_) {
      if (&s == top_ || s.keep) {
        for (Symbol* sym : s.owned) sym->keep = true;
      }
    }
  }

  // Names by the uses left in the tree once it is compressed, and by the names each top-level
  // statement of that tree takes from outside (globals and top-level names).
  void name(Node* program) {
    arena_.symbols.forEach([](Symbol& sym) { sym.uses = 0; });
    statementOf_.assign(top_->children.size(), -1);
    for (Node* s = program->stmts(); s; s = s->next) {
      outside_.emplace_back();
      count(s, static_cast<int>(outside_.size() - 1));
    }
    assignNames();
  }

  void count(Node* n, int statement) {
    if (n->kind == K::Prop && !(n->flags & kComputed) && n->key() && n->key()->kind == K::Ident) {
      // A property name is no name of the program's: only the value counts.
      n->forEachChild([&](Node* c) {
        if (c == n->key()) return;
        for (; c; c = c->next) count(c, statement);
      });
      return;
    }
    if (n->kind == K::Ident) {
      if (n->sym() && n->sym()->group >= 0) {
        statementOf_[static_cast<size_t>(n->sym()->group)] = statement;
      } else {
        outside_[static_cast<size_t>(statement)].push_back(n->text());
      }
    }
    if (n->sym() && n->sym()->uses++ == 0) n->sym()->seen = ++seen_;
    n->forEachChild([&](Node* c) {
      for (; c; c = c->next) count(c, statement);
    });
  }

  static bool strictPrologue(const Node* list) {
    for (const Node* s = list; s && s->kind == K::Directive; s = s->next) {
      if (s->text() == "\"use strict\"" || s->text() == "'use strict'") return true;
    }
    return false;
  }

 private:
  Scope* push(bool function) {
    Scope* s = &scopes_.emplace_back();
    s->parent = cur_;
    s->function = function;
    if (cur_) {
      cur_->children.push_back(s);
      s->strict = cur_->strict;
      s->group = cur_ == top_ ? static_cast<int>(cur_->children.size() - 1) : cur_->group;
    }
    cur_ = s;
    return s;
  }

  // Closes the current scope: references it binds are tied, the rest go to the enclosing one.
  void pop() {
    Scope* s = cur_;
    if (s->function) blockFunctions(s);
    if (s->params) {
      // A body var named as a parameter starts with the parameter's value: one name for both.
      for (Symbol* sym : s->owned) {
        Symbol* p = s->params->find(sym->name());
        if (p && p != sym && sym->bind == Bind::Var) sym->link = p;
      }
    }
    for (Node* ref : s->pending) {
      if (Symbol* sym = s->find(ref->text())) {
        ref->setSym(sym);
        ++sym->uses;
        continue;
      }
      // A name no declaration binds, where with or eval may bind it after all.
      if (s->keep || (s == top_ && globalsShadowed_)) ref->flags |= kShadowable;
      if (s->parent) {
        s->parent->pending.push_back(ref);
      }
    }
    s->pending.clear();
    s->pending.shrink_to_fit();
    cur_ = s->parent;
  }

  Scope* functionScope() {
    Scope* s = cur_;
    while (!s->function) s = s->parent;
    return s;
  }

  Symbol* symbolIn(Scope* s, std::string_view name, Bind bind) {
    Symbol* sym = s->find(name);
    if (!sym) {
      sym = arena_.symbols.make();
      sym->setName(name);
      sym->bind = bind;
      sym->group = s->group;
      s->add(sym);
    }
    return sym;
  }

  Symbol* declareIn(Scope* s, Node* id, Bind bind) {
    Symbol* sym = symbolIn(s, id->text(), bind);
    id->setSym(sym);
    ++sym->uses;
    return sym;
  }

  Symbol* declare(Node* id, Bind bind) {
    if (bind != Bind::Var) return declareIn(cur_, id, bind);
    Scope* fs = functionScope();
    Symbol* var = symbolIn(fs, id->text(), Bind::Var);
    ++var->uses;
    id->setSym(var);
    // "var e = x" inside "catch (e)" declares a var of the function but assigns the catch
    // parameter: the two keep one name.
    for (Scope* s = cur_; s != fs; s = s->parent) {
      if (Symbol* c = s->find(id->text())) {
        if (c != var && s->simpleCatch) {
          c->link = var;
          id->setSym(c);
          ++c->uses;
        }
        break;
      }
    }
    return var;
  }

  // Annex B: a function declared in a block of sloppy code is also assigned to a var of its
  // function, unless a var of that name would clash with a lexical binding on the way (or a
  // parameter). Where it is, both bindings take one name; where a clash prevents it, the names
  // that clash stay as written, so that the clash (and with it the program) stays the same.
  void blockFunctions(Scope* fs) {
    for (const BlockFunction& bf : fs->blockFunctions) {
      if (bf.block->strict) continue;
      std::string_view name = bf.sym->name();
      std::vector<Symbol*> clashes;
      for (Scope* s = bf.block->parent; s != fs; s = s->parent) {
        Symbol* other = s->find(name);
        if (other && !s->simpleCatch) clashes.push_back(other);
      }
      Symbol* own = fs->find(name);
      if (own && (own->bind == Bind::Lexical || own->bind == Bind::Param)) clashes.push_back(own);
      if (fs->params) {
        if (Symbol* p = fs->params->find(name); p && p->bind == Bind::Param) clashes.push_back(p);
      }
      if (clashes.empty()) {
        bf.sym->link = symbolIn(fs, name, Bind::Var);
        continue;
      }
      bf.sym->keep = true;
      for (Symbol* c : clashes) c->keep = true;
    }
  }

  // eval and with see every name of the scopes around them.
  void keepChain() {
    for (Scope* s = cur_; s && !s->keep; s = s->parent) s->keep = true;
  }

  void reference(Node* id) { cur_->pending.push_back(id); }

  void pattern(Node* n, Bind bind) {
    if (!n) return;
    switch (n->kind) {
      case K::Ident:
        declare(n, bind);
        break;
      case K::Assign:
        pattern(n->left(), bind);
        expr(n->right());
        break;
      case K::Array:
        for (Node* e = n->elements(); e; e = e->next) pattern(e, bind);
        break;
      case K::Object:
        for (Node* p = n->props(); p; p = p->next) {
          if (p->kind == K::Spread) {
            pattern(p->arg(), bind);
            continue;
          }
          if (p->flags & kComputed) expr(p->key());
          pattern(p->value(), bind);
        }
        break;
      case K::Spread:
        pattern(n->arg(), bind);
        break;
      case K::Hole:
        break;
      default:
        expr(n);
        break;
    }
  }

  void function(Node* f) {
    bool named = f->name() && !(f->flags & kDeclaration);
    if (named) {
      // The name of a function expression is what its .name reads: it stays.
      push(false);
      declare(f->name(), Bind::Lexical)->keep = true;
    }
    Scope* params = push(true);
    if (!(f->flags & kExprBody) && f->fnBody() && strictPrologue(f->fnBody()->stmts()))
      params->strict = true;
    // Every function but an arrow has its own arguments, whatever a var of that name says.
    if (!(f->flags & kArrow)) symbolIn(params, "arguments", Bind::Implicit)->keep = true;
    bool simple = true;
    for (Node* p = f->params(); p; p = p->next) {
      simple = simple && p->kind == K::Ident;
      pattern(p, Bind::Param);
    }
    // With defaults, patterns or a rest parameter the body is a scope of its own, which
    // closures in the parameters do not see.
    if (!simple) push(true)->params = params;
    if (f->flags & kExprBody) {
      expr(f->fnBody());
    } else if (f->fnBody()) {
      statements(f->fnBody()->stmts());
    }
    if (!simple) pop();
    pop();
    if (named) pop();
  }

  void klass(Node* c) {
    if (c->name() && (c->flags & kDeclaration)) declare(c->name(), Bind::Lexical);
    push(false)->strict = true;
    if (c->name() && !(c->flags & kDeclaration)) declare(c->name(), Bind::Lexical)->keep = true;
    expr(c->superClass());
    for (Node* m = c->members(); m; m = m->next) {
      if (m->kind == K::StaticBlock) {
        push(true);
        statements(m->stmts());
        pop();
        continue;
      }
      if (m->flags & kComputed) expr(m->key());
      if (m->value()) {
        // A field's initialiser runs like a method body of its own.
        push(true);
        expr(m->value());
        pop();
      }
    }
    pop();
  }

  void statements(Node* list) {
    for (Node* s = list; s; s = s->next) statement(s);
  }

  void blockStatements(Node* list) {
    push(false);
    statements(list);
    pop();
  }

  void statement(Node* s) {
    if (!s) return;
    switch (s->kind) {
      case K::Block:
        blockStatements(s->stmts());
        break;
      case K::Expr:
        expr(s->expr());
        break;
      case K::Var:
        for (Node* d = s->decls(); d; d = d->next) {
          pattern(d->target(), s->op == kVar ? Bind::Var : Bind::Lexical);
          expr(d->init());
        }
        break;
      case K::Func: {
        // A declaration in a block is bound in the block (see blockFunctions for the rest).
        if (s->name()) {
          Scope* fs = functionScope();
          if (cur_ == fs) {
            declareIn(fs, s->name(), Bind::Var);
          } else {
            Symbol* sym = declareIn(cur_, s->name(), Bind::BlockFunction);
            if (sym->bind == Bind::BlockFunction) fs->blockFunctions.push_back({cur_, sym});
          }
        }
        function(s);
        break;
      }
      case K::Class:
        klass(s);
        break;
      case K::If:
        expr(s->test());
        statement(s->consequent());
        statement(s->alternate());
        break;
      case K::For:
        push(false);
        if (s->forInit() && s->forInit()->kind == K::Var) {
          statement(s->forInit());
        } else {
          expr(s->forInit());
        }
        expr(s->forTest());
        expr(s->forUpdate());
        statement(s->body());
        pop();
        break;
      case K::ForIn:
      case K::ForOf:
        push(false);
        if (s->left()->kind == K::Var) {
          statement(s->left());
        } else {
          expr(s->left());
        }
        expr(s->right());
        statement(s->body());
        pop();
        break;
      case K::While:
      case K::DoWhile:
        expr(s->test());
        statement(s->body());
        break;
      case K::With:
        expr(s->object());
        keepChain();
        statement(s->body());
        break;
      case K::Return:
      case K::Throw:
        expr(s->arg());
        break;
      case K::Labeled:
        statement(s->stmt());
        break;
      case K::Switch:
        expr(s->discriminant());
        push(false);
        for (Node* c = s->cases(); c; c = c->next) {
          expr(c->test());
          statements(c->consequent());
        }
        pop();
        break;
      case K::Try:
        blockStatements(s->block()->stmts());
        if (s->catchBody()) {
          // The parameter has a scope of its own: closures in its defaults do not see the
          // block's declarations.
          push(false)->simpleCatch = s->catchParam() && s->catchParam()->kind == K::Ident;
          pattern(s->catchParam(), Bind::Param);
          blockStatements(s->catchBody()->stmts());
          pop();
        }
        if (s->finallyBody()) blockStatements(s->finallyBody()->stmts());
        break;
      case K::Export:
        if (s->op == kExportDecl) {
          statement(s->exported());
        } else if (s->op == kExportDefault) {
          if (s->exported()->kind == K::Func && (s->exported()->flags & kDeclaration)) {
            if (s->exported()->name()) declareIn(functionScope(), s->exported()->name(), Bind::Var);
            function(s->exported());
          } else if (s->exported()->kind == K::Class) {
            klass(s->exported());
          } else {
            expr(s->exported());
          }
        }
        break;
      case K::Import:
        // Module bindings are top-level names: what uses them takes them from outside.
        break;
      default:
        break;
    }
  }

  void expr(Node* n) {
    while (n) {
      switch (n->kind) {
        case K::Ident:
          reference(n);
          return;
        case K::Func:
          function(n);
          return;
        case K::Class:
          klass(n);
          return;
        case K::Template:
          expr(n->tag());
          for (Node* q = n->quasis(); q; q = q->next) expr(q->subst());
          return;
        case K::Array:
          for (Node* e = n->elements(); e; e = e->next) expr(e);
          return;
        case K::Seq:
          for (Node* e = n->exprs(); e; e = e->next) expr(e);
          return;
        case K::ImportCall:
          for (Node* e = n->importArgs(); e; e = e->next) expr(e);
          return;
        case K::Object:
          for (Node* p = n->props(); p; p = p->next) {
            if (p->kind == K::Spread) {
              expr(p->arg());
              continue;
            }
            if (p->flags & kComputed) expr(p->key());
            expr(p->value());
          }
          return;
        case K::Call:
        case K::New:
          if (n->kind == K::Call && n->callee()->kind == K::Ident &&
              n->callee()->text() == "eval" && !(n->flags & kOptional)) {
            keepChain();
          }
          expr(n->callee());
          for (Node* e = n->args(); e; e = e->next) expr(e);
          return;
        case K::Member:
          n = n->object();
          continue;
        case K::ParenChain:
          n = n->expr();
          continue;
        case K::Unary:
        case K::Update:
        case K::Spread:
        case K::Yield:
        case K::Await:
          n = n->arg();
          continue;
        case K::Index:
          expr(n->object());
          n = n->property();
          continue;
        case K::Binary:
        case K::Assign:
          expr(n->left());
          n = n->right();
          continue;
        case K::Cond:
          expr(n->test());
          expr(n->consequent());
          n = n->alternate();
          continue;
        default:
          return;
      }
    }
  }

  // Slots: each scope's symbols come after those of the scopes around it.
  void assignSlots(Scope* s, int base, std::vector<uint64_t>& freq,
                   std::unordered_set<std::string_view>& avoid) {
    int n = base;
    if (s != top_ && !s->keep) {
      std::sort(s->owned.begin(), s->owned.end(), [](const Symbol* x, const Symbol* y) {
        return x->uses != y->uses ? x->uses > y->uses : x->seen < y->seen;
      });
      for (Symbol* sym : s->owned) {
        if (sym->keep) avoid.insert(sym->name());
        if (sym->link) {
          // Printed with the name of a binding outside (a top-level var, say): taken.
          Symbol* r = root(sym);
          if (r->keep || top_->find(r->name()) == r) avoid.insert(sym->name());
        }
        // A binding the compressed tree no longer names (an unused catch parameter, say)
        // takes no slot: minifying the output again must find the same slots.
        if (sym->keep || sym->link || sym->uses == 0) continue;
        sym->slot = n;
        if (static_cast<size_t>(n) >= freq.size()) freq.resize(n + 1);
        freq[n] += sym->uses;
        ++n;
      }
    } else {
      for (Symbol* sym : s->owned) avoid.insert(sym->name());
    }
    for (Scope* c : s->children) assignSlots(c, n, freq, avoid);
  }

  static std::string nameFor(size_t i) {
    static constexpr std::string_view kFirst =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
    static constexpr std::string_view kRest =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$0123456789";
    std::string name(1, kFirst[i % kFirst.size()]);
    i /= kFirst.size();
    while (i > 0) {
      --i;
      name.push_back(kRest[i % kRest.size()]);
      i /= kRest.size();
    }
    return name;
  }

  // Each scope directly under the program is named on its own: siblings never see each other's
  // locals, so each takes the shortest names by its own frequencies (as if minified alone).
  static Symbol* root(Symbol* sym) {
    while (sym->link) sym = sym->link;
    return sym;
  }

  void assignNames() {
    // Names shared through links count, and stay, as one.
    arena_.symbols.forEach([](Symbol& sym) {
      if (!sym.link) return;
      Symbol* r = root(&sym);
      r->uses += sym.uses;
      if (sym.keep) r->keep = true;
    });
    arena_.symbols.forEach([](Symbol& sym) {
      if (sym.link && root(&sym)->keep) sym.keep = true;
    });
    // A new name must not be one the scope's code takes from outside it (a global or top-level
    // name), nor one kept inside it; what other top-level statements use does not matter, so a
    // statement is named the same whatever is around it.
    for (Scope* child : top_->children) {
      std::vector<uint64_t> freq;
      std::unordered_set<std::string_view> avoid(std::begin(kReserved), std::end(kReserved));
      if (int st = statementOf_[static_cast<size_t>(child->group)]; st >= 0) {
        const std::vector<std::string_view>& out = outside_[static_cast<size_t>(st)];
        avoid.insert(out.begin(), out.end());
      }
      assignSlots(child, 0, freq, avoid);
      std::vector<size_t> order(freq.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return freq[x] > freq[y]; });
      std::vector<std::string_view> names(freq.size());
      size_t k = 0;
      for (size_t slot : order) {
        std::string name;
        do {
          name = nameFor(k++);
        } while (avoid.count(name));
        names[slot] = arena_.keep(std::move(name));
      }
      rename(child, names);
    }
  }

  void rename(Scope* s, const std::vector<std::string_view>& names) {
    for (Symbol* sym : s->owned) {
      if (sym->slot >= 0) sym->setRenamed(names[static_cast<size_t>(sym->slot)]);
      if (sym->link) sym->setRenamed(root(sym)->renamed());
    }
    for (Scope* c : s->children) rename(c, names);
  }

  Arena& arena_;
  std::deque<Scope> scopes_;
  Scope* cur_ = nullptr;
  Scope* top_ = nullptr;
  bool globalsShadowed_ = false;
  std::vector<int> statementOf_;                        // per scope under the top
  std::vector<std::vector<std::string_view>> outside_;  // per top-level statement
  uint32_t seen_ = 0;
};

}  // namespace

void minifyTree(Node* program, Arena& arena) {
  Binder binder(arena);
  binder.bind(program);
  compress(program, arena);
  binder.name(program);
}

}  // namespace zoze::minify::js
