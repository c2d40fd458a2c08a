// Syntax compression that keeps behaviour: true and false as !0 and !1, a global undefined as
// void 0, typeof comparisons with loose equality, a["b"] as a.b, arrow bodies that only return,
// blocks of one statement without braces, if/else as && || and ?: where both sides are
// expressions (or both return or throw), "if (a) return x; return y" as one return, neighbouring
// var declarations and expression statements merged, declarations moved into a following for,
// code after return, throw, break and continue dropped (keeping what it hoists), and a return
// without a value at the end of a function.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "minifier/js_ast.h"

namespace zoze::minify::js {

namespace {

enum class Target { No, Yes };

class Compressor {
 public:
  explicit Compressor(Arena& arena) : arena_(arena) {}

  void run(Node* program) { program->stmts() = list(program->stmts(), Body::Top); }

 private:
  enum class Body { Top, Function, Other };

  Node* make(K kind, std::string_view text = {}) {
    Node* n = arena_.make(kind);
    n->setText(text);
    return n;
  }

  Node* voidZero() {
    Node* v = make(K::Unary, "void");
    v->arg() = make(K::Num, "0");
    return v;
  }

  Node* notOf(Node* e) {
    Node* n = make(K::Unary, "!");
    n->arg() = e;
    return n;
  }

  static bool isNot(const Node* e) { return e->kind == K::Unary && e->text() == "!"; }

  // a, b as one comma expression, flattening nested ones.
  Node* sequence(Node* a, Node* b) {
    Node* seq = make(K::Seq);
    Node* first = a->kind == K::Seq ? a->exprs() : a;
    Node* second = b->kind == K::Seq ? b->exprs() : b;
    Node* tail = first;
    while (tail->next) tail = tail->next;
    tail->next = second;
    seq->exprs() = first;
    return seq;
  }

  Node* logical(std::string_view op, Node* a, Node* b) {
    // Grouped to the left, which needs no parentheses: a && (b && c) is (a && b) && c.
    if (b->kind == K::Binary && b->text() == op)
      return logical(op, logical(op, a, b->left()), b->right());
    Node* n = make(K::Binary, op);
    n->left() = a;
    n->right() = b;
    return n;
  }

  // --- statements -------------------------------------------------------------------------

  static bool isJump(const Node* s) {
    return s->kind == K::Return || s->kind == K::Throw || s->kind == K::Break ||
           s->kind == K::Continue;
  }

  static bool isLexical(const Node* s) {
    return (s->kind == K::Var && s->op != kVar) || s->kind == K::Class || s->kind == K::Func;
  }

  // A var statement, or a for that starts with one: moved out of a block or into one, var
  // hoisting would read it differently, and a second pass would minify differently.
  static bool isVarStatement(const Node* s) {
    const Node* v = s->kind == K::For ? s->forInit() : s;
    return v && v->kind == K::Var && v->op == kVar;
  }

  static bool movesBadly(const Node* s) {
    if (s->kind != K::Block) return isLexical(s) || isVarStatement(s);
    for (const Node* t = s->stmts(); t; t = t->next) {
      if (isLexical(t) || isVarStatement(t)) return true;
    }
    return false;
  }

  // What stays of a statement that can never run: hoisted functions, vars without values, and
  // lexical declarations whole (their names are bound in the block all the same, and stay in
  // the temporal dead zone, so a use before them throws and "undefined" there is no global).
  Node* deadRemains(Node* s) {
    // Imports and exports are the module's links, made before any of it runs.
    if (s->kind == K::Import || s->kind == K::Export || isLexical(s)) return s;
    if (s->kind != K::Var || s->op != kVar) return nullptr;
    for (Node* d = s->decls(); d; d = d->next) {
      if (d->target()->kind != K::Ident) return s;
    }
    for (Node* d = s->decls(); d; d = d->next) d->init() = nullptr;
    return s;
  }

  void cutAfterJump(Node* body) {
    Node** link = &body->stmts();
    while (*link && !isJump(*link)) link = &(*link)->next;
    if (!*link) return;
    link = &(*link)->next;
    while (*link) {
      Node* s = *link;
      Node* keep = deadRemains(s);
      if (keep) {
        link = &s->next;
      } else {
        *link = s->next;
      }
    }
  }

