// A recursive-descent parser for ECMAScript 2023 scripts and modules, lenient where leniency
// cannot change the meaning of a program that a JavaScript engine accepts (early errors are not
// checked). Which child of each node kind sits where: the accessors of Node in js_ast.h.

#include <string>

#include "minifier/js_ast.h"
#include "minifier/js_lexer.h"

namespace zoze::minify::js {

namespace {

// Deeper nesting than this is left to the token-level minifier rather than risking the stack.
constexpr int kMaxDepth = 1000;
constexpr int kMaxChain = 1500;

struct List {
  Node* head = nullptr;
  Node* tail = nullptr;
  void add(Node* n) {
    if (!n) return;
    if (tail) {
      tail->next = n;
    } else {
      head = n;
    }
    tail = n;
    while (tail->next) tail = tail->next;
  }
};

// An arrow function not in parentheses takes no operators or calls after its body.
bool bareArrow(const Node* n) {
  return n->kind == K::Func && (n->flags & kArrow) && !(n->flags & kParenthesized);
}

int binaryPrecedence(std::string_view op) {
  if (op == "??") return 1;
  if (op == "||") return 2;
  if (op == "&&") return 3;
  if (op == "|") return 4;
  if (op == "^") return 5;
  if (op == "&") return 6;
  if (op == "==" || op == "!=" || op == "===" || op == "!==") return 7;
  if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "instanceof" || op == "in") {
    return 8;
  }
  if (op == "<<" || op == ">>" || op == ">>>") return 9;
  if (op == "+" || op == "-") return 10;
  if (op == "*" || op == "/" || op == "%") return 11;
  if (op == "**") return 12;
  return 0;
}

bool isAssignOp(std::string_view op) {
  return op == "=" || op == "+=" || op == "-=" || op == "*=" || op == "/=" || op == "%=" ||
         op == "**=" || op == "<<=" || op == ">>=" || op == ">>>=" || op == "&=" || op == "|=" ||
         op == "^=" || op == "&&=" || op == "||=" ||
         op == "?\?=";  // "?\?" keeps "??=" from reading as a trigraph
}

class Parser {
 public:
  Parser(std::string_view src, Arena& arena, const Start& start)
      : src_(src), lex_(src), arena_(arena), start_(start), module_(start.module) {}

  Result<Node*> run() {
    Node* program = arena_.make(K::Program);
    size_t start = 0;
    if (start_.prologue && src_.substr(0, 2) == "#!") {
      start = src_.find_first_of("\n\r");
      if (start == std::string_view::npos) start = src_.size();
      program->setText(src_.substr(0, start));
      if (start > Node::kMaxText) return Error("line too long at line 1");
      lex_.rewind(start);
    }
    next();
    program->stmts() = statements(Top::Yes);
    if (module_) program->op |= kModule;
    if (start_.strict) program->op |= kStrict;
    if (!failed_ && tok_.type != T::End) fail("unexpected token");
    if (failed_) return Error(error_);
    return program;
  }

  Result<Outline> outlineAll(const std::function<void(size_t)>& passed) {
    return outlineRun(passed);
  }

  bool declaresModule() const { return declaresModule_; }

 private:
  enum class Top { No, Yes };

  // --- tokens ---------------------------------------------------------------------------

  void next() {
    prevEnd_ = lex_.position();
    tok_ = lex_.next();
    if (tok_.type == T::Error) fail(lex_.error());
    if (tok_.text.size() > Node::kMaxText) fail("token too long");
  }

  void fail(std::string what) {
    if (failed_) return;
    failed_ = true;
    if (what.find(" at line ") == std::string::npos) {
      what += " at line " + std::to_string(lex_.lineOf(tok_.pos));
    }
    error_ = std::move(what);
    tok_.type = T::End;
    lex_.rewind(src_.size());
  }

  bool is(std::string_view p) const {
    return tok_.text.size() == p.size() && tok_.text[0] == p[0] &&
           (tok_.type == T::Punct || (tok_.type == T::Name && !tok_.escaped)) && tok_.text == p;
  }
  bool isName() const { return tok_.type == T::Name; }
  bool eat(std::string_view p) {
    if (!is(p)) return false;
    next();
    return true;
  }
  void expect(std::string_view p) {
    if (!eat(p)) fail("expected \"" + std::string(p) + "\"");
  }
  // Automatic semicolon insertion: a ";" or a place where one may be left out.
  void semicolon() {
    if (eat(";")) return;
    if (is("}") || tok_.type == T::End || tok_.newlineBefore) return;
    fail("expected \";\"");
  }

  // The token after the current one, without moving.
  Token peek() {
    size_t save = lex_.position();
    Token t = lex_.next();
    lex_.rewind(save);
    return t;
  }

  Node* make(K kind) { return arena_.make(kind); }
  Node* make(K kind, std::string_view text) {
    Node* n = arena_.make(kind);
    n->setText(text);
    return n;
  }

  struct Depth {
    Parser& p;
    explicit Depth(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) p.fail("nested too deeply");
    }
    ~Depth() { --p.depth_; }
  };

