// Prints the program tree with the least text: parentheses only where precedence needs them,
// a blank only where two tokens would otherwise join, and a semicolon only between statements
// that would otherwise run together (never before "}" or at the end).

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "minifier/js_ast.h"
#include "minifier/js_lexer.h"
#include "minifier/number.h"

namespace zoze::minify::js {

namespace {

// Precedence levels, lowest first.
enum Level : int {
  kLowest,
  kComma,
  kAssign,
  kCond,
  kNullish,
  kOr,
  kAnd,
  kBitOr,
  kBitXor,
  kBitAnd,
  kEquality,
  kCompare,
  kShift,
  kAdd,
  kMultiply,
  kExponent,
  kPrefixLevel,
  kPostfixLevel,
  kNew,
  kCall,
  kMember,
};

enum : int { kForbidIn = 1, kForbidCall = 2 };

int binaryLevel(std::string_view op) {
  if (op == "??") return kNullish;
  if (op == "||") return kOr;
  if (op == "&&") return kAnd;
  if (op == "|") return kBitOr;
  if (op == "^") return kBitXor;
  if (op == "&") return kBitAnd;
  if (op == "==" || op == "!=" || op == "===" || op == "!==") return kEquality;
  if (op == "**") return kExponent;
  if (op == "<<" || op == ">>" || op == ">>>") return kShift;
  if (op == "+" || op == "-") return kAdd;
  if (op == "*" || op == "/" || op == "%") return kMultiply;
  return kCompare;  // < > <= >= in instanceof
}

// The literal's text in the quote that needs fewer escapes (double quotes when even).
std::string requote(std::string_view raw) {
  std::string_view body = raw.substr(1, raw.size() - 2);
  size_t dq = 0, sq = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) c = body[++i];
    dq += c == '"';
    sq += c == '\'';
  }
  char q = dq > sq ? '\'' : '"';
  std::string out;
  out.reserve(raw.size());
  out.push_back(q);
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      char d = body[++i];
      if (d == '"' || d == '\'') {
        if (d == q) out.push_back('\\');
        out.push_back(d);
      } else {
        out.push_back('\\');
        out.push_back(d);
      }
    } else {
      if (c == q) out.push_back('\\');
      out.push_back(c);
    }
  }
  out.push_back(q);
  return out;
}

// The literal as a template when that is shorter: each \n escape becomes a line end and quotes
// need no escape. Not for texts that a template reads differently (a backtick, "${", octal
// escapes).
std::string asTemplate(std::string_view raw, const std::string& quoted) {
  std::string_view body = raw.substr(1, raw.size() - 2);
  if (body.find("\\n") == std::string_view::npos || body.find('`') != std::string_view::npos ||
      body.find("${") != std::string_view::npos) {
    return quoted;
  }
  std::string out = "`";
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      out.push_back(c);
      continue;
    }
    char d = body[++i];
    bool nextDigit = i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '9';
    if ((d >= '1' && d <= '9') || (d == '0' && nextDigit)) return quoted;
    if (d == 'n') {
      out.push_back('\n');
    } else if (d == '"' || d == '\'') {
      out.push_back(d);
    } else {
      out.push_back('\\');
      out.push_back(d);
    }
  }
  out.push_back('`');
  return out.size() < quoted.size() ? out : quoted;
}

// The body of a string literal without escapes, or nullopt-like empty flag.
bool plainBody(std::string_view raw, std::string_view& body) {
  body = raw.substr(1, raw.size() - 2);
  return body.find('\\') == std::string_view::npos;
}