  Node* list(Node* head, Body body) {
    // Each statement first, then the list as a whole.
    std::vector<Node*> in;
    for (Node* s = head; s;) {
      Node* next = s->next;
      s->next = nullptr;
      Node* c = statement(s);
      if (c) in.push_back(c);
      s = next;
    }
    std::vector<Node*> out;
    out.reserve(in.size());
    bool dead = false;
    bool wasTop = top_;
    top_ = body == Body::Top;
    for (size_t i = 0; i < in.size(); ++i) {
      Node* s = in[i];
      if (dead) {
        // What stays merges like live code, as it will on the next pass.
        if (Node* keep = deadRemains(s)) merge(out, keep);
        continue;
      }
      if (s->kind == K::Empty) continue;
      // if (a) { ...; return } else { b } reads as if (a) { ...; return } b.
      if (s->kind == K::If && s->alternate() && endsInJump(s->consequent()) &&
          !movesBadly(s->alternate())) {
        Node* alt = s->alternate();
        s->alternate() = nullptr;
        std::vector<Node*> rest;
        if (alt->kind == K::Block) {
          for (Node* t = alt->stmts(); t;) {
            Node* next = t->next;
            t->next = nullptr;
            rest.push_back(t);
            t = next;
          }
        } else {
          rest.push_back(alt);
        }
        in.insert(in.begin() + static_cast<long>(i) + 1, rest.begin(), rest.end());
        s = ifStatement(s);
      }
      merge(out, s);
      if (isJump(out.back())) dead = true;
    }
    top_ = wasTop;
    if (body == Body::Function) earlyReturns(out);
    Node* first = nullptr;
    Node** link = &first;
    for (Node* s : out) {
      s->next = nullptr;
      *link = s;
      link = &s->next;
    }
    return first;
  }

  // At the end of a function body a return without value is needless, and
  // "if (a) return; rest" reads as "if (!a) { rest }", which often becomes an expression.
  void earlyReturns(std::vector<Node*>& out) {
    if (!out.empty() && out.back()->kind == K::Return && !out.back()->arg()) out.pop_back();
    for (size_t i = out.size(); i-- > 0;) {
      if (i >= out.size()) continue;
      Node* s = out[i];
      if (s->kind != K::If || s->alternate() || s->consequent()->kind != K::Return ||
          s->consequent()->arg()) {
        continue;
      }
      bool lexical = false;
      for (size_t k = i + 1; k < out.size(); ++k) lexical = lexical || movesBadly(out[k]);
      if (lexical) continue;
      if (i + 1 == out.size()) {
        Node* e = make(K::Expr);
        e->expr() = s->test();
        out.pop_back();
        merge(out, e);
        continue;
      }
      Node* block = make(K::Block);
      Node** link = &block->stmts();
      for (size_t k = i + 1; k < out.size(); ++k) {
        out[k]->next = nullptr;
        *link = out[k];
        link = &out[k]->next;
      }
      s->test() = negate(s->test());
      s->consequent() = block->stmts()->next ? block : block->stmts();
      out.resize(i);
      merge(out, ifStatement(s));
    }
  }

  // The condition's opposite, for a test where only truth matters.
  Node* negate(Node* e) {
    if (isNot(e)) return e->arg();
    if (e->kind == K::Binary) {
      std::string_view op = e->text();
      if (op == "==" || op == "!=" || op == "===" || op == "!==") {
        e->setText(op == "==" ? "!=" : op == "!=" ? "==" : op == "===" ? "!==" : "===");
        return e;
      }
    }
    return notOf(e);
  }

  static bool endsInJump(const Node* s) {
    if (s->kind == K::Block) {
      const Node* last = s->stmts();
      if (!last) return false;
      while (last->next) last = last->next;
      return isJump(last);
    }
    return isJump(s);
  }