  Node* identifier() {
    if (!isName()) {
      fail("expected a name");
      return make(K::Ident, "_");
    }
    Node* n = make(K::Ident, tok_.text);
    next();
    return n;
  }

  // --- statements -------------------------------------------------------------------------

  Result<Outline> outlineRun(const std::function<void(size_t)>& passed) {
    Outline o;
    if (src_.substr(0, 2) == "#!") {
      size_t start = src_.find_first_of("\n\r");
      lex_.rewind(start == std::string_view::npos ? src_.size() : start);
    }
    next();
    bool prologue = true;
    while (!failed_ && tok_.type != T::End) {
      size_t from = tok_.pos;
      const char* at = tok_.text.data();
      bool str = tok_.type == T::Str;
      Node* s = moduleItem();
      if (failed_) break;
      if (prologue && str && s->kind == K::Expr && s->expr() && s->expr()->kind == K::Str &&
          s->expr()->text().data() == at) {
        o.strict = o.strict || s->expr()->text() == "\"use strict\"" ||
                   s->expr()->text() == "'use strict'";
      } else {
        prologue = false;
      }
      o.statements.emplace_back(from, prevEnd_);
      o.separate.push_back(separateAtTop(s));
      if (declaresGlobalName(s)) o.globalsShadowed = true;
      arena_.clearNodes();
      if (passed) passed(tok_.pos);
    }
    if (failed_) return Error(error_);
    o.module = module_;
    return o;
  }

  // A top-level declaration of undefined or Infinity (which only a module may make).
  static bool declaresGlobalName(const Node* s) {
    if (!s) return false;
    auto named = [](const Node* id) {
      return id && id->kind == K::Ident && (id->text() == "undefined" || id->text() == "Infinity");
    };
    switch (s->kind) {
      case K::Var:
        for (const Node* d = s->decls(); d; d = d->next) {
          if (binds(d->target(), named)) return true;
        }
        return false;
      case K::Func:
      case K::Class:
        return named(s->name());
      case K::Export:
        return s->exported() &&
               (s->exported()->kind == K::Var || s->exported()->kind == K::Func ||
                s->exported()->kind == K::Class) &&
               declaresGlobalName(s->exported());
      case K::Import:
        if (named(s->importDefault()) || named(s->importNamespace())) return true;
        for (const Node* sp = s->specs(); sp; sp = sp->next) {
          if (named(sp->alias() ? sp->alias() : sp->name())) return true;
        }
        return false;
      default:
        return false;
    }
  }

  template <class F>
  static bool binds(const Node* n, F f) {
    if (!n) return false;
    switch (n->kind) {
      case K::Ident:
        return f(n);
      case K::Assign:
        return binds(n->left(), f);
      case K::Array:
        for (const Node* e = n->elements(); e; e = e->next) {
          if (binds(e, f)) return true;
        }
        return false;
      case K::Object:
        for (const Node* p = n->props(); p; p = p->next) {
          if (binds(p->kind == K::Spread ? p->arg() : p->value(), f)) return true;
        }
        return false;
      case K::Spread:
        return binds(n->arg(), f);
      default:
        return false;
    }
  }

  // Statements up to "}" or the end; leading string statements are directives.
  Node* statements(Top top) {
    List list;
    bool prologue = top == Top::No || start_.prologue;
    while (!failed_ && tok_.type != T::End && !is("}")) {
      if (prologue && tok_.type == T::Str) {
        // A directive is a statement of a string literal alone, not parenthesised.
        const char* at = tok_.text.data();
        Node* s = statement();
        if (s && s->kind == K::Expr && s->expr() && s->expr()->kind == K::Str &&
            s->expr()->text().data() == at) {
          s->kind = K::Directive;
          s->setText(s->expr()->text());
          s->expr() = nullptr;
        } else {
          prologue = false;
        }
        list.add(s);
        continue;
      }
      prologue = false;
      list.add(top == Top::Yes ? moduleItem() : statement());
    }
    return list.head;
  }

  Node* moduleItem() {
    if (is("import")) {
      Token after = peek();
      if (!(after.type == T::Punct && (after.text == "(" || after.text == "."))) {
        return importDeclaration();
      }
    }
    if (is("export")) return exportDeclaration();
    return statement();
  }

  Node* block() {
    Node* n = make(K::Block);
    expect("{");
    n->stmts() = statements(Top::No);
    expect("}");
    return n;
  }

  // The body of if, else, a loop, with or a label, where a declaration may not stand: there
  // "let" followed by a line break is a name, ended by automatic semicolon insertion.
  Node* singleStatement() {
    single_ = true;
    return statement();
  }