bool isCanonicalIndex(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  if (s.size() > 1 && s[0] == '0') return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

class Printer {
 public:
  explicit Printer(size_t hint) { out_.reserve(hint); }

  std::string run(Node* program, bool* open) {
    if (!program->text().empty()) {
      out_.append(program->text());
      out_.push_back('\n');
    }
    for (Node* s = program->stmts(); s; s = s->next) statement(s);
    if (open) *open = pendingSemicolon_;
    return std::move(out_);
  }

 private:
  static constexpr size_t kNowhere = static_cast<size_t>(-1);

  void raw(std::string_view s) { out_.append(s); }

  // Appends a token, with a blank first where it would join the text before it.
  void token(std::string_view s) {
    if (!out_.empty() && !s.empty()) {
      unsigned char last = static_cast<unsigned char>(out_.back());
      unsigned char first = static_cast<unsigned char>(s[0]);
      if ((isNameByte(last) && (isNameByte(first) || first == '#')) ||
          // A name right after a regular expression would read as its flags.
          (out_.size() == regexEnd_ && isNameByte(first)) ||
          ((last == '+' || last == '-') && first == last) || (last == '/' && first == '/') ||
          (last == '<' && first == '!') ||
          (last == '-' && first == '>' && out_.size() >= 2 && out_[out_.size() - 2] == '-')) {
        out_.push_back(' ');
      }
    }
    out_.append(s);
  }

  std::string_view name(const Node* id) const {
    return id->sym() && !id->sym()->renamed().empty() ? id->sym()->renamed() : id->text();
  }

  void flushSemicolon() {
    if (pendingSemicolon_) {
      raw(";");
      pendingSemicolon_ = false;
    }
  }

  // --- statements -------------------------------------------------------------------------

  void statements(Node* list) {
    for (Node* s = list; s; s = s->next) statement(s);
    pendingSemicolon_ = false;
  }

  void blockBody(Node* list) {
    token("{");
    statements(list);
    raw("}");
  }

  static bool endsWithIfWithoutElse(const Node* s) {
    while (s) {
      switch (s->kind) {
        case K::If:
          if (!s->alternate()) return true;
          s = s->alternate();
          break;
        case K::For:
        case K::ForIn:
        case K::ForOf:
        case K::While:
        case K::With:
          s = s->body();
          break;
        case K::Labeled:
          s = s->stmt();
          break;
        default:
          return false;
      }
    }
    return false;
  }

  void statement(Node* s) {
    flushSemicolon();
    switch (s->kind) {
      case K::Block:
        blockBody(s->stmts());
        break;
      case K::Empty:
        raw(";");
        break;
      case K::Expr: {
        stmtStart_ = out_.size();
        // A string alone would read as a directive.
        if (s->expr()->kind == K::Str) {
          raw("(");
          expr(s->expr(), kLowest, 0);
          raw(")");
        } else {
          expr(s->expr(), kLowest, 0);
        }
        pendingSemicolon_ = true;
        break;
      }
      case K::Directive:
        token(s->text());
        pendingSemicolon_ = true;
        break;
      case K::Var:
        var(s, 0);
        pendingSemicolon_ = true;
        break;
      case K::Func:
        function(s);
        break;
      case K::Class:
        klass(s);
        break;
      case K::If:
        token("if");
        raw("(");
        expr(s->test(), kLowest, 0);
        raw(")");
        if (s->alternate() && endsWithIfWithoutElse(s->consequent())) {
          raw("{");
          statement(s->consequent());
          pendingSemicolon_ = false;
          raw("}");
        } else {
          statement(s->consequent());
        }
        if (s->alternate()) {
          flushSemicolon();
          token("else");
          statement(s->alternate());
        }
        break;
      case K::For:
        token("for");
        raw("(");
        if (s->forInit()) {
          if (s->forInit()->kind == K::Var) {
            var(s->forInit(), kForbidIn);
          } else {
            forHeadStart_ = out_.size();
            expr(s->forInit(), kLowest, kForbidIn);
          }
        }
        raw(";");
        if (s->forTest()) expr(s->forTest(), kLowest, 0);
        raw(";");
        if (s->forUpdate()) expr(s->forUpdate(), kLowest, 0);
        raw(")");
        statement(s->body());
        break;
      case K::ForIn:
      case K::ForOf:
        token("for");
        if (s->flags & kAwaitLoop) token("await");
        raw("(");
        if (s->left()->kind == K::Var) {
          var(s->left(), kForbidIn);
        } else {
          forHeadStart_ = out_.size();
          // for (async of x) would start an async arrow.
          if (s->kind == K::ForOf && s->left()->kind == K::Ident && name(s->left()) == "async") {
            raw("(async)");
          } else {
            expr(s->left(), kPostfixLevel, kForbidIn);
          }
        }
        if (s->kind == K::ForOf) {
          token("of");
          expr(s->right(), kAssign, 0);
        } else {
          token("in");
          expr(s->right(), kLowest, 0);
        }
        raw(")");
        statement(s->body());
        break;
      case K::While:
        token("while");
        raw("(");
        expr(s->test(), kLowest, 0);
        raw(")");
        statement(s->body());
        break;
      case K::DoWhile:
        token("do");
        statement(s->body());
        flushSemicolon();
        token("while");
        raw("(");
        expr(s->test(), kLowest, 0);
        raw(")");
        pendingSemicolon_ = true;
        break;
      case K::Continue:
      case K::Break:
        token(s->kind == K::Break ? "break" : "continue");
        if (!s->text().empty()) token(s->text());
        pendingSemicolon_ = true;
        break;
      case K::Return:
      case K::Throw:
        token(s->kind == K::Return ? "return" : "throw");
        if (s->arg()) expr(s->arg(), kLowest, 0);
        pendingSemicolon_ = true;
        break;
      case K::With:
        token("with");
        raw("(");
        expr(s->object(), kLowest, 0);
        raw(")");
        statement(s->body());
        break;
      case K::Labeled:
        token(s->text());
        raw(":");
        statement(s->stmt());
        break;
      case K::Switch:
        token("switch");
        raw("(");
        expr(s->discriminant(), kLowest, 0);
        raw("){");
        for (Node* c = s->cases(); c; c = c->next) {
          flushSemicolon();
          if (c->test()) {
            token("case");
            expr(c->test(), kLowest, 0);
          } else {
            token("default");
          }
          raw(":");
          for (Node* st = c->consequent(); st; st = st->next) statement(st);
        }
        pendingSemicolon_ = false;
        raw("}");
        break;
      case K::Try:
        token("try");
        blockBody(s->block()->stmts());
        if (s->catchBody()) {
          token("catch");
          if (s->catchParam()) {
            raw("(");
            expr(s->catchParam(), kLowest, 0);
            raw(")");
          }
          blockBody(s->catchBody()->stmts());
        }
        if (s->finallyBody()) {
          token("finally");
          blockBody(s->finallyBody()->stmts());
        }
        break;
      case K::Debugger:
        token("debugger");
        pendingSemicolon_ = true;
        break;
      case K::Import:
        importDeclaration(s);
        pendingSemicolon_ = true;
        break;
      case K::Export:
        exportDeclaration(s);
        break;
      default:
        break;
    }
  }

  void var(Node* v, int flags) {
    static constexpr std::string_view kWords[] = {"var", "let", "const", "using", "await using"};
    token(kWords[v->op]);
    for (Node* d = v->decls(); d; d = d->next) {
      if (d != v->decls()) raw(",");
      expr(d->target(), kAssign, 0);
      if (d->init()) {
        raw("=");
        expr(d->init(), kAssign, flags);
      }
    }
  }

  void moduleName(Node* n) {
    if (n->kind == K::Str) {
      token(requote(n->text()));
    } else {
      token(n->text());
    }
  }

  void specifiers(Node* list) {
    raw("{");
    for (Node* sp = list; sp; sp = sp->next) {
      if (sp != list) raw(",");
      moduleName(sp->name());
      if (sp->alias()) {
        token("as");
        moduleName(sp->alias());
      }
    }
    raw("}");
  }

  void moduleSource(const Node* source) {
    token(requote(source->text()));
    if (source->attributes()) {
      token("with");
      expr(source->attributes(), kLowest, 0);
    }
  }

  void importDeclaration(Node* s) {
    token("import");
    bool any = false;
    if (s->importDefault()) {
      token(s->importDefault()->text());
      any = true;
    }
    if (s->importNamespace()) {
      if (any) raw(",");
      raw("*");
      token("as");
      token(s->importNamespace()->text());
      any = true;
    } else if (s->flags & kBraces) {
      if (any) raw(",");
      specifiers(s->specs());
      any = true;
    }
    if (any) token("from");
    moduleSource(s->source());
  }

  void exportDeclaration(Node* s) {
    token("export");
    switch (s->op) {
      case kExportDecl:
        statement(s->exported());
        return;
      case kExportDefault:
        token("default");
        if ((s->exported()->kind == K::Func || s->exported()->kind == K::Class) &&
            (s->exported()->flags & kDeclaration)) {
          statement(s->exported());
          return;
        }
        exportDefaultStart_ = out_.size();
        expr(s->exported(), kAssign, 0);
        break;
      case kExportNamed:
        specifiers(s->specs());
        if (s->source()) {
          token("from");
          moduleSource(s->source());
        }
        break;
      case kExportAll:
        raw("*");
        if (s->exported()) {
          token("as");
          moduleName(s->exported());
        }
        token("from");
        moduleSource(s->source());
        break;
    }
    pendingSemicolon_ = true;
  }

  // --- functions and classes --------------------------------------------------------------

  void parameters(Node* list) {
    raw("(");
    for (Node* p = list; p; p = p->next) {
      if (p != list) raw(",");
      expr(p, kAssign, 0);
    }
    raw(")");
  }

  void functionBody(Node* body) {
    raw("{");
    statements(body->stmts());
    raw("}");
  }

  void function(Node* f) {
    if (f->flags & kAsync) token("async");
    token("function");
    if (f->flags & kGenerator) raw("*");
    if (f->name()) token(name(f->name()));
    parameters(f->params());
    functionBody(f->fnBody());
  }

  void arrow(Node* f, int flags) {
    if (f->flags & kAsync) token("async");
    if (f->params() && !f->params()->next && f->params()->kind == K::Ident) {
      token(name(f->params()));
    } else {
      parameters(f->params());
    }
    raw("=>");
    if (f->flags & kExprBody) {
      arrowBodyStart_ = out_.size();
      expr(f->fnBody(), kAssign, flags & kForbidIn);
    } else {
      functionBody(f->fnBody());
    }
  }

  void propertyKey(Node* p) {
    Node* key = p->key();
    if (p->flags & kComputed) {
      raw("[");
      expr(key, kAssign, 0);
      raw("]");
      return;
    }
    std::string_view body;
    if (key->kind == K::Str && plainBody(key->text(), body) && isPlainIdentifier(body)) {
      token(body);
    } else if (key->kind == K::Str && plainBody(key->text(), body) && isCanonicalIndex(body)) {
      // "800000" and 8e5 name the same property; the number is what a second pass would write.
      token(shortestNumber(body));
    } else if (key->kind == K::Str) {
      token(requote(key->text()));
    } else if (key->kind == K::Num) {
      token(shortestNumber(key->text()));
    } else {
      token(key->text());
    }
  }

  // The key as it reads when printed (for shorthand properties), or empty.
  static std::string_view keyName(Node* p) {
    if (p->flags & kComputed) return {};
    Node* key = p->key();
    if (key->kind == K::Ident) return key->text();
    std::string_view body;
    if (key->kind == K::Str && plainBody(key->text(), body) && isPlainIdentifier(body)) return body;
    return {};
  }

  void property(Node* p) {
    if (p->kind == K::Spread) {
      raw("...");
      expr(p->arg(), kAssign, 0);
      return;
    }
    if (p->kind == K::StaticBlock) {
      token("static");
      blockBody(p->stmts());
      return;
    }
    if (p->flags & kStatic) token("static");
    if (p->flags & kAccessor) token("accessor");
    if (p->flags & kMethod) {
      Node* f = p->value();
      if (f->flags & kAsync) token("async");
      if (p->flags & kGetter) token("get");
      if (p->flags & kSetter) token("set");
      if (f->flags & kGenerator) raw("*");
      propertyKey(p);
      parameters(f->params());
      functionBody(f->fnBody());
      return;
    }
    if (p->flags & kField) {
      propertyKey(p);
      if (p->value()) {
        raw("=");
        expr(p->value(), kAssign, 0);
      }
      return;
    }
    std::string_view key = keyName(p);
    Node* v = p->value();
    if (!key.empty() && key != "__proto__") {
      if (v->kind == K::Ident && name(v) == key) {
        token(key);
        return;
      }
      if ((p->flags & kShorthand) && v->kind == K::Assign && v->left()->kind == K::Ident &&
          name(v->left()) == key) {
        expr(v, kAssign, 0);
        return;
      }
    }
    if (key == "__proto__" && (p->flags & kShorthand)) {
      // {__proto__} makes an own property; "__proto__: x" would set the prototype.
      raw("[\"__proto__\"]");
    } else {
      propertyKey(p);
    }
    raw(":");
    expr(v, kAssign, 0);
  }

  void klass(Node* c) {
    token("class");
    if (c->name()) token(name(c->name()));
    if (c->superClass()) {
      token("extends");
      expr(c->superClass(), kCall, 0);
    }
    raw("{");
    for (Node* m = c->members(); m; m = m->next) {
      property(m);
      // Fields end with a semicolon unless the body ends.
      if ((m->flags & kField) && m->next) raw(";");
    }
    raw("}");
  }

  // --- expressions ------------------------------------------------------------------------

  static int levelOf(const Node* n) {
    switch (n->kind) {
      case K::Seq:
        return kComma;
      case K::Assign:
      case K::Yield:
      case K::Spread:
        return kAssign;
      case K::Func:
        return (n->flags & kArrow) ? kAssign : kMember;
      case K::Cond:
        return kCond;
      case K::Binary:
        return binaryLevel(n->text());
      case K::Unary:
      case K::Await:
        return kPrefixLevel;
      case K::Update:
        return (n->flags & kPrefix) ? kPrefixLevel : kPostfixLevel;
      case K::Call:
      case K::ImportCall:
        return kCall;
      default:
        return kMember;
    }
  }

  void expr(Node* n, int level, int flags) {
    bool wrap = levelOf(n) < level;
    if (n->kind == K::Binary && n->text() == "in" && (flags & kForbidIn)) wrap = true;
    // new (f()), new (import(x)): a call there would take the arguments of new.
    if ((n->kind == K::Call || n->kind == K::ImportCall) && (flags & kForbidCall)) wrap = true;
    if (n->kind == K::Assign && n->left()->kind == K::Object &&
        (out_.size() == stmtStart_ || out_.size() == arrowBodyStart_)) {
      wrap = true;
    }
    if (wrap) {
      token("(");
      exprInner(n, kLowest, 0);
      raw(")");
      return;
    }
    exprInner(n, level, flags);
  }

  void arguments(Node* list) {
    raw("(");
    for (Node* a = list; a; a = a->next) {
      if (a != list) raw(",");
      expr(a, kAssign, 0);
    }
    raw(")");
  }

  void exprInner(Node* n, int level, int flags) {
    switch (n->kind) {
      case K::Ident:
        // A statement or a for head that starts with the name let would start a declaration.
        if (name(n) == "let" && (out_.size() == stmtStart_ || out_.size() == forHeadStart_)) {
          raw("(let)");
        } else {
          token(name(n));
        }
        break;
      case K::Num:
        token(shortestNumber(n->text()));
        break;
      case K::Str:
        // After a name a template would be a tagged one.
        if (!out_.empty() && isNameByte(static_cast<unsigned char>(out_.back()))) {
          token(requote(n->text()));
        } else {
          token(asTemplate(n->text(), requote(n->text())));
        }
        break;
      case K::Regex:
        token(n->text());
        regexEnd_ = out_.size();
        break;
      case K::Lit:
      case K::MetaProp:
      case K::Private:
        token(n->text());
        break;
      case K::Template:
        if (n->tag()) expr(n->tag(), kCall, flags & kForbidCall);
        token("`");
        for (Node* q = n->quasis(); q; q = q->next) {
          raw(q->text());
          if (q->subst()) {
            raw("${");
            expr(q->subst(), kLowest, 0);
            raw("}");
          } else {
            raw("`");
          }
        }
        break;
      case K::Array:
        token("[");
        for (Node* e = n->elements(); e; e = e->next) {
          if (e != n->elements()) raw(",");
          if (e->kind != K::Hole) expr(e, kAssign, 0);
          if (!e->next && e->kind == K::Hole) raw(",");
        }
        raw("]");
        break;
      case K::Object: {
        bool wrap = out_.size() == stmtStart_ || out_.size() == arrowBodyStart_;
        if (wrap) raw("(");
        token("{");
        for (Node* p = n->props(); p; p = p->next) {
          if (p != n->props()) raw(",");
          property(p);
        }
        raw("}");
        if (wrap) raw(")");
        break;
      }
      case K::Func:
        if (n->flags & kArrow) {
          arrow(n, flags);
        } else if (out_.size() == stmtStart_ || out_.size() == exportDefaultStart_) {
          raw("(");
          function(n);
          raw(")");
        } else {
          function(n);
        }
        break;
      case K::Class:
        if (out_.size() == stmtStart_ || out_.size() == exportDefaultStart_) {
          raw("(");
          klass(n);
          raw(")");
        } else {
          klass(n);
        }
        break;
      case K::Call:
        expr(n->callee(), kCall, flags & kForbidCall);
        if (n->flags & kOptional) raw("?.");
        arguments(n->args());
        break;
      case K::New:
        token("new");
        expr(n->callee(), kCall, kForbidCall);
        if (n->args() || level >= kCall) arguments(n->args());
        break;
      case K::Member: {
        if (n->object()->kind == K::Num) {
          std::string num = shortestNumber(n->object()->text());
          token(num);
          if (num.find_first_not_of("0123456789") == std::string::npos) raw(".");
        } else {
          expr(n->object(), kCall, flags & kForbidCall);
        }
        raw((n->flags & kOptional) ? "?." : ".");
        raw(n->text());
        break;
      }
      case K::Index:
        expr(n->object(), kCall, flags & kForbidCall);
        raw((n->flags & kOptional) ? "?.[" : "[");
        expr(n->property(), kLowest, 0);
        raw("]");
        break;
      case K::Unary:
        token(n->text());
        expr(n->arg(), kPrefixLevel, 0);
        break;
      case K::Await: {
        token("await");
        size_t at = out_.size();
        expr(n->arg(), kPrefixLevel, 0);
        // At the top of a module "await" is the operator only before an operand that cannot
        // continue a name ("(", "[", "!", "-", a word or literal): another one goes in brackets.
        char c = at < out_.size() ? out_[at] : ' ';
        bool punct =
            std::string_view("~+{/<>=*%&|^?:,.;}").find(c) != std::string_view::npos &&
            !(c == '.' && at + 1 < out_.size() && (out_[at + 1] >= '0' && out_[at + 1] <= '9'));
        if (punct || (c == '-' && at + 1 < out_.size() && out_[at + 1] == '-')) {
          out_.resize(at);
          raw("(");
          expr(n->arg(), 0, 0);
          raw(")");
        }
        break;
      }
      case K::Update:
        if (n->flags & kPrefix) {
          token(n->text());
          expr(n->arg(), kPrefixLevel, 0);
        } else {
          expr(n->arg(), kPostfixLevel, flags & kForbidCall);
          token(n->text());
        }
        break;
      case K::Binary: {
        int l = binaryLevel(n->text());
        bool right = n->text() == "**";
        int inner = flags & kForbidIn;
        Node* left = n->left();
        bool wrapLeft = (right && (left->kind == K::Unary || left->kind == K::Await)) ||
                        (n->text() == "??" && left->kind == K::Binary &&
                         (left->text() == "||" || left->text() == "&&"));
        if (wrapLeft) {
          token("(");
          expr(left, kLowest, 0);
          raw(")");
        } else {
          expr(left, right ? l + 1 : l, inner);
        }
        token(n->text());
        Node* r = n->right();
        if (n->text() == "??" && r->kind == K::Binary && (r->text() == "||" || r->text() == "&&")) {
          token("(");
          expr(r, kLowest, 0);
          raw(")");
        } else {
          expr(r, right ? l : l + 1, inner);
        }
        break;
      }
      case K::Assign:
        expr(n->left(), kPostfixLevel, 0);
        token(n->text());
        expr(n->right(), kAssign, flags & kForbidIn);
        break;
      case K::Cond:
        expr(n->test(), kNullish, flags & kForbidIn);
        raw("?");
        expr(n->consequent(), kAssign, 0);
        raw(":");
        expr(n->alternate(), kAssign, flags & kForbidIn);
        break;
      case K::Seq:
        for (Node* e = n->exprs(); e; e = e->next) {
          if (e != n->exprs()) raw(",");
          expr(e, kAssign, flags & kForbidIn);
        }
        break;
      case K::Spread:
        raw("...");
        expr(n->arg(), kAssign, 0);
        break;
      case K::Yield:
        token("yield");
        if (n->flags & kGenerator) raw("*");
        if (n->arg()) expr(n->arg(), kAssign, flags & kForbidIn);
        break;
      case K::ImportCall:
        token("import");
        arguments(n->importArgs());
        break;
      case K::ParenChain:
        token("(");
        expr(n->expr(), kLowest, 0);
        raw(")");
        break;
      default:
        break;
    }
  }

  std::string out_;
  bool pendingSemicolon_ = false;
  size_t stmtStart_ = kNowhere;
  size_t arrowBodyStart_ = kNowhere;
  size_t exportDefaultStart_ = kNowhere;
  size_t forHeadStart_ = kNowhere;
  size_t regexEnd_ = kNowhere;
};

}  // namespace