  // Appends s to out, merged into the statement before it where that is shorter.
  void merge(std::vector<Node*>& out, Node* s) {
    // The end of the list that the last call appended to, while that statement is still the
    // one merged into: a long run of statements merges in linear time.
    Node* known = nullptr;
    if (!out.empty() && out.back() == mergedInto_) known = mergedTail_;
    mergedInto_ = mergedTail_ = nullptr;
    if (out.empty()) {
      out.push_back(s);
      return;
    }
    Node* prev = out.back();
    if (top_ && !topMerges(prev, s)) {
      out.push_back(s);
      return;
    }
    auto append = [&](Node* head, Node* more) {
      Node* tail = known ? known : head;
      while (tail->next) tail = tail->next;
      tail->next = more;
      while (tail->next) tail = tail->next;
      mergedInto_ = prev;
      mergedTail_ = tail;
      if (top_) {
        topLast_ = prev;
        topLastItems_ = topNext_;
        topLastSeparate_ = false;
      }
    };
    if (prev->kind == K::Var && s->kind == K::Var && prev->op == s->op) {
      append(prev->decls(), s->decls());
      return;
    }
    if (prev->kind == K::Expr && s->kind == K::Expr) {
      if (prev->expr()->kind != K::Seq) {
        Node* seq = make(K::Seq);
        seq->exprs() = prev->expr();
        prev->expr() = seq;
        known = nullptr;
      }
      append(prev->expr()->exprs(), s->expr()->kind == K::Seq ? s->expr()->exprs() : s->expr());
      return;
    }
    if (prev->kind == K::Expr && (s->kind == K::Return || s->kind == K::Throw) && s->arg()) {
      s->arg() = sequence(prev->expr(), s->arg());
      out.pop_back();
      merge(out, s);
      return;
    }
    if (s->kind == K::While &&
        ((prev->kind == K::Var && prev->op == kVar) || prev->kind == K::Expr)) {
      // while (x) with a statement before it: for (statement; x;)
      s->kind = K::For;
      s->forTest() = s->test();
      s->forInit() = nullptr;
      s->forUpdate() = nullptr;
    }
    if (s->kind == K::For && prev->kind == K::Var && prev->op == kVar &&
        (!s->forInit() || (s->forInit()->kind == K::Var && s->forInit()->op == kVar))) {
      if (s->forInit()) {
        Node* tail = prev->decls();
        while (tail->next) tail = tail->next;
        tail->next = s->forInit()->decls();
      }
      s->forInit() = prev;
      out.pop_back();
      merge(out, s);
      return;
    }
    if (s->kind == K::For && prev->kind == K::Expr && !s->forInit()) {
      s->forInit() = prev->expr();
      out.pop_back();
      merge(out, s);
      return;
    }
    // if (a) return x; if (b) return x  ->  if (a || b) return x
    if (s->kind == K::If && !s->alternate() && prev->kind == K::If && !prev->alternate() &&
        sameJump(prev->consequent(), s->consequent())) {
      s->test() = logical("||", prev->test(), s->test());
      out.pop_back();
      merge(out, s);
      return;
    }
    // if (a) return x; return y  ->  return a ? x : y
    if (s->kind == K::Return && s->arg() && prev->kind == K::If && !prev->alternate() &&
        prev->consequent()->kind == K::Return && prev->consequent()->arg()) {
      Node* c = make(K::Cond);
      c->test() = prev->test();
      c->consequent() = prev->consequent()->arg();
      c->alternate() = s->arg();
      if (isNot(c->test())) {
        c->test() = c->test()->arg();
        std::swap(c->consequent(), c->alternate());
      }
      s->arg() = c;
      out.pop_back();
      merge(out, s);
      return;
    }
    out.push_back(s);
  }

  // At the top level, statements that hold a function or class never merge with their
  // neighbours, and merged statements hold at most kTopItems declarations or expressions. A
  // second pass reads the same statements and so merges nothing more; the program's pieces are
  // cut beside such statements, which keeps their boundaries out of every merge, and the
  // bounded length keeps a statement carried across any other cut small.
  static constexpr size_t kTopItems = 1000;

  bool topMerges(Node* prev, Node* s) {
    if (prev != topLast_) {
      topLast_ = prev;
      topLastItems_ = items(prev);
      topLastSeparate_ = separateAtTop(prev);
    }
    if (topLastSeparate_ || separateAtTop(s)) return false;
    size_t n = topLastItems_ + items(s);
    if (n > kTopItems) return false;
    topNext_ = n;  // what prev holds if s is appended to it
    return true;
  }

  // The declarations or expressions a statement holds, as merging counts them.
  static size_t items(const Node* s) {
    const Node* list = nullptr;
    if (s->kind == K::Var) list = s->decls();
    if (s->kind == K::Expr) list = s->expr();
    if ((s->kind == K::Return || s->kind == K::Throw) && s->arg()) list = s->arg();
    if (s->kind == K::For && s->forInit()) {
      list = s->forInit()->kind == K::Var ? s->forInit()->decls() : s->forInit();
    }
    if (list && list->kind == K::Seq && s->kind != K::Var) list = list->exprs();
    size_t n = 0;
    for (; list; list = list->next) ++n;
    return n ? n : 1;
  }