  Node* statement() {
    Depth depth(*this);
    bool single = single_;
    single_ = false;
    if (failed_) return nullptr;
    if (tok_.type == T::Punct) {
      if (is("{")) return block();
      if (is(";")) {
        next();
        return make(K::Empty);
      }
    } else if (isName() && !tok_.escaped) {
      std::string_view w = tok_.text;
      if (w == "var" || w == "const") return varStatement();
      if (w == "let" && !(single && peek().newlineBefore) && startsLexical()) {
        return varStatement();
      }
      if (w == "function") return functionDeclaration(0);
      if (w == "async") {
        Token after = peek();
        if (after.type == T::Name && after.text == "function" && !after.newlineBefore) {
          next();
          return functionDeclaration(kAsync);
        }
      }
      if (w == "class") {
        Node* c = classTail(kDeclaration);
        return c;
      }
      if (w == "if") return ifStatement();
      if (w == "for") return forStatement();
      if (w == "while") return headAndBody(K::While);
      if (w == "do") {
        next();
        Node* n = make(K::DoWhile);
        n->body() = singleStatement();
        expect("while");
        expect("(");
        n->test() = expression(In::Yes);
        expect(")");
        // A semicolon after do-while may always be left out.
        eat(";");
        return n;
      }
      if (w == "return" || w == "throw") {
        Node* n = make(w == "return" ? K::Return : K::Throw);
        next();
        if (!is(";") && !is("}") && tok_.type != T::End && !tok_.newlineBefore) {
          n->arg() = expression(In::Yes);
        } else if (n->kind == K::Throw) {
          fail("expected an expression after throw");  // never a line break there either
        }
        semicolon();
        return n;
      }
      if (w == "break" || w == "continue") {
        Node* n = make(w == "break" ? K::Break : K::Continue);
        next();
        if (isName() && !tok_.newlineBefore) {
          n->setText(tok_.text);
          next();
        }
        semicolon();
        return n;
      }
      if (w == "switch") return switchStatement();
      if (w == "try") return tryStatement();
      if (w == "with") return headAndBody(K::With);
      if (w == "debugger") {
        next();
        semicolon();
        return make(K::Debugger);
      }
      if (w == "import") {
        Token after = peek();
        if (!(after.type == T::Punct && (after.text == "(" || after.text == "."))) {
          return importDeclaration();
        }
      }
    }
    // An expression statement or a labelled statement.
    Node* e = expression(In::Yes);
    if (e && e->kind == K::Ident && is(":")) {
      next();
      Node* n = make(K::Labeled, e->text());
      n->stmt() = singleStatement();
      return n;
    }
    Node* n = make(K::Expr);
    n->expr() = e;
    semicolon();
    return n;
  }

  // while (head) body, with (head) body.
  Node* headAndBody(K kind) {
    next();
    Node* n = make(kind);
    expect("(");
    (kind == K::With ? n->object() : n->test()) = expression(In::Yes);
    expect(")");
    n->body() = singleStatement();
    return n;
  }

  // "let" starts a declaration when a binding follows it.
  bool startsLexical() {
    Token after = peek();
    if (after.type == T::Name) return after.text != "in" && after.text != "instanceof";
    return after.type == T::Punct && (after.text == "[" || after.text == "{");
  }

  Node* varStatement() {
    Node* n = declarations(In::Yes);
    semicolon();
    return n;
  }

  enum class In { No, Yes };

  Node* declarations(In in) {
    Node* n = make(K::Var);
    n->op = is("var") ? kVar : is("let") ? kLet : kConst;
    next();
    List list;
    do {
      Node* d = make(K::Decl);
      d->target() = bindingTarget();
      if (eat("=")) d->init() = assignment(in);
      list.add(d);
    } while (!failed_ && eat(","));
    n->decls() = list.head;
    return n;
  }

  Node* bindingTarget() {
    if (is("[")) return arrayLiteral();
    if (is("{")) return objectLiteral();
    return identifier();
  }

  Node* ifStatement() {
    next();
    Node* n = make(K::If);
    expect("(");
    n->test() = expression(In::Yes);
    expect(")");
    n->consequent() = singleStatement();
    if (eat("else")) n->alternate() = singleStatement();
    return n;
  }

  Node* forStatement() {
    next();
    uint32_t flags = 0;
    if (eat("await")) flags |= kAwaitLoop;
    expect("(");
    Node* init = nullptr;
    if (is(";")) {
      // no initialiser
    } else if (is("var") || is("const") || (is("let") && startsLexical())) {
      init = declarations(In::No);
    } else {
      init = expression(In::No);
    }
    if (init && (is("of") || is("in"))) {
      Node* n = make(is("of") ? K::ForOf : K::ForIn);
      n->flags = flags;
      next();
      n->left() = init;
      n->right() = n->kind == K::ForOf ? assignment(In::Yes) : expression(In::Yes);
      expect(")");
      n->body() = singleStatement();
      return n;
    }
    Node* n = make(K::For);
    n->forInit() = init;
    expect(";");
    if (!is(";")) n->forTest() = expression(In::Yes);
    expect(";");
    if (!is(")")) n->forUpdate() = expression(In::Yes);
    expect(")");
    n->body() = singleStatement();
    return n;
  }

  Node* switchStatement() {
    next();
    Node* n = make(K::Switch);
    expect("(");
    n->discriminant() = expression(In::Yes);
    expect(")");
    expect("{");
    List cases;
    while (!failed_ && !is("}")) {
      Node* c = make(K::Case);
      if (eat("default")) {
        // no test
      } else {
        expect("case");
        c->test() = expression(In::Yes);
      }
      expect(":");
      List body;
      while (!failed_ && !is("case") && !is("default") && !is("}") && tok_.type != T::End) {
        body.add(statement());
      }
      c->consequent() = body.head;
      cases.add(c);
    }
    expect("}");
    n->cases() = cases.head;
    return n;
  }