bool isPlainIdentifier(std::string_view s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(isNameByte(u) && u < 0x80 && u != '\\')) return false;
  }
  return true;
}

std::string shortestNumber(std::string_view literal) {
  std::string t;
  t.reserve(literal.size());
  for (char c : literal) {
    if (c != '_') t.push_back(c);
  }
  if (t.empty() || t.back() == 'n') return std::string(literal);
  double v = 0;
  auto digitsIn = [&](int base, size_t from) {
    double x = 0;
    for (size_t i = from; i < t.size(); ++i) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
      int d = c >= 'a' ? c - 'a' + 10 : c - '0';
      if (d < 0 || d >= base) return -1.0;
      x = x * base + d;
    }
    return x;
  };
  char radix = t.size() > 2 && t[0] == '0' ? static_cast<char>(t[1] | 0x20) : 0;
  if (radix == 'x' || radix == 'o' || radix == 'b') {
    // "0e9" is a decimal zero, not a radix.
    v = digitsIn(radix == 'x' ? 16 : radix == 'o' ? 8 : 2, 2);
  } else if (t.size() > 1 && t[0] == '0' &&
             t.find_first_not_of("0123456789") == std::string::npos) {
    // Legacy octal (or decimal when an 8 or 9 appears).
    v = t.find_first_of("89") == std::string::npos ? digitsIn(8, 1)
                                                   : std::strtod(t.c_str(), nullptr);
  } else {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return std::string(literal);
  }
  // Integers past 2^53 may have been rounded while reading them digit by digit.
  if (v < 0 || std::isnan(v) ||
      (v >= 9007199254740992.0 && t.size() > 1 && std::isalpha(static_cast<unsigned char>(t[1])))) {
    return std::string(literal);
  }
  if (std::isinf(v)) return std::string(literal);
  std::string best = shortestDouble(v);
  return best.size() <= literal.size() ? best : std::string(literal);
}

std::string print(Node* program, size_t sizeHint, bool* open) {
  Printer p(sizeHint);
  return p.run(program, open);
}

}  // namespace zoze::minify::js