  // Two jumps that do the same: return or throw of the same literal or name, break or continue
  // to the same label.
  static bool sameJump(const Node* x, const Node* y) {
    if (x->kind != y->kind || !isJump(x)) return false;
    if (x->kind == K::Break || x->kind == K::Continue) return x->text() == y->text();
    const Node* a = x->arg();
    const Node* b = y->arg();
    if (!a || !b) return !a && !b && x->kind == K::Return;
    if (a->kind == K::Unary && b->kind == K::Unary && a->text() == "!" && b->text() == "!") {
      a = a->arg();
      b = b->arg();
    }
    if (a->kind != b->kind) return false;
    if (a->kind == K::Num || a->kind == K::Str || a->kind == K::Lit) return a->text() == b->text();
    if (a->kind == K::Ident) return a->sym() == b->sym() && a->text() == b->text();
    return false;
  }

  // A statement in the place of a body: a block of one statement loses its braces.
  Node* body(Node* s) {
    s = statement(s);
    if (!s) return make(K::Empty);
    // Blocks in blocks unwrap all at once ({{t}} is t), as a second pass would leave them.
    while (s->kind == K::Block) {
      if (!s->stmts()) return make(K::Empty);
      if (s->stmts()->next || isLexical(s->stmts())) break;
      s = s->stmts();
    }
    return s;
  }

  Node* statement(Node* s) {
    switch (s->kind) {
      case K::Block:
        s->stmts() = list(s->stmts(), Body::Other);
        return s;
      case K::Expr:
        expr(s->expr(), Target::No);
        return s;
      case K::Var:
        for (Node* d = s->decls(); d; d = d->next) {
          pattern(d->target());
          if (d->init()) expr(d->init(), Target::No);
        }
        return s;
      case K::Func:
        function(s);
        return s;
      case K::Class:
        klass(s);
        return s;
      case K::If:
        expr(s->test(), Target::No);
        s->consequent() = body(s->consequent());
        if (s->alternate()) {
          s->alternate() = body(s->alternate());
          if (s->alternate()->kind == K::Empty) s->alternate() = nullptr;
        }
        return ifStatement(s);
      case K::For:
        if (s->forInit()) {
          if (s->forInit()->kind == K::Var) {
            statement(s->forInit());
          } else {
            expr(s->forInit(), Target::No);
          }
        }
        if (s->forTest()) {
          expr(s->forTest(), Target::No);
          if (isTrue(s->forTest())) s->forTest() = nullptr;
        }
        if (s->forUpdate()) expr(s->forUpdate(), Target::No);
        s->body() = body(s->body());
        return s;
      case K::ForIn:
      case K::ForOf:
        if (s->left()->kind == K::Var) {
          statement(s->left());
        } else {
          expr(s->left(), Target::Yes);
        }
        expr(s->right(), Target::No);
        s->body() = body(s->body());
        return s;
      case K::While:
        expr(s->test(), Target::No);
        s->body() = body(s->body());
        if (isTrue(s->test())) {
          // while (true) is for (;;)
          s->kind = K::For;
          s->forInit() = nullptr;
          s->forTest() = nullptr;
          s->forUpdate() = nullptr;
        }
        return s;
      case K::DoWhile:
        s->body() = body(s->body());
        expr(s->test(), Target::No);
        return s;
      case K::With:
        expr(s->object(), Target::No);
        s->body() = body(s->body());
        return s;
      case K::Return:
        if (s->arg()) {
          expr(s->arg(), Target::No);
          if (isVoidZero(s->arg())) s->arg() = nullptr;
        }
        return s;
      case K::Throw:
        expr(s->arg(), Target::No);
        return s;
      case K::Labeled:
        s->stmt() = body(s->stmt());
        return s;
      case K::Switch:
        expr(s->discriminant(), Target::No);
        for (Node* c = s->cases(); c; c = c->next) {
          if (c->test()) expr(c->test(), Target::No);
          c->consequent() = list(c->consequent(), Body::Other);
        }
        return s;
      case K::Try:
        s->block()->stmts() = list(s->block()->stmts(), Body::Other);
        if (s->catchParam()) pattern(s->catchParam());
        // catch (e) {} with e unused: catch {}
        if (s->catchParam() && s->catchParam()->kind == K::Ident && s->catchParam()->sym() &&
            !s->catchParam()->sym()->keep && s->catchParam()->sym()->uses <= 1) {
          s->catchParam() = nullptr;
        }
        if (s->catchBody()) s->catchBody()->stmts() = list(s->catchBody()->stmts(), Body::Other);
        if (s->finallyBody())
          s->finallyBody()->stmts() = list(s->finallyBody()->stmts(), Body::Other);
        return s;
      case K::Export:
        if (s->op == kExportDecl) {
          s->exported() = statement(s->exported());
        } else if (s->op == kExportDefault) {
          if (s->exported()->kind == K::Func && (s->exported()->flags & kDeclaration)) {
            function(s->exported());
          } else if (s->exported()->kind == K::Class) {
            klass(s->exported());
          } else {
            expr(s->exported(), Target::No);
          }
        }
        return s;
      default:
        return s;
    }
  }