  Node* tryStatement() {
    next();
    Node* n = make(K::Try);
    n->block() = block();
    if (eat("catch")) {
      if (eat("(")) {
        n->catchParam() = bindingTarget();
        expect(")");
      }
      n->catchBody() = block();
    }
    if (eat("finally")) n->finallyBody() = block();
    if (!n->catchBody() && !n->finallyBody()) fail("expected \"catch\" or \"finally\"");
    return n;
  }

  Node* functionDeclaration(uint32_t flags) {
    Node* f = function(flags | kDeclaration);
    return f;
  }

  // "function" [*] [name] (params) { body }, at the keyword.
  Node* function(uint32_t flags) {
    expect("function");
    if (eat("*")) flags |= kGenerator;
    Node* f = make(K::Func);
    f->flags = flags;
    if (isName() && !is("(")) f->name() = identifier();
    functionRest(f);
    return f;
  }

  // Parameters and body of a function or method.
  void functionRest(Node* f) {
    Context saved = ctx_;
    ctx_.async = f->flags & kAsync;
    ctx_.generator = f->flags & kGenerator;
    ctx_.inFunction = true;
    expect("(");
    f->params() = argumentList(")");
    Node* body = make(K::Block);
    expect("{");
    body->stmts() = statements(Top::No);
    expect("}");
    f->fnBody() = body;
    ctx_ = saved;
  }

  // Comma-separated assignments and spreads up to `close` (consumed); also parameter lists.
  Node* argumentList(std::string_view close) {
    List list;
    while (!failed_ && !is(close)) {
      if (is("...")) {
        next();
        Node* s = make(K::Spread);
        s->arg() = assignment(In::Yes);
        list.add(s);
      } else {
        list.add(assignment(In::Yes));
      }
      if (!is(close)) expect(",");
    }
    expect(close);
    return list.head;
  }

  Node* classTail(uint32_t flags) {
    expect("class");
    Node* c = make(K::Class);
    c->flags = flags;
    if (isName() && !is("extends") && !is("{")) c->name() = identifier();
    if (eat("extends")) c->superClass() = lhs();
    expect("{");
    Context saved = ctx_;
    List members;
    while (!failed_ && !is("}")) {
      if (eat(";")) continue;
      members.add(classMember());
    }
    ctx_ = saved;
    expect("}");
    c->members() = members.head;
    return c;
  }

  // True when the current word is a modifier (static, get, set, async, accessor) rather than the
  // name of the member itself.
  bool modifierFollows() {
    Token after = peek();
    if (after.type == T::Punct) {
      return after.text == "[" || after.text == "*" || after.text == "{" || after.text == "#";
    }
    return after.type == T::Name || after.type == T::Str || after.type == T::Num ||
           after.type == T::Private;
  }

  Node* classMember() {
    uint32_t flags = 0;
    if (is("static") && modifierFollows()) {
      next();
      flags |= kStatic;
      if (is("{")) {
        Node* sb = make(K::StaticBlock);
        Context saved = ctx_;
        ctx_ = Context{};
        ctx_.inFunction = true;
        sb->stmts() = block()->stmts();
        ctx_ = saved;
        return sb;
      }
    }
    if (is("accessor") && modifierFollows() && !peek().newlineBefore) {
      next();
      flags |= kAccessor;
    }
    return property(flags, ObjectKind::Class);
  }

  // --- expressions ------------------------------------------------------------------------

  Node* expression(In in) {
    Node* e = assignment(in);
    if (!is(",")) return e;
    Node* seq = make(K::Seq);
    List list;
    list.add(e);
    while (!failed_ && eat(",")) list.add(assignment(in));
    seq->exprs() = list.head;
    return seq;
  }

  bool startsExpression() const {
    if (tok_.type == T::End || tok_.type == T::Error) return false;
    if (tok_.type != T::Punct) return true;
    std::string_view p = tok_.text;
    return !(p == ")" || p == "]" || p == "}" || p == "," || p == ";" || p == ":" || p == "=>" ||
             (p != "++" && p != "--" && p != "!" && p != "~" && p != "+" && p != "-" && p != "(" &&
              p != "[" && p != "{" && p != "/" && p != "/=" && p != "..."));
  }

  Node* assignment(In in) {
    Depth depth(*this);
    if (failed_) return make(K::Hole);
    if (is("yield") && ctx_.generator) {
      next();
      Node* y = make(K::Yield);
      if (!tok_.newlineBefore) {
        if (eat("*")) {
          y->flags |= kGenerator;
          y->arg() = assignment(in);
        } else if (startsExpression() && !is("in")) {
          y->arg() = assignment(in);
        }
      }
      return y;
    }
    Node* left = conditional(in);
    if (bareArrow(left)) return left;
    if (tok_.type == T::Punct && isAssignOp(tok_.text)) {
      Node* n = make(K::Assign, tok_.text);
      next();
      n->left() = left;
      n->right() = assignment(in);
      return n;
    }
    return left;
  }

