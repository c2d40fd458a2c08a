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

#include "minify/js_ast.h"

namespace zoze::minify::js {

namespace {

enum class Target { No, Yes };

class Compressor {
 public:
  explicit Compressor(Arena& arena) : arena_(arena) {}

  void run(Node* program) { program->a = list(program->a, Body::Other); }

 private:
  enum class Body { Function, Other };

  Node* make(K kind, std::string_view text = {}) {
    Node* n = arena_.make(kind);
    n->text = text;
    return n;
  }

  Node* voidZero() {
    Node* v = make(K::Unary, "void");
    v->a = make(K::Num, "0");
    return v;
  }

  Node* notOf(Node* e) {
    Node* n = make(K::Unary, "!");
    n->a = e;
    return n;
  }

  static bool isNot(const Node* e) { return e->kind == K::Unary && e->text == "!"; }

  // a, b as one comma expression, flattening nested ones.
  Node* sequence(Node* a, Node* b) {
    Node* seq = make(K::Seq);
    Node* first = a->kind == K::Seq ? a->a : a;
    Node* second = b->kind == K::Seq ? b->a : b;
    Node* tail = first;
    while (tail->next) tail = tail->next;
    tail->next = second;
    seq->a = first;
    return seq;
  }

  Node* logical(std::string_view op, Node* a, Node* b) {
    // Grouped to the left, which needs no parentheses: a && (b && c) is (a && b) && c.
    if (b->kind == K::Binary && b->text == op) return logical(op, logical(op, a, b->a), b->b);
    Node* n = make(K::Binary, op);
    n->a = a;
    n->b = b;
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
    const Node* v = s->kind == K::For ? s->a : s;
    return v && v->kind == K::Var && v->op == kVar;
  }

  static bool movesBadly(const Node* s) {
    if (s->kind != K::Block) return isLexical(s) || isVarStatement(s);
    for (const Node* t = s->a; t; t = t->next) {
      if (isLexical(t) || isVarStatement(t)) return true;
    }
    return false;
  }