  // if/else between expressions as logical and conditional operators.
  Node* ifStatement(Node* s) {
    // if (a) if (b) x  ->  if (a && b) x
    while (!s->alternate() && s->consequent()->kind == K::If && !s->consequent()->alternate()) {
      s->test() = logical("&&", s->test(), s->consequent()->test());
      s->consequent() = s->consequent()->consequent();
    }
    Node* test = s->test();
    Node* yes = s->consequent();
    Node* no = s->alternate();
    if (!no) {
      if (yes->kind == K::Empty) {
        Node* e = make(K::Expr);
        e->expr() = test;
        return e;
      }
      if (yes->kind == K::Expr) {
        Node* e = make(K::Expr);
        e->expr() = isNot(test) ? logical("||", test->arg(), yes->expr())
                                : logical("&&", test, yes->expr());
        return e;
      }
      return s;
    }
    if (yes->kind == K::Empty && no->kind == K::Expr) {
      Node* e = make(K::Expr);
      e->expr() =
          isNot(test) ? logical("&&", test->arg(), no->expr()) : logical("||", test, no->expr());
      return e;
    }
    bool bothExpr = yes->kind == K::Expr && no->kind == K::Expr;
    bool bothReturn = yes->kind == K::Return && no->kind == K::Return && yes->arg() && no->arg();
    bool bothThrow = yes->kind == K::Throw && no->kind == K::Throw;
    if (bothExpr || bothReturn || bothThrow) {
      Node* c = make(K::Cond);
      c->test() = test;
      // The expressions of both statements, or the values they return or throw.
      c->consequent() = yes->kind == K::Expr ? yes->expr() : yes->arg();
      c->alternate() = no->kind == K::Expr ? no->expr() : no->arg();
      if (isNot(test)) {
        c->test() = test->arg();
        std::swap(c->consequent(), c->alternate());
      }
      (yes->kind == K::Expr ? yes->expr() : yes->arg()) = c;
      return yes;
    }
    if (isNot(test) && s->alternate()) {
      // if (!a) x; else y  ->  if (a) y; else x
      s->test() = test->arg();
      std::swap(s->consequent(), s->alternate());
    }
    return s;
  }

  // --- var hoisting ----------------------------------------------------------------------

  // Every var of a function body is declared by its first top-level var statement (or the var
  // that starts a top-level for, as this pass itself leaves it); the others (but top-level ones
  // that assign) become assignments, or go when they assign nothing, and then merge with the
  // statements around them. Hoisting makes this the same program: a var binds in the whole
  // function.
  void hoistVars(Node* body) {
    host_ = nullptr;
    Node* hostStatement = nullptr;
    for (Node* s = body->stmts(); s; s = s->next) {
      if (s->kind == K::Var && s->op == kVar) {
        host_ = hostStatement = s;
        break;
      }
      if (s->kind == K::For && s->forInit() && s->forInit()->kind == K::Var &&
          s->forInit()->op == kVar) {
        host_ = s->forInit();
        hostStatement = s;
        break;
      }
    }
    if (!host_) return;
    hosted_.clear();
    hostTail_ = host_->decls();
    for (Node* d = host_->decls(); d; d = d->next) {
      bindings(d->target(), [&](Node* id) { hosted_.insert(id->text()); });
      hostTail_ = d;
    }
    Node* prev = nullptr;
    for (Node** s = &body->stmts(); *s;) {
      Node* cur = *s;
      if (prev == host_ && host_ == hostStatement && cur->kind == K::Var && cur->op == kVar) {
        // A var right after the host joins it as it stands.
        for (Node* d = cur->decls(); d; d = d->next) {
          bindings(d->target(), [&](Node* id) { hosted_.insert(id->text()); });
        }
        hostTail_->next = cur->decls();
        while (hostTail_->next) hostTail_ = hostTail_->next;
        *s = cur->next;
        continue;
      }
      // A var of its own at the top level costs no more than the assignments it would become;
      // inside blocks it is worth turning into them, which lets braces and semicolons go.
      // The same for the var that starts a top-level for (which a var before the loop becomes).
      bool keep = cur == hostStatement;
      Node* own = cur->kind == K::Var ? cur : cur->kind == K::For ? cur->forInit() : nullptr;
      if (own && own->kind == K::Var && own->op == kVar) {
        for (Node* d = own->decls(); d; d = d->next) keep = keep || d->init();
      }
      if (!keep) {
        unhoist(*s);
      } else if (cur->kind == K::For) {
        unhoist(cur->body());
      }
      prev = *s;
      s = &(*s)->next;
    }
    host_ = nullptr;
  }