  Node* conditional(In in) {
    Node* test = binary(in, 0);
    if (!is("?") || bareArrow(test)) return test;
    next();
    Node* n = make(K::Cond);
    n->test() = test;
    n->consequent() = assignment(In::Yes);
    expect(":");
    n->alternate() = assignment(in);
    return n;
  }

  // Operators of precedence above `min`, by precedence climbing.
  Node* binary(In in, int min) {
    Node* left = unary();
    int chain = 0;
    for (;;) {
      if (bareArrow(left)) return left;
      bool word = tok_.type == T::Name && !tok_.escaped &&
                  (tok_.text == "instanceof" || (tok_.text == "in" && in == In::Yes));
      if (tok_.type != T::Punct && !word) return left;
      int prec = binaryPrecedence(tok_.text);
      if (prec == 0 || prec <= min) return left;
      if (++chain > kMaxChain) {
        fail("expression too long");
        return left;
      }
      Node* n = make(K::Binary, tok_.text);
      next();
      n->left() = left;
      // ** groups to the right.
      n->right() = prec == 12 ? binaryRight(in, prec - 1) : binaryRight(in, prec);
      left = n;
    }
  }

  Node* binaryRight(In in, int min) {
    Depth depth(*this);
    return binary(in, min);
  }

  Node* unary() {
    Depth depth(*this);
    if (failed_) return make(K::Hole);
    if (tok_.type == T::Punct) {
      std::string_view p = tok_.text;
      if (p == "!" || p == "~" || p == "+" || p == "-") {
        Node* n = make(K::Unary, p);
        next();
        n->arg() = unary();
        return n;
      }
      if (p == "++" || p == "--") {
        Node* n = make(K::Update, p);
        n->flags = kPrefix;
        next();
        n->arg() = unary();
        return n;
      }
    } else if (tok_.type == T::Name && !tok_.escaped) {
      std::string_view w = tok_.text;
      if (w == "typeof" || w == "void" || w == "delete") {
        Node* n = make(K::Unary, w);
        next();
        n->arg() = unary();
        return n;
      }
      if (w == "await" && awaitIsKeyword()) {
        Node* n = make(K::Await);
        next();
        n->arg() = unary();
        return n;
      }
    }
    Node* e = lhs();
    if ((is("++") || is("--")) && !tok_.newlineBefore && !bareArrow(e)) {
      Node* n = make(K::Update, tok_.text);
      next();
      n->arg() = e;
      return n;
    }
    return e;
  }

  bool awaitIsKeyword() {
    if (ctx_.async) return true;
    if (ctx_.inFunction) return false;
    // Top-level await in a module: "await" followed by an operand on the same line.
    if (!module_) return false;
    Token after = peek();
    if (after.type == T::Name && (after.text == "in" || after.text == "instanceof")) return false;
    // Before "(" or "[" a line break changes nothing: a name there would be called or indexed.
    if (after.type == T::Punct && (after.text == "(" || after.text == "[")) return true;
    return !after.newlineBefore && after.type != T::End &&
           (after.type != T::Punct || after.text == "(" || after.text == "[" || after.text == "!" ||
            after.text == "-");
  }

  // Member accesses, calls and tagged templates on a primary expression.
  Node* lhs() {
    Node* e = is("new") ? newExpression() : primary();
    return postfix(e, Calls::Yes);
  }

  enum class Calls { No, Yes };

  Node* postfix(Node* e, Calls calls) {
    int chain = 0;
    for (;;) {
      if (failed_ || bareArrow(e)) return e;
      if (++chain > kMaxChain) {
        fail("expression too long");
        return e;
      }
      if (is(".")) {
        next();
        if (tok_.type == T::Private) {
          Node* m = make(K::Member, tok_.text);
          next();
          m->object() = e;
          e = m;
          continue;
        }
        if (!isName()) {
          fail("expected a property name");
          return e;
        }
        Node* m = make(K::Member, tok_.text);
        next();
        m->object() = e;
        e = m;
      } else if (is("?.")) {
        if (calls == Calls::No) return e;
        next();
        if (is("(")) {
          next();
          Node* c = make(K::Call);
          c->flags = kOptional;
          c->callee() = e;
          c->args() = argumentList(")");
          e = c;
        } else if (is("[")) {
          next();
          Node* m = make(K::Index);
          m->flags = kOptional;
          m->object() = e;
          m->property() = expression(In::Yes);
          expect("]");
          e = m;
        } else if (isName() || tok_.type == T::Private) {
          Node* m = make(K::Member, tok_.text);
          m->flags = kOptional;
          next();
          m->object() = e;
          e = m;
        } else {
          fail("unexpected token after \"?.\"");
          return e;
        }
      } else if (is("[")) {
        next();
        Node* m = make(K::Index);
        m->object() = e;
        m->property() = expression(In::Yes);
        expect("]");
        e = m;
      } else if (is("(") && calls == Calls::Yes) {
        next();
        Node* c = make(K::Call);
        c->callee() = e;
        c->args() = argumentList(")");
        e = c;
        // async (params) => body
        if (is("=>") && !tok_.newlineBefore && c->callee()->kind == K::Ident &&
            c->callee()->text() == "async" && !c->callee()->next) {
          return arrow(c->args(), kAsync);
        }
      } else if (tok_.type == T::Template) {
        Node* t = templateLiteral();
        t->tag() = e;
        e = t;
      } else {
        return e;
      }
    }
  }