  // What stays of a statement that can never run: hoisted functions and vars without values.
  Node* deadRemains(Node* s) {
    if (s->kind == K::Func) return s;
    if (s->kind != K::Var || s->op != kVar) return nullptr;
    for (Node* d = s->a; d; d = d->next) {
      if (d->a->kind != K::Ident) return s;
    }
    for (Node* d = s->a; d; d = d->next) d->b = nullptr;
    return s;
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
    for (size_t i = 0; i < in.size(); ++i) {
      Node* s = in[i];
      if (dead) {
        if (Node* keep = deadRemains(s)) out.push_back(keep);
        continue;
      }
      if (s->kind == K::Empty) continue;
      // if (a) { ...; return } else { b } reads as if (a) { ...; return } b.
      if (s->kind == K::If && s->c && endsInJump(s->b) && !movesBadly(s->c)) {
        Node* alt = s->c;
        s->c = nullptr;
        std::vector<Node*> rest;
        if (alt->kind == K::Block) {
          for (Node* t = alt->a; t;) {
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
    if (!out.empty() && out.back()->kind == K::Return && !out.back()->a) out.pop_back();
    for (size_t i = out.size(); i-- > 0;) {
      if (i >= out.size()) continue;
      Node* s = out[i];
      if (s->kind != K::If || s->c || s->b->kind != K::Return || s->b->a) continue;
      bool lexical = false;
      for (size_t k = i + 1; k < out.size(); ++k) lexical = lexical || movesBadly(out[k]);
      if (lexical) continue;
      if (i + 1 == out.size()) {
        Node* e = make(K::Expr);
        e->a = s->a;
        out.pop_back();
        merge(out, e);
        continue;
      }
      Node* block = make(K::Block);
      Node** link = &block->a;
      for (size_t k = i + 1; k < out.size(); ++k) {
        out[k]->next = nullptr;
        *link = out[k];
        link = &out[k]->next;
      }
      s->a = negate(s->a);
      s->b = block->a->next ? block : block->a;
      out.resize(i);
      merge(out, ifStatement(s));
    }
  }

  // The condition's opposite, for a test where only truth matters.
  Node* negate(Node* e) {
    if (isNot(e)) return e->a;
    if (e->kind == K::Binary) {
      std::string_view op = e->text;
      if (op == "==" || op == "!=" || op == "===" || op == "!==") {
        e->text = op == "==" ? "!=" : op == "!=" ? "==" : op == "===" ? "!==" : "===";
        return e;
      }
    }
    return notOf(e);
  }

  static bool endsInJump(const Node* s) {
    if (s->kind == K::Block) {
      const Node* last = s->a;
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
    auto append = [&](Node* head, Node* more) {
      Node* tail = known ? known : head;
      while (tail->next) tail = tail->next;
      tail->next = more;
      while (tail->next) tail = tail->next;
      mergedInto_ = prev;
      mergedTail_ = tail;
    };
    if (prev->kind == K::Var && s->kind == K::Var && prev->op == s->op) {
      append(prev->a, s->a);
      return;
    }
    if (prev->kind == K::Expr && s->kind == K::Expr) {
      if (prev->a->kind != K::Seq) {
        Node* seq = make(K::Seq);
        seq->a = prev->a;
        prev->a = seq;
        known = nullptr;
      }
      append(prev->a->a, s->a->kind == K::Seq ? s->a->a : s->a);
      return;
    }
    if (prev->kind == K::Expr && (s->kind == K::Return || s->kind == K::Throw) && s->a) {
      s->a = sequence(prev->a, s->a);
      out.pop_back();
      merge(out, s);
      return;
    }
    if (s->kind == K::While && ((prev->kind == K::Var && prev->op == kVar) || prev->kind == K::Expr)) {
      // while (x) with a statement before it: for (statement; x;)
      s->kind = K::For;
      s->b = s->a;
      s->a = nullptr;
      s->c = nullptr;
    }
    if (s->kind == K::For && prev->kind == K::Var && prev->op == kVar &&
        (!s->a || (s->a->kind == K::Var && s->a->op == kVar))) {
      if (s->a) {
        Node* tail = prev->a;
        while (tail->next) tail = tail->next;
        tail->next = s->a->a;
      }
      s->a = prev;
      out.pop_back();
      merge(out, s);
      return;
    }
    if (s->kind == K::For && prev->kind == K::Expr && !s->a) {
      s->a = prev->a;
      out.pop_back();
      merge(out, s);
      return;
    }
    // if (a) return x; if (b) return x  ->  if (a || b) return x
    if (s->kind == K::If && !s->c && prev->kind == K::If && !prev->c &&
        sameJump(prev->b, s->b)) {
      s->a = logical("||", prev->a, s->a);
      out.pop_back();
      merge(out, s);
      return;
    }
    // if (a) return x; return y  ->  return a ? x : y
    if (s->kind == K::Return && s->a && prev->kind == K::If && !prev->c &&
        prev->b->kind == K::Return && prev->b->a) {
      Node* c = make(K::Cond);
      c->a = prev->a;
      c->b = prev->b->a;
      c->c = s->a;
      if (isNot(c->a)) {
        c->a = c->a->a;
        std::swap(c->b, c->c);
      }
      s->a = c;
      out.pop_back();
      merge(out, s);
      return;
    }
    out.push_back(s);
  }

  // Two jumps that do the same: return or throw of the same literal or name, break or continue
  // to the same label.
  static bool sameJump(const Node* x, const Node* y) {
    if (x->kind != y->kind || !isJump(x)) return false;
    if (x->kind == K::Break || x->kind == K::Continue) return x->text == y->text;
    const Node* a = x->a;
    const Node* b = y->a;
    if (!a || !b) return !a && !b && x->kind == K::Return;
    if (a->kind == K::Unary && b->kind == K::Unary && a->text == "!" && b->text == "!") {
      a = a->a;
      b = b->a;
    }
    if (a->kind != b->kind) return false;
    if (a->kind == K::Num || a->kind == K::Str || a->kind == K::Lit) return a->text == b->text;
    if (a->kind == K::Ident) return a->sym == b->sym && a->text == b->text;
    return false;
  }

  // A statement in the place of a body: a block of one statement loses its braces.
  Node* body(Node* s) {
    s = statement(s);
    if (!s) return make(K::Empty);
    if (s->kind == K::Block) {
      if (!s->a) return make(K::Empty);
      if (!s->a->next && !isLexical(s->a)) return s->a;
    }
    return s;
  }

  Node* statement(Node* s) {
    switch (s->kind) {
      case K::Block:
        s->a = list(s->a, Body::Other);
        return s;
      case K::Expr:
        expr(s->a, Target::No);
        return s;
      case K::Var:
        for (Node* d = s->a; d; d = d->next) {
          pattern(d->a);
          if (d->b) expr(d->b, Target::No);
        }
        return s;
      case K::Func:
        function(s);
        return s;
      case K::Class:
        klass(s);
        return s;
      case K::If:
        expr(s->a, Target::No);
        s->b = body(s->b);
        if (s->c) {
          s->c = body(s->c);
          if (s->c->kind == K::Empty) s->c = nullptr;
        }
        return ifStatement(s);
      case K::For:
        if (s->a) {
          if (s->a->kind == K::Var) {
            statement(s->a);
          } else {
            expr(s->a, Target::No);
          }
        }
        if (s->b) {
          expr(s->b, Target::No);
          if (isTrue(s->b)) s->b = nullptr;
        }
        if (s->c) expr(s->c, Target::No);
        s->d = body(s->d);
        return s;
      case K::ForIn:
      case K::ForOf:
        if (s->a->kind == K::Var) {
          statement(s->a);
        } else {
          expr(s->a, Target::Yes);
        }
        expr(s->b, Target::No);
        s->d = body(s->d);
        return s;
      case K::While:
        expr(s->a, Target::No);
        s->d = body(s->d);
        if (isTrue(s->a)) {
          // while (true) is for (;;)
          s->kind = K::For;
          s->a = nullptr;
          s->b = nullptr;
          s->c = nullptr;
        }
        return s;
      case K::DoWhile:
        s->d = body(s->d);
        expr(s->a, Target::No);
        return s;
      case K::With:
        expr(s->a, Target::No);
        s->d = body(s->d);
        return s;
      case K::Return:
        if (s->a) {
          expr(s->a, Target::No);
          if (isVoidZero(s->a)) s->a = nullptr;
        }
        return s;
      case K::Throw:
        expr(s->a, Target::No);
        return s;
      case K::Labeled:
        s->a = body(s->a);
        return s;
      case K::Switch:
        expr(s->a, Target::No);
        for (Node* c = s->b; c; c = c->next) {
          if (c->a) expr(c->a, Target::No);
          c->b = list(c->b, Body::Other);
        }
        return s;
      case K::Try:
        s->a->a = list(s->a->a, Body::Other);
        if (s->b) pattern(s->b);
        // catch (e) {} with e unused: catch {}
        if (s->b && s->b->kind == K::Ident && s->b->sym && !s->b->sym->keep &&
            s->b->sym->uses <= 1) {
          s->b = nullptr;
        }
        if (s->c) s->c->a = list(s->c->a, Body::Other);
        if (s->d) s->d->a = list(s->d->a, Body::Other);
        return s;
      case K::Export:
        if (s->op == kExportDecl) {
          s->a = statement(s->a);
        } else if (s->op == kExportDefault) {
          if (s->a->kind == K::Func && (s->a->flags & kDeclaration)) {
            function(s->a);
          } else if (s->a->kind == K::Class) {
            klass(s->a);
          } else {
            expr(s->a, Target::No);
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
    while (!s->c && s->b->kind == K::If && !s->b->c) {
      s->a = logical("&&", s->a, s->b->a);
      s->b = s->b->b;
    }
    Node* test = s->a;
    Node* yes = s->b;
    Node* no = s->c;
    if (!no) {
      if (yes->kind == K::Empty) {
        Node* e = make(K::Expr);
        e->a = test;
        return e;
      }
      if (yes->kind == K::Expr) {
        Node* e = make(K::Expr);
        e->a = isNot(test) ? logical("||", test->a, yes->a) : logical("&&", test, yes->a);
        return e;
      }
      return s;
    }
    if (yes->kind == K::Empty && no->kind == K::Expr) {
      Node* e = make(K::Expr);
      e->a = isNot(test) ? logical("&&", test->a, no->a) : logical("||", test, no->a);
      return e;
    }
    bool bothExpr = yes->kind == K::Expr && no->kind == K::Expr;
    bool bothReturn = yes->kind == K::Return && no->kind == K::Return && yes->a && no->a;
    bool bothThrow = yes->kind == K::Throw && no->kind == K::Throw;
    if (bothExpr || bothReturn || bothThrow) {
      Node* c = make(K::Cond);
      c->a = test;
      c->b = yes->a;
      c->c = no->a;
      if (isNot(test)) {
        c->a = test->a;
        std::swap(c->b, c->c);
      }
      yes->a = c;
      return yes;
    }
    if (isNot(test) && s->c) {
      // if (!a) x; else y  ->  if (a) y; else x
      s->a = test->a;
      std::swap(s->b, s->c);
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
    for (Node* s = body->a; s; s = s->next) {
      if (s->kind == K::Var && s->op == kVar) {
        host_ = hostStatement = s;
        break;
      }
      if (s->kind == K::For && s->a && s->a->kind == K::Var && s->a->op == kVar) {
        host_ = s->a;
        hostStatement = s;
        break;
      }
    }
    if (!host_) return;
    hosted_.clear();
    hostTail_ = host_->a;
    for (Node* d = host_->a; d; d = d->next) {
      bindings(d->a, [&](Node* id) { hosted_.insert(id->text); });
      hostTail_ = d;
    }
    Node* prev = nullptr;
    for (Node** s = &body->a; *s;) {
      Node* cur = *s;
      if (prev == host_ && host_ == hostStatement && cur->kind == K::Var && cur->op == kVar) {
        // A var right after the host joins it as it stands.
        for (Node* d = cur->a; d; d = d->next) {
          bindings(d->a, [&](Node* id) { hosted_.insert(id->text); });
        }
        hostTail_->next = cur->a;
        while (hostTail_->next) hostTail_ = hostTail_->next;
        *s = cur->next;
        continue;
      }
      // A var of its own at the top level costs no more than the assignments it would become;
      // inside blocks it is worth turning into them, which lets braces and semicolons go.
      // The same for the var that starts a top-level for (which a var before the loop becomes).
      bool keep = cur == hostStatement;
      Node* own = cur->kind == K::Var ? cur : cur->kind == K::For ? cur->a : nullptr;
      if (own && own->kind == K::Var && own->op == kVar) {
        for (Node* d = own->a; d; d = d->next) keep = keep || d->b;
      }
      if (!keep) {
        unhoist(*s);
      } else if (cur->kind == K::For) {
        unhoist(cur->d);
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
        bindings(n->a, f);
        break;
      case K::Array:
        for (Node* e = n->a; e; e = e->next) bindings(e, f);
        break;
      case K::Object:
        for (Node* p = n->a; p; p = p->next) bindings(p->kind == K::Spread ? p->a : p->b, f);
        break;
      case K::Spread:
        bindings(n->a, f);
        break;
      default:
        break;
    }
  }

  void declareInHost(Node* id) {
    if (!hosted_.insert(id->text).second) return;
    Node* d = make(K::Decl);
    Node* copy = make(K::Ident, id->text);
    copy->sym = id->sym;
    d->a = copy;
    hostTail_->next = d;
    hostTail_ = d;
  }

  // The assignments of a var's initialisers, or nothing; its names go to the host.
  Node* assignments(Node* var) {
    Node* first = nullptr;
    Node* last = nullptr;
    for (Node* d = var->a; d;) {
      Node* next = d->next;
      bindings(d->a, [&](Node* id) { declareInHost(id); });
      if (d->b) {
        Node* a = make(K::Assign, "=");
        a->a = d->a;
        a->b = d->b;
        a->a->next = nullptr;
        (last ? last->next : first) = a;
        last = a;
      }
      d = next;
    }
    if (!first || !first->next) return first;
    Node* seq = make(K::Seq);
    seq->a = first;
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
            x->a = e;
            s = x;
          } else {
            s = make(K::Empty);
          }
        }
        break;
      case K::Block:
        for (Node** t = &s->a; *t; t = &(*t)->next) unhoist(*t);
        break;
      case K::If:
        unhoist(s->b);
        unhoist(s->c);
        break;
      case K::For:
        if (s->a && s->a->kind == K::Var && s->a->op == kVar) s->a = assignments(s->a);
        unhoist(s->d);
        break;
      case K::ForIn:
      case K::ForOf:
        if (s->a->kind == K::Var && s->a->op == kVar && !s->a->a->next && !s->a->a->b) {
          Node* target = s->a->a->a;
          bindings(target, [&](Node* id) { declareInHost(id); });
          s->a = target;
        }
        unhoist(s->d);
        break;
      case K::While:
      case K::DoWhile:
      case K::With:
        unhoist(s->d);
        break;
      case K::Labeled:
        unhoist(s->a);
        break;
      case K::Try:
        for (Node* b : {s->a, s->c, s->d}) {
          if (!b) continue;
          for (Node** t = &b->a; *t; t = &(*t)->next) unhoist(*t);
        }
        break;
      case K::Switch:
        for (Node* c = s->b; c; c = c->next) {
          for (Node** t = &c->b; *t; t = &(*t)->next) unhoist(*t);
        }
        break;
      default:
        break;
    }
    s->next = next;
  }

  // --- functions and classes --------------------------------------------------------------

  void function(Node* f) {
    for (Node* p = f->b; p; p = p->next) pattern(p);
    if (f->flags & kExprBody) {
      expr(f->c, Target::No);
      return;
    }
    hoistVars(f->c);
    f->c->a = list(f->c->a, Body::Function);
    // () => { return x }  ->  () => x
    if ((f->flags & kArrow) && f->c->a && !f->c->a->next && f->c->a->kind == K::Return &&
        f->c->a->a) {
      f->c = f->c->a->a;
      f->flags |= kExprBody;
    }
  }

  void klass(Node* c) {
    if (c->b) expr(c->b, Target::No);
    for (Node* m = c->c; m; m = m->next) {
      if (m->kind == K::StaticBlock) {
        m->a = list(m->a, Body::Other);
        continue;
      }
      member(m);
    }
  }

  void member(Node* p) {
    if (p->kind == K::Spread) {
      expr(p->a, Target::No);
      return;
    }
    if (p->flags & kComputed) expr(p->a, Target::No);
    if (!p->b) return;
    if (p->flags & kMethod) {
      function(p->b);
    } else {
      expr(p->b, Target::No);
    }
  }

  // Binding patterns: defaults and computed keys are expressions.
  void pattern(Node* n) {
    if (!n) return;
    switch (n->kind) {
      case K::Assign:
        pattern(n->a);
        expr(n->b, Target::No);
        break;
      case K::Array:
        for (Node* e = n->a; e; e = e->next) pattern(e);
        break;
      case K::Object:
        for (Node* p = n->a; p; p = p->next) {
          if (p->kind == K::Spread) {
            pattern(p->a);
          } else {
            if (p->flags & kComputed) expr(p->a, Target::No);
            pattern(p->b);
          }
        }
        break;
      case K::Spread:
        pattern(n->a);
        break;
      default:
        break;
    }
  }

  // --- expressions ------------------------------------------------------------------------

  static bool isTrue(const Node* e) {
    return (e->kind == K::Lit && e->text == "true") ||
           (e->kind == K::Unary && e->text == "!" && e->a->kind == K::Num && e->a->text == "0") ||
           (e->kind == K::Num && e->text == "1");
  }

  // a && (b && c) is (a && b) && c, which needs no parentheses; the left side is grouped the
  // same way again, so that no operand of the chain is left in parentheses.
  static Node* leftGrouped(Node* n) {
    while ((n->text == "&&" || n->text == "||") && n->b->kind == K::Binary &&
           n->b->text == n->text) {
      Node* r = n->b;
      n->b = r->a;
      r->a = leftGrouped(n);
      n = r;
    }
    return n;
  }

  static bool isVoidZero(const Node* e) {
    return e->kind == K::Unary && e->text == "void" && e->a->kind == K::Num && e->a->text == "0";
  }

  void expr(Node*& n, Target target) {
    switch (n->kind) {
      case K::Lit:
        if (n->text == "true" || n->text == "false") {
          Node* z = make(K::Num, n->text == "true" ? "0" : "1");
          n = notOf(z);
        }
        return;
      case K::Ident:
        // Only the global ones, and not where with or eval may give the name another value.
        if (target == Target::Yes || n->sym || (n->flags & kShadowable)) return;
        if (n->text == "undefined") n = voidZero();
        if (n->text == "Infinity") {
          Node* d = make(K::Binary, "/");
          d->a = make(K::Num, "1");
          d->b = make(K::Num, "0");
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
        if (n->a) expr(n->a, Target::No);
        for (Node* q = n->b; q; q = q->next) {
          if (q->a) expr(q->a, Target::No);
        }
        return;
      case K::Array:
      case K::Seq:
      case K::ImportCall:
        for (Node** e = &n->a; *e; e = &(*e)->next) exprInList(e, target);
        return;
      case K::Object:
        for (Node* p = n->a; p; p = p->next) {
          if (target == Target::Yes && p->kind == K::Prop && !(p->flags & kMethod)) {
            if (p->flags & kComputed) expr(p->a, Target::No);
            expr(p->b, Target::Yes);
          } else if (target == Target::Yes && p->kind == K::Spread) {
            expr(p->a, Target::Yes);
          } else {
            member(p);
          }
        }
        return;
      case K::Call:
      case K::New:
        expr(n->a, Target::No);
        for (Node** e = &n->b; *e; e = &(*e)->next) exprInList(e, Target::No);
        return;
      case K::Member:
      case K::ParenChain:
      case K::Await:
        expr(n->a, Target::No);
        return;
      case K::Spread:
        expr(n->a, target);
        return;
      case K::Yield:
        if (n->a) expr(n->a, Target::No);
        return;
      case K::Index: {
        expr(n->a, Target::No);
        expr(n->b, Target::No);
        std::string_view key = n->b->kind == K::Str ? n->b->text : std::string_view();
        if (!key.empty()) {
          std::string_view body = key.substr(1, key.size() - 2);
          if (body.find('\\') == std::string_view::npos && isPlainIdentifier(body)) {
            n->kind = K::Member;
            n->text = body;
            n->b = nullptr;
          }
        }
        return;
      }
      case K::Unary:
        expr(n->a, n->text == "delete" ? Target::Yes : Target::No);
        return;
      case K::Update:
        expr(n->a, Target::Yes);
        return;
      case K::Assign:
        expr(n->a, Target::Yes);
        expr(n->b, Target::No);
        return;
      case K::Binary: {
        expr(n->a, Target::No);
        expr(n->b, Target::No);
        n = leftGrouped(n);
        if (n->b->kind == K::Str && n->b->text.size() == 11 && n->b->text.substr(1, 9) == "undefined" &&
            n->a->kind == K::Unary && n->a->text == "typeof" &&
            (n->text == "==" || n->text == "===" || n->text == "!=" || n->text == "!==")) {
          // typeof x == "undefined" is typeof x > "u": no other type name sorts after "u".
          n->text = n->text[0] == '=' ? ">" : "<";
          n->b = make(K::Str, "\"u\"");
          return;
        }
        if (n->text == "===" || n->text == "!==") {
          bool typeofA = n->a->kind == K::Unary && n->a->text == "typeof";
          bool typeofB = n->b->kind == K::Unary && n->b->text == "typeof";
          if ((typeofA && (n->b->kind == K::Str || typeofB)) || (typeofB && n->a->kind == K::Str)) {
            n->text = n->text == "===" ? "==" : "!=";
          }
        }
        return;
      }
      case K::Cond:
        expr(n->a, Target::No);
        expr(n->b, Target::No);
        expr(n->c, Target::No);
        if (isNot(n->a)) {
          n->a = n->a->a;
          std::swap(n->b, n->c);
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
  Node* mergedInto_ = nullptr;
  Node* mergedTail_ = nullptr;
  Node* host_ = nullptr;
  Node* hostTail_ = nullptr;
  std::unordered_set<std::string_view> hosted_;
};

}  // namespace

void compress(Node* program, Arena& arena) {
  Compressor c(arena);
  c.run(program);
}

}  // namespace zoze::minify::js