  template <class F>
  void bindings(Node* n, F f) {
    if (!n) return;
    switch (n->kind) {
      case K::Ident:
        f(n);
        break;
      case K::Assign:
        bindings(n->left(), f);
        break;
      case K::Array:
        for (Node* e = n->elements(); e; e = e->next) bindings(e, f);
        break;
      case K::Object:
        for (Node* p = n->props(); p; p = p->next)
          bindings(p->kind == K::Spread ? p->arg() : p->value(), f);
        break;
      case K::Spread:
        bindings(n->arg(), f);
        break;
      default:
        break;
    }
  }

  void declareInHost(Node* id) {
    if (!hosted_.insert(id->text()).second) return;
    Node* d = make(K::Decl);
    Node* copy = make(K::Ident, id->text());
    copy->setSym(id->sym());
    d->target() = copy;
    hostTail_->next = d;
    hostTail_ = d;
  }

  // The assignments of a var's initialisers, or nothing; its names go to the host.
  Node* assignments(Node* var) {
    Node* first = nullptr;
    Node* last = nullptr;
    for (Node* d = var->decls(); d;) {
      Node* next = d->next;
      bindings(d->target(), [&](Node* id) { declareInHost(id); });
      if (d->init()) {
        Node* a = make(K::Assign, "=");
        a->left() = d->target();
        a->right() = d->init();
        a->left()->next = nullptr;
        (last ? last->next : first) = a;
        last = a;
      }
      d = next;
    }
    if (!first || !first->next) return first;
    Node* seq = make(K::Seq);
    seq->exprs() = first;
    return seq;
  }

  // Replaces the var statements in a statement (and the statements inside it, not inside nested
  // functions) that the host declares.
  void unhoist(Node*& s) {
    if (!s) return;
    Node* next = s->next;
    switch (s->kind) {
      case K::Var:
        if (s->op == kVar) {
          Node* e = assignments(s);
          if (e) {
            Node* x = make(K::Expr);
            x->expr() = e;
            s = x;
          } else {
            s = make(K::Empty);
          }
        }
        break;
      case K::Block:
        for (Node** t = &s->stmts(); *t; t = &(*t)->next) unhoist(*t);
        break;
      case K::If:
        unhoist(s->consequent());
        unhoist(s->alternate());
        break;
      case K::For:
        if (s->forInit() && s->forInit()->kind == K::Var && s->forInit()->op == kVar) {
          s->forInit() = assignments(s->forInit());
        }
        unhoist(s->body());
        break;
      case K::ForIn:
      case K::ForOf:
        if (s->left()->kind == K::Var && s->left()->op == kVar && !s->left()->decls()->next &&
            !s->left()->decls()->init()) {
          Node* target = s->left()->decls()->target();
          bindings(target, [&](Node* id) { declareInHost(id); });
          s->left() = target;
        }
        unhoist(s->body());
        break;
      case K::While:
      case K::DoWhile:
      case K::With:
        unhoist(s->body());
        break;
      case K::Labeled:
        unhoist(s->stmt());
        break;
      case K::Try:
        for (Node* b : {s->block(), s->catchBody(), s->finallyBody()}) {
          if (!b) continue;
          for (Node** t = &b->stmts(); *t; t = &(*t)->next) unhoist(*t);
        }
        break;
      case K::Switch:
        for (Node* c = s->cases(); c; c = c->next) {
          for (Node** t = &c->consequent(); *t; t = &(*t)->next) unhoist(*t);
        }
        break;
      default:
        break;
    }
    s->next = next;
  }

  // --- functions and classes --------------------------------------------------------------