  Node* newExpression() {
    Depth depth(*this);
    next();  // new
    if (is(".")) {
      next();
      if (!is("target")) fail("expected \"target\"");
      next();
      return make(K::MetaProp, "new.target");
    }
    Node* n = make(K::New);
    Node* callee = is("new") ? newExpression() : primary();
    n->callee() = postfix(callee, Calls::No);
    if (is("(")) {
      next();
      n->flags |= kArgs;
      n->args() = argumentList(")");
    }
    return n;
  }

  Node* templateLiteral() {
    Node* t = make(K::Template);
    List parts;
    for (;;) {
      if (tok_.type != T::Template) {
        fail("expected template text");
        return t;
      }
      Node* q = make(K::Quasi, tok_.text);
      parts.add(q);
      if (tok_.templateTail) {
        next();
        break;
      }
      next();
      q->subst() = expression(In::Yes);
      if (!is("}")) {
        fail("expected \"}\" in template");
        return t;
      }
      tok_ = lex_.templateRest(tok_);
      if (tok_.type == T::Error) {
        fail(lex_.error());
        return t;
      }
    }
    t->quasis() = parts.head;
    return t;
  }

  Node* arrow(Node* params, uint32_t flags) {
    Node* f = make(K::Func);
    f->flags = flags | kArrow;
    f->params() = params;
    next();  // =>
    Context saved = ctx_;
    ctx_.async = flags & kAsync;
    ctx_.generator = false;
    ctx_.inFunction = true;
    if (is("{")) {
      Node* body = make(K::Block);
      next();
      body->stmts() = statements(Top::No);
      expect("}");
      f->fnBody() = body;
    } else {
      f->flags |= kExprBody;
      f->fnBody() = assignment(In::Yes);
    }
    ctx_ = saved;
    return f;
  }

  Node* primary() {
    Depth depth(*this);
    if (failed_) return make(K::Hole);
    switch (tok_.type) {
      case T::Num: {
        Node* n = make(K::Num, tok_.text);
        next();
        return n;
      }
      case T::Str: {
        Node* n = make(K::Str, tok_.text);
        next();
        return n;
      }
      case T::Template:
        return templateLiteral();
      case T::Private: {
        // #x in obj
        Node* n = make(K::Private, tok_.text);
        next();
        return n;
      }
      case T::Punct:
        return punctuationPrimary();
      case T::Name:
        return namePrimary();
      default:
        fail("unexpected end of input");
        return make(K::Hole);
    }
  }

  Node* punctuationPrimary() {
    std::string_view p = tok_.text;
    if (p == "(") {
      next();
      // A parenthesised expression, or the parameters of an arrow function.
      Node* items = argumentList(")");
      if (is("=>") && !tok_.newlineBefore) return arrow(items, 0);
      if (!items || items->kind == K::Spread) {
        fail("unexpected \")\"");
        return make(K::Hole);
      }
      Node* e = items;
      if (e->kind == K::Func) e->flags |= kParenthesized;
      if (items->next) {
        e = make(K::Seq);
        e->exprs() = items;
      }
      // Parentheses end an optional chain: (a?.b).c differs from a?.b.c.
      for (Node* k = e; k && (k->kind == K::Member || k->kind == K::Index || k->kind == K::Call);
           k = k->kind == K::Call ? k->callee() : k->object()) {
        if (k->flags & kOptional) {
          Node* w = make(K::ParenChain);
          w->expr() = e;
          return w;
        }
      }
      return e;
    }
    if (p == "[") return arrayLiteral();
    if (p == "{") return objectLiteral();
    if (p == "/" || p == "/=") {
      tok_ = lex_.regex(tok_);
      if (tok_.type == T::Error) {
        fail(lex_.error());
        return make(K::Hole);
      }
      Node* n = make(K::Regex, tok_.text);
      next();
      return n;
    }
    fail("unexpected \"" + std::string(p) + "\"");
    return make(K::Hole);
  }

