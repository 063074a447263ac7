#pragma once
// The catalogue files as the parser reads them: logical lines of tokens, and the
// syntax tree of a file's groups. Only the catalogue's own stages use this.

#include "checks/cataloguemodel.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace qira::checks::syntax {

struct Tok {
    enum Kind { Ident, Int, Num, Str, Punct, End } kind = End;
    QString text;  // Ident, Str, Punct
    double num = 0; // Int, Num
    int line = 0;
};

struct Line {
    std::vector<Tok> toks;
    int line = 0;
};

class SyntaxError {
public:
    int line;
    QString text;
};


[[noreturn]] inline void fail(int line, const QString &text) { throw SyntaxError{line, text}; }

// A file's text as logical lines: a line goes on when a bracket is still open
// or when it ends with ',' or '+', so long lists may be broken over lines.
std::vector<Line> splitLines(QString text);

struct IntExpr {
    enum Kind { Num, Var, Add, Sub, Mul, Neg } kind = Num;
    long long num = 0;
    QString var;
    std::shared_ptr<IntExpr> a, b;
    int line = 0;
};
using IntP = std::shared_ptr<IntExpr>;

struct ValAst;
struct TermAst {
    enum Kind { C, C0, Cstar, P, D, Num, Var, Paren } kind = Num;
    bool negative = false;
    IntP s, r, c; // P uses r
    double num = 0;
    QString var;
    std::shared_ptr<ValAst> sub;
    int line = 0;
};
struct ValAst {
    std::vector<TermAst> terms;
};

struct TextAst;
struct TextItemAst {
    enum Kind { Lit, StrVar, N, NN, Format, Bracket, Join, SumTxt, RowNo } kind = Lit;
    QString text; // Lit, StrVar
    IntP num;     // N, NN
    Fmt fmt = Fmt::F0;
    ValAst val;
    std::vector<ValAst> vals;
    std::vector<TermAst> terms;
    std::shared_ptr<TextAst> sub;
    int line = 0;
};
struct TextAst {
    std::vector<TextItemAst> items;
};

struct Stmt;
using Block = std::vector<std::shared_ptr<Stmt>>;

struct Cond {
    IntP a;
    QString op; // ==, !=, <, <=, >, >=, in
    IntP b;
    std::vector<IntP> list;
};

using TupleItem = std::variant<IntP, QString>;

struct Stmt {
    enum Kind { ForRange, ForList, ForTuple, Let, If, Check } kind = Check;
    int line = 0;
    // loops
    QStringList vars;
    IntP from, to;
    std::vector<IntP> list;
    std::vector<std::vector<TupleItem>> tuples;
    // let
    IntP expr;
    // if
    Cond cond;
    Block body;
    // check
    ValAst lhs, rhs;
    Rel rel = Rel::Eq;
    std::vector<double> inList;
    bool dec2 = false;
    IntP strk;
    bool skipAll = false;
    std::vector<std::pair<IntP, IntP>> skipRows;
    std::optional<TextAst> name, err;
};

struct PassAst {
    std::vector<int> vs;
    Block body;
    int line = 0;
};

struct GroupAst {
    int k = 0;
    bool rows = false; // a speciality-row group
    std::vector<PassAst> passes;
    int line = 0;
};

// A whole file's groups.
std::vector<GroupAst> parseFile(const std::vector<Line> &lines);

} // namespace qira::checks::syntax