  void function(Node* f) {
    for (Node* p = f->params(); p; p = p->next) pattern(p);
    if (f->flags & kExprBody) {
      expr(f->fnBody(), Target::No);
      return;
    }
    // What follows a jump in the body goes before vars are hoisted, as a second pass sees it.
    cutAfterJump(f->fnBody());
    hoistVars(f->fnBody());
    f->fnBody()->stmts() = list(f->fnBody()->stmts(), Body::Function);
    // () => { return x }  ->  () => x
    Node* only = f->fnBody()->stmts();
    if ((f->flags & kArrow) && only && !only->next && only->kind == K::Return && only->arg()) {
      f->fnBody() = only->arg();
      f->flags |= kExprBody;
    }
  }

  void klass(Node* c) {
    if (c->superClass()) expr(c->superClass(), Target::No);
    for (Node* m = c->members(); m; m = m->next) {
      if (m->kind == K::StaticBlock) {
        m->stmts() = list(m->stmts(), Body::Other);
        continue;
      }
      member(m);
    }
  }

  void member(Node* p) {
    if (p->kind == K::Spread) {
      expr(p->arg(), Target::No);
      return;
    }
    if (p->flags & kComputed) expr(p->key(), Target::No);
    if (!p->value()) return;
    if (p->flags & kMethod) {
      function(p->value());
    } else {
      expr(p->value(), Target::No);
    }
  }

  // Binding patterns: defaults and computed keys are expressions.
  void pattern(Node* n) {
    if (!n) return;
    switch (n->kind) {
      case K::Assign:
        pattern(n->left());
        expr(n->right(), Target::No);
        break;
      case K::Array:
        for (Node* e = n->elements(); e; e = e->next) pattern(e);
        break;
      case K::Object:
        for (Node* p = n->props(); p; p = p->next) {
          if (p->kind == K::Spread) {
            pattern(p->arg());
          } else {
            if (p->flags & kComputed) expr(p->key(), Target::No);
            pattern(p->value());
          }
        }
        break;
      case K::Spread:
        pattern(n->arg());
        break;
      default:
        break;
    }
  }

  // --- expressions ------------------------------------------------------------------------

  static bool isTrue(const Node* e) {
    return (e->kind == K::Lit && e->text() == "true") ||
           (e->kind == K::Unary && e->text() == "!" && e->arg()->kind == K::Num &&
            e->arg()->text() == "0") ||
           (e->kind == K::Num && e->text() == "1");
  }

  // a && (b && c) is (a && b) && c, which needs no parentheses; the left side is grouped the
  // same way again, so that no operand of the chain is left in parentheses.
  static Node* leftGrouped(Node* n) {
    while ((n->text() == "&&" || n->text() == "||") && n->right()->kind == K::Binary &&
           n->right()->text() == n->text()) {
      Node* r = n->right();
      n->right() = r->left();
      r->left() = leftGrouped(n);
      n = r;
    }
    return n;
  }

  static bool isVoidZero(const Node* e) {
    return e->kind == K::Unary && e->text() == "void" && e->arg()->kind == K::Num &&
           e->arg()->text() == "0";
  }