  Node* namePrimary() {
    std::string_view w = tok_.text;
    if (!tok_.escaped) {
      if (w == "function") return function(0);
      if (w == "class") return classTail(0);
      if (w == "this" || w == "null" || w == "true" || w == "false" || w == "super") {
        Node* n = make(K::Lit, w);
        next();
        return n;
      }
      if (w == "async") {
        Token after = peek();
        if (!after.newlineBefore && after.type == T::Name && after.text == "function") {
          next();
          return function(kAsync);
        }
        if (!after.newlineBefore && after.type == T::Name) {
          // async x => body
          next();
          Node* param = identifier();
          if (!is("=>")) {
            fail("expected \"=>\"");
            return param;
          }
          return arrow(param, kAsync);
        }
      }
      if (w == "import") {
        next();
        if (eat(".")) {
          if (!is("meta")) fail("expected \"meta\"");
          next();
          return make(K::MetaProp, "import.meta");
        }
        Node* n = make(K::ImportCall);
        expect("(");
        n->importArgs() = argumentList(")");
        return n;
      }
      if (w == "new") return newExpression();
      // Words that never stand for a value: the text is not JavaScript.
      static constexpr std::string_view kStatementWords[] = {
          "break",      "case",   "catch",  "const",   "continue", "debugger", "default", "do",
          "else",       "enum",   "export", "extends", "finally",  "for",      "if",      "in",
          "instanceof", "return", "switch", "throw",   "try",      "var",      "while",   "with"};
      for (std::string_view k : kStatementWords) {
        if (w == k) {
          fail("unexpected \"" + std::string(w) + "\"");
          return make(K::Ident, "_");
        }
      }
    }
    Node* id = identifier();
    if (is("=>") && !tok_.newlineBefore) return arrow(id, 0);
    return id;
  }

  Node* arrayLiteral() {
    Node* n = make(K::Array);
    expect("[");
    List list;
    while (!failed_ && !is("]")) {
      if (is(",")) {
        next();
        list.add(make(K::Hole));
        continue;
      }
      if (eat("...")) {
        Node* s = make(K::Spread);
        s->arg() = assignment(In::Yes);
        list.add(s);
      } else {
        list.add(assignment(In::Yes));
      }
      if (!is("]")) expect(",");
    }
    expect("]");
    n->elements() = list.head;
    return n;
  }

  Node* objectLiteral() {
    Node* n = make(K::Object);
    expect("{");
    List list;
    while (!failed_ && !is("}")) {
      if (eat("...")) {
        Node* s = make(K::Spread);
        s->arg() = assignment(In::Yes);
        list.add(s);
      } else {
        list.add(property(0, ObjectKind::Literal));
      }
      if (!is("}")) expect(",");
    }
    expect("}");
    n->props() = list.head;
    return n;
  }

  enum class ObjectKind { Literal, Class };

  // A property of an object literal or a member of a class body (after static and accessor).
  Node* property(uint32_t flags, ObjectKind kind) {
    Node* prop = make(K::Prop);
    uint32_t fn = 0;
    if (is("async") && modifierFollows() && !peek().newlineBefore) {
      next();
      fn |= kAsync;
    }
    if (is("*")) {
      next();
      fn |= kGenerator;
    }
    // "get" or "set" before "*" is a field, ended by a line break, before a generator method.
    if (!(fn & (kAsync | kGenerator)) && (is("get") || is("set")) && modifierFollows() &&
        !(peek().type == T::Punct && peek().text == "*")) {
      flags |= is("get") ? kGetter : kSetter;
      next();
    }
    // The key.
    Token keyTok = tok_;
    if (is("[")) {
      next();
      flags |= kComputed;
      prop->key() = assignment(In::Yes);
      expect("]");
    } else if (tok_.type == T::Name || tok_.type == T::Str || tok_.type == T::Num ||
               (tok_.type == T::Private && kind == ObjectKind::Class)) {
      prop->key() = make(tok_.type == T::Str       ? K::Str
                         : tok_.type == T::Num     ? K::Num
                         : tok_.type == T::Private ? K::Private
                                                   : K::Ident,
                         tok_.text);
      next();
    } else {
      fail("expected a property name");
      return prop;
    }
    if (is("(")) {
      Node* f = make(K::Func);
      f->flags = fn;
      functionRest(f);
      prop->value() = f;
      prop->flags = flags | kMethod;
      return prop;
    }
    if (fn || (flags & (kGetter | kSetter))) {
      fail("expected \"(\"");
      return prop;
    }
    if (kind == ObjectKind::Class) {
      // A field, with an optional initialiser.
      prop->flags = flags | kField;
      if (eat("=")) {
        Context saved = ctx_;
        ctx_ = Context{};
        ctx_.inFunction = true;
        prop->value() = assignment(In::Yes);
        ctx_ = saved;
      }
      semicolon();
      return prop;
    }
    if (eat(":")) {
      prop->flags = flags;
      prop->value() = assignment(In::Yes);
      return prop;
    }
    // Shorthand {a}, or {a = 1} in a destructuring pattern.
    if (keyTok.type != T::Name) {
      fail("expected \":\"");
      return prop;
    }
    prop->flags = flags | kShorthand;
    Node* value = make(K::Ident, keyTok.text);
    if (is("=")) {
      next();
      Node* a = make(K::Assign, "=");
      a->left() = value;
      a->right() = assignment(In::Yes);
      value = a;
    }
    prop->value() = value;
    return prop;
  }

  // --- modules ----------------------------------------------------------------------------

  Node* moduleSource() {
    if (tok_.type != T::Str) {
      fail("expected a module name");
      return nullptr;
    }
    Node* s = make(K::Str, tok_.text);
    next();
    return s;
  }