  void expr(Node*& n, Target target) {
    switch (n->kind) {
      case K::Lit:
        if (n->text() == "true" || n->text() == "false") {
          Node* z = make(K::Num, n->text() == "true" ? "0" : "1");
          n = notOf(z);
        }
        return;
      case K::Ident:
        // Only the global ones, and not where with or eval may give the name another value.
        if (target == Target::Yes || n->sym() || (n->flags & kShadowable)) return;
        if (n->text() == "undefined") n = voidZero();
        if (n->text() == "Infinity") {
          Node* d = make(K::Binary, "/");
          d->left() = make(K::Num, "1");
          d->right() = make(K::Num, "0");
          n = d;
        }
        return;
      case K::Func:
        function(n);
        return;
      case K::Class:
        klass(n);
        return;
      case K::Template:
        if (n->tag()) expr(n->tag(), Target::No);
        for (Node* q = n->quasis(); q; q = q->next) {
          if (q->subst()) expr(q->subst(), Target::No);
        }
        return;
      case K::Array:
        for (Node** e = &n->elements(); *e; e = &(*e)->next) exprInList(e, target);
        return;
      case K::Seq:
        for (Node** e = &n->exprs(); *e; e = &(*e)->next) exprInList(e, target);
        return;
      case K::ImportCall:
        for (Node** e = &n->importArgs(); *e; e = &(*e)->next) exprInList(e, target);
        return;
      case K::Object:
        for (Node* p = n->props(); p; p = p->next) {
          if (target == Target::Yes && p->kind == K::Prop && !(p->flags & kMethod)) {
            if (p->flags & kComputed) expr(p->key(), Target::No);
            expr(p->value(), Target::Yes);
          } else if (target == Target::Yes && p->kind == K::Spread) {
            expr(p->arg(), Target::Yes);
          } else {
            member(p);
          }
        }
        return;
      case K::Call:
      case K::New:
        expr(n->callee(), Target::No);
        for (Node** e = &n->args(); *e; e = &(*e)->next) exprInList(e, Target::No);
        return;
      case K::Member:
        expr(n->object(), Target::No);
        return;
      case K::ParenChain:
        expr(n->expr(), Target::No);
        return;
      case K::Await:
        expr(n->arg(), Target::No);
        return;
      case K::Spread:
        expr(n->arg(), target);
        return;
      case K::Yield:
        if (n->arg()) expr(n->arg(), Target::No);
        return;
      case K::Index: {
        expr(n->object(), Target::No);
        expr(n->property(), Target::No);
        std::string_view key =
            n->property()->kind == K::Str ? n->property()->text() : std::string_view();
        if (!key.empty()) {
          std::string_view body = key.substr(1, key.size() - 2);
          if (body.find('\\') == std::string_view::npos && isPlainIdentifier(body)) {
            n->kind = K::Member;
            n->setText(body);
            n->property() = nullptr;
          }
        }
        return;
      }
      case K::Unary:
        expr(n->arg(), n->text() == "delete" ? Target::Yes : Target::No);
        return;
      case K::Update:
        expr(n->arg(), Target::Yes);
        return;
      case K::Assign:
        expr(n->left(), Target::Yes);
        expr(n->right(), Target::No);
        return;
      case K::Binary: {
        expr(n->left(), Target::No);
        expr(n->right(), Target::No);
        n = leftGrouped(n);
        if (n->right()->kind == K::Str && n->right()->text().size() == 11 &&
            n->right()->text().substr(1, 9) == "undefined" && n->left()->kind == K::Unary &&
            n->left()->text() == "typeof" &&
            (n->text() == "==" || n->text() == "===" || n->text() == "!=" || n->text() == "!==")) {
          // typeof x == "undefined" is typeof x > "u": no other type name sorts after "u".
          n->setText(n->text()[0] == '=' ? ">" : "<");
          n->right() = make(K::Str, "\"u\"");
          return;
        }
        if (n->text() == "===" || n->text() == "!==") {
          bool typeofA = n->left()->kind == K::Unary && n->left()->text() == "typeof";
          bool typeofB = n->right()->kind == K::Unary && n->right()->text() == "typeof";
          if ((typeofA && (n->right()->kind == K::Str || typeofB)) ||
              (typeofB && n->left()->kind == K::Str)) {
            n->setText(n->text() == "===" ? "==" : "!=");
          }
        }
        return;
      }
      case K::Cond:
        expr(n->test(), Target::No);
        expr(n->consequent(), Target::No);
        expr(n->alternate(), Target::No);
        // !a ? b : c is a ? c : b, and !!a ? b : c is a ? b : c.
        while (isNot(n->test())) {
          n->test() = n->test()->arg();
          std::swap(n->consequent(), n->alternate());
        }
        return;
      default:
        return;
    }
  }

  // A list element replaced in place keeps its place in the list.
  void exprInList(Node** slot, Target target) {
    Node* next = (*slot)->next;
    (*slot)->next = nullptr;
    expr(*slot, target);
    (*slot)->next = next;
  }

  Arena& arena_;
  bool top_ = false;               // merging the program's own statement list
  const Node* topLast_ = nullptr;  // the statement that topLastItems_ and topLastSeparate_ describe
  size_t topLastItems_ = 0;
  bool topLastSeparate_ = false;
  size_t topNext_ = 0;
  Node* mergedInto_ = nullptr;
  Node* mergedTail_ = nullptr;
  Node* host_ = nullptr;
  Node* hostTail_ = nullptr;
  std::unordered_set<std::string_view> hosted_;
};

}  // namespace

bool separateAtTop(const Node* s) {
  if ((s->kind == K::Func || s->kind == K::Class) && (s->flags & kDeclaration)) return true;
  if (s->kind != K::Expr || !s->expr()) return false;
  std::vector<const Node*> stack{s->expr()};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == K::Func || n->kind == K::Class) return true;
    if (n->next && n != s->expr()) stack.push_back(n->next);
    n->forEachChild([&](const Node* c) { stack.push_back(c); });
  }
  return false;
}

void compress(Node* program, Arena& arena) {
  Compressor c(arena);
  c.run(program);
}

}  // namespace zoze::minify::js