  // "with { type: 'json' }" after a module name.
  Node* importAttributes() {
    if ((is("with") || is("assert")) && !tok_.newlineBefore) {
      next();
      return objectLiteral();
    }
    return nullptr;
  }

  Node* moduleName() {
    if (tok_.type == T::Str) {
      Node* s = make(K::Str, tok_.text);
      next();
      return s;
    }
    return identifier();
  }

  Node* specifiers() {
    List list;
    expect("{");
    while (!failed_ && !is("}")) {
      Node* s = make(K::Spec);
      s->name() = moduleName();
      if (eat("as")) s->alias() = moduleName();
      list.add(s);
      if (!is("}")) expect(",");
    }
    expect("}");
    return list.head;
  }

  Node* importDeclaration() {
    module_ = true;
    declaresModule_ = true;
    next();  // import
    Node* n = make(K::Import);
    if (tok_.type != T::Str) {
      if (isName() && !is("from")) {
        n->importDefault() = identifier();
        eat(",");
      } else if (is("from") && peek().type == T::Name && peek().text == "from") {
        n->importDefault() = identifier();
      }
      if (eat("*")) {
        expect("as");
        n->importNamespace() = identifier();
      } else if (is("{")) {
        n->flags |= kBraces;
        n->specs() = specifiers();
      }
      expect("from");
    }
    Node* src = moduleSource();
    n->source() = src;
    Node* attributes = importAttributes();
    if (src) src->attributes() = attributes;
    semicolon();
    return n;
  }

  Node* exportDeclaration() {
    module_ = true;
    declaresModule_ = true;
    next();  // export
    Node* n = make(K::Export);
    if (eat("default")) {
      n->op = kExportDefault;
      if (is("function") || (is("async") && peek().type == T::Name && peek().text == "function" &&
                             !peek().newlineBefore)) {
        uint32_t flags = kDeclaration;
        if (eat("async")) flags |= kAsync;
        n->exported() = function(flags);
      } else if (is("class")) {
        n->exported() = classTail(kDeclaration);
      } else {
        n->exported() = assignment(In::Yes);
        semicolon();
      }
      return n;
    }
    if (is("*")) {
      next();
      n->op = kExportAll;
      if (eat("as")) n->exported() = moduleName();
      expect("from");
      Node* src = moduleSource();
      n->source() = src;
      Node* attributes = importAttributes();
      if (src) src->attributes() = attributes;
      semicolon();
      return n;
    }
    if (is("{")) {
      n->op = kExportNamed;
      n->flags |= kBraces;
      n->specs() = specifiers();
      if (eat("from")) {
        Node* src = moduleSource();
        n->source() = src;
        Node* attributes = importAttributes();
        if (src) src->attributes() = attributes;
      }
      semicolon();
      return n;
    }
    n->op = kExportDecl;
    // Only a declaration may follow: "export" before an expression or another statement is an
    // error, not a statement to pass through.
    bool asyncFunction =
        is("async") && peek().type == T::Name && peek().text == "function" && !peek().newlineBefore;
    if (tok_.type != T::Name || !(is("var") || is("const") || (is("let") && startsLexical()) ||
                                  is("function") || is("class") || asyncFunction)) {
      fail("declaration expected after export");
      return n;
    }
    n->exported() = statement();
    return n;
  }

  struct Context {
    bool async = false;
    bool generator = false;
    bool inFunction = false;
  };

  std::string_view src_;
  Lexer lex_;
  Arena& arena_;
  Start start_;
  Token tok_;
  size_t prevEnd_ = 0;
  Context ctx_;
  bool module_;
  bool declaresModule_ = false;  // an import or export declaration was read
  bool single_ = false;          // the statement to parse is the body of a compound statement
  bool failed_ = false;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

// An "import" or "export" makes the whole text a module, also what came before it (where "await"
// may be an operator): a text found to be one late, or one that a script cannot be but that
// names either word, is read again as one from the start.
namespace {
bool mayBeModule(std::string_view source) {
  return source.find("import") != std::string_view::npos ||
         source.find("export") != std::string_view::npos;
}
}  // namespace

Result<Node*> parse(std::string_view source, Arena& arena, const Start& start) {
  Parser first(source, arena, start);
  Result<Node*> tree = first.run();
  if (start.module) return tree;
  if (tree.ok() ? !first.declaresModule() : !mayBeModule(source)) return tree;
  arena.clearNodes();
  Start module = start;
  module.module = true;
  Parser second(source, arena, module);
  Result<Node*> again = second.run();
  if (!tree.ok() && !(again.ok() && second.declaresModule())) return tree;
  return again;
}

Result<Outline> outline(std::string_view source, const std::function<void(size_t)>& passed) {
  Arena arena;
  Parser first(source, arena, Start{});
  Result<Outline> o = first.outlineAll(passed);
  if (o.ok() ? !first.declaresModule() : !mayBeModule(source)) return o;
  Arena other;
  Start module;
  module.module = true;
  Parser second(source, other, module);
  Result<Outline> again = second.outlineAll(passed);
  if (!o.ok() && !(again.ok() && second.declaresModule())) return o;
  return again;
}

}  // namespace zoze::minify::js
