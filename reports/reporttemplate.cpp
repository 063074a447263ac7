/*
 * Parses HTML report templates into a tree of nodes per page and fills that tree with variables
 * and dataset rows. Loading reads and decodes the template, then fromText() splits it at {{name}}
 * fields and page, band, group and end marks, checking the nesting as it goes. render() walks the
 * stored tree without changing it, so one parsed template can be filled repeatedly. During the
 * walk a stack of band rows tells a dotted name which row to read. Errors in the markup surface
 * while parsing, unknown names only while rendering; both are thrown as TemplateError with a
 * message for the user.
 */
#include "reports/reporttemplate.h"

#include "core/programdir.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QRegularExpression>
#include <cmath>

namespace qira::reports {

namespace {

// One element of a parsed page. Only Band and Group nodes have children; Text and Field nodes are
// leaves.
struct Node {
    enum Kind { Text, Field, Band, Group } kind = Text;
    QString text;   // Text: the HTML; Field: the name as written; Band: dataset; Group: field
    // Line of the mark in the template, for error messages; Text nodes keep 0 because rendering
    // them cannot fail.
    int line = 0;
    QList<Node> children;
};

struct Page {
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QList<Node> nodes;
};

QString brokenText(const QString &source, int line, const QString &what)
{
    return QStringLiteral("Шаблон отчета \"%1\" поврежден (строка %2): %3.\r\nОтчет не сформирован.")
        .arg(source)
        .arg(line)
        .arg(what);
}

// Turns a plain value into HTML that can be inserted in the template. Escaping comes first,
// otherwise the tags added afterwards would be escaped too and printed as text.
QString htmlText(const QString &s)
{
    QString out = s.toHtmlEscaped();
    // Replaced before the lone \n, which would otherwise leave a stray \r in front of each break.
    out.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // HTML folds a run of blanks into one and drops a leading or trailing one; a
    // value prints exactly as stored (a rule's text "гр.5  >=  гр.6" keeps both blanks).
    if (out.contains(QLatin1String("  ")) || out.startsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char(' ')) ||
        out.contains(QLatin1Char('\t')))
        out = QStringLiteral("<span style=\"white-space: pre-wrap\">") + out + QStringLiteral("</span>");
    return out;
}

// One band row in force while its children are rendered.
struct Scope {
    // Points into the dataset list given to render(), so a scope must not outlive that call.
    const ReportDataset *dataset = nullptr;
    int row = -1;
};

} // namespace

// Formats a value as it is printed, with a decimal comma and no exponent. Null and invalid values
// give an empty string.
QString valueText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (!std::isfinite(v))
            return QString::number(v);
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 comes out as 0.3, not
        // 0.30000000000000004.
        QString s = QString::number(v, 'g', 15);
        if (s.contains(QLatin1Char('e'))) {
            // Very large or small numbers are written out in full and their padding zeros cut:
            // 0.00001 is first "1e-05", then "0.000010000000000", and ends as "0,00001". The zeros
            // are cut only when there is a decimal point, so that those of a whole number stay.
            s = QString::number(v, 'f', 15);
            if (s.contains(QLatin1Char('.'))) {
                while (s.endsWith(QLatin1Char('0')))
                    s.chop(1);
                if (s.endsWith(QLatin1Char('.')))
                    s.chop(1);
            }
        }
        s.replace(QLatin1Char('.'), QLatin1Char(','));
        return s;
    }
    case QMetaType::Bool:
        // QVariant's own text for a bool would be "true" or "false".
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return value.toString();
    }
}

struct ReportTemplate::Impl {
    QString source;
    QList<Page> pages;

    // Appends the filled nodes to out, calling itself for the contents of bands and groups. Each
    // band row is pushed on scopes before its children are rendered and popped after, so scopes
    // returns to its former depth.
    void renderNodes(const QList<Node> &nodes, const ReportVariables &vars, const QList<ReportDataset> &datasets,
                     QList<Scope> &scopes, QString &out) const
    {
        for (const Node &n : nodes) {
            switch (n.kind) {
            case Node::Text:
                out += n.text;
                break;
            case Node::Field:
                out += htmlText(valueText(lookup(n, vars, scopes)));
                break;
            case Node::Band: {
                const ReportDataset *ds = nullptr;
                // Names match regardless of case; the loop does not stop at a match, so the last
                // of several datasets with the same name is used.
                for (const ReportDataset &candidate : datasets)
                    if (candidate.name.compare(n.text, Qt::CaseInsensitive) == 0)
                        ds = &candidate;
                if (!ds)
                    throw TemplateError(brokenText(source, n.line, QStringLiteral("нет набора данных \"%1\"").arg(n.text)));
                // Every row is printed, with no filtering by an enclosing band: a band of 2 rows
                // inside a band of 3 prints its contents 6 times. An empty dataset prints nothing,
                // and names inside its band are then not checked.
                for (int r = 0; r < ds->rows.size(); ++r) {
                    scopes.append({ds, r});
                    renderNodes(n.children, vars, datasets, scopes, out);
                    scopes.removeLast();
                }
                break;
            }
            case Node::Group: {
                // The parser admits a group only directly inside a band, so scopes is not empty
                // here. The reference must not be used after the recursive call below, since a
                // nested band appends to scopes and may move its elements.
                Scope &scope = scopes.last();
                const int col = scope.dataset->fieldIndex(n.text);
                if (col < 0)
                    throw TemplateError(brokenText(source, n.line,
                                                   QStringLiteral("в наборе данных \"%1\" нет поля \"%2\"")
                                                       .arg(scope.dataset->name, n.text)));
                // A group is printed on the first row and wherever its field differs from the row
                // before, so equal values must be adjacent: A, A, B, A prints it for rows 0, 2 and
                // 3. Only this one field is compared; a change in another group's field does not
                // restart it.
                const bool starts = scope.row == 0 ||
                                    scope.dataset->rows.at(scope.row).value(col) !=
                                        scope.dataset->rows.at(scope.row - 1).value(col);
                if (starts)
                    renderNodes(n.children, vars, datasets, scopes, out);
                break;
            }
            }
        }
    }

    // Finds the value of a field: a dotted name is read from a band row in force, a plain name
    // from the variables. A missing name throws, whereas a present but null value prints as
    // nothing.
    QVariant lookup(const Node &n, const ReportVariables &vars, const QList<Scope> &scopes) const
    {
        const int dot = n.text.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            const QString dsName = n.text.left(dot);
            const QString field = n.text.mid(dot + 1);
            // Searched from the innermost band outwards, so if bands of the same dataset are
            // nested the inner row wins.
            for (int i = scopes.size() - 1; i >= 0; --i) {
                const Scope &s = scopes.at(i);
                if (s.dataset->name.compare(dsName, Qt::CaseInsensitive) != 0)
                    continue;
                const int col = s.dataset->fieldIndex(field);
                if (col < 0)
                    throw TemplateError(brokenText(
                        source, n.line,
                        QStringLiteral("в наборе данных \"%1\" нет поля \"%2\"").arg(s.dataset->name, field)));
                return s.dataset->rows.at(s.row).value(col);
            }
            throw TemplateError(brokenText(source, n.line,
                                           QStringLiteral("поле \"%1\" стоит вне своего набора данных").arg(n.text)));
        }
        if (!vars.contains(n.text))
            throw TemplateError(brokenText(source, n.line, QStringLiteral("нет переменной \"%1\"").arg(n.text)));
        return vars.value(n.text);
    }
};

ReportTemplate::ReportTemplate() : d(std::make_unique<Impl>()) {}
// The destructor and the moves are defaulted here because they need the complete Impl. A
// moved-from template has no Impl and may only be destroyed or assigned to.
ReportTemplate::~ReportTemplate() = default;
ReportTemplate::ReportTemplate(ReportTemplate &&) noexcept = default;
ReportTemplate &ReportTemplate::operator=(ReportTemplate &&) noexcept = default;

QString ReportTemplate::filePath(const QString &baseName)
{
    return programFile(baseName + QStringLiteral(".html"));
}

ReportTemplate ReportTemplate::load(const QString &baseName)
{
    const QString path = filePath(baseName);
    QFile f(path);
    // A directory of that name and a file that cannot be opened are reported the same way as a
    // missing file.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        throw TemplateError(QStringLiteral("Не найден шаблон отчета \"%1\".\r\nОтчет не сформирован.")
                                .arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The result must be a QString: decode() returns a lazy object that does the work on
    // conversion, and hasError() is meaningful only after that.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw TemplateError(brokenText(QFileInfo(path).fileName(), 1, QStringLiteral("текст не в кодировке UTF-8")));
    return fromText(text, QFileInfo(path).fileName());
}

// Builds the node tree in one pass over the tokens, copying the text between them as it stands.
// The first error throws, so a partly parsed template is never returned.
ReportTemplate ReportTemplate::fromText(const QString &text, const QString &sourceName)
{
    ReportTemplate t;
    t.d->source = sourceName;

    // Group 1 is a field name, group 2 the kind of mark, group 3 its argument. Other HTML comments
    // do not match and stay in the text.
    static const QRegularExpression token(
        QStringLiteral(R"(\{\{\s*([^{}]*?)\s*\}\}|<!--\s*(page|band|group|end)\b\s*([^>]*?)\s*-->)"));
    // Latin letters, digits and underscores with at most one dot: "Sales.Total" passes, "a.b.c"
    // does not.
    static const QRegularExpression name(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)?$)"));

    QString prologue;
    bool inPage = false;
    // Both lists hold pointers into the tree being built. They stay valid because nodes are
    // appended only to the innermost open container, so a list holding an open node does not grow
    // until that node is closed.
    QList<QList<Node> *> stack; // open containers: the page, then bands and groups
    QList<Node *> open;         // the band and group nodes on the stack
    // Tokens come in order: each line number is counted on from the previous one,
    // so a template of many thousand names is read in one pass.
    qsizetype countedTo = 0;
    int countedLines = 1;
    auto lineAt = [&](qsizetype pos) {
        if (pos < countedTo) { // an error pointing back: count afresh
            countedTo = 0;
            countedLines = 1;
        }
        countedLines += int(QStringView(text).mid(countedTo, pos - countedTo).count(QLatin1Char('\n')));
        countedTo = pos;
        return countedLines;
    };
    auto broken = [&](qsizetype pos, const QString &what) {
        return TemplateError(brokenText(sourceName, lineAt(pos), what));
    };
    auto addText = [&](const QString &s) {
        if (s.isEmpty())
            return;
        // Text before the first page mark is collected apart and later put at the start of each
        // page.
        if (!inPage) {
            prologue += s;
            return;
        }
        stack.last()->append(Node{Node::Text, s, 0, {}});
    };

    qsizetype pos = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        addText(text.mid(pos, m.capturedStart() - pos));
        pos = m.capturedEnd();
        const int line = lineAt(m.capturedStart());
        // The second test catches empty braces, whose captured name has no length; they then fail
        // the name check instead of being taken for a mark.
        if (m.capturedLength(1) > 0 || m.captured(0).startsWith(QLatin1String("{{"))) {
            const QString n = m.captured(1);
            if (!name.match(n).hasMatch())
                throw broken(m.capturedStart(), QStringLiteral("неверное имя \"%1\"").arg(n));
            if (!inPage)
                throw broken(m.capturedStart(), QStringLiteral("имя \"%1\" стоит до первой страницы").arg(n));
            stack.last()->append(Node{Node::Field, n, line, {}});
            continue;
        }
        const QString mark = m.captured(2);
        const QString arg = m.captured(3);
        if (mark == QLatin1String("page")) {
            // Also protects the pointers: adding a page may move the earlier ones, so no block may
            // be open.
            if (!open.isEmpty())
                throw broken(m.capturedStart(), QStringLiteral("новая страница внутри незакрытого блока"));
            Page p;
            if (arg == QLatin1String("landscape"))
                p.orientation = QPageLayout::Landscape;
            else if (!arg.isEmpty() && arg != QLatin1String("portrait"))
                throw broken(m.capturedStart(), QStringLiteral("неизвестная ориентация \"%1\"").arg(arg));
            // The prologue is not cleared, so shared styles, for instance, reach every page, each
            // of which is rendered to its own HTML.
            if (!prologue.isEmpty())
                p.nodes.append(Node{Node::Text, prologue, 0, {}});
            t.d->pages.append(p);
            inPage = true;
            stack = {&t.d->pages.last().nodes};
        } else if (mark == QLatin1String("band") || mark == QLatin1String("group")) {
            if (!inPage)
                throw broken(m.capturedStart(), QStringLiteral("блок до первой страницы"));
            if (!name.match(arg).hasMatch() || arg.contains(QLatin1Char('.')))
                throw broken(m.capturedStart(), QStringLiteral("неверное имя блока \"%1\"").arg(arg));
            const bool band = mark == QLatin1String("band");
            if (!band && (open.isEmpty() || open.last()->kind != Node::Band))
                throw broken(m.capturedStart(), QStringLiteral("группа \"%1\" вне блока данных").arg(arg));
            stack.last()->append(Node{band ? Node::Band : Node::Group, arg, line, {}});
            // Taken after the append, from the node's final place in the list, so that its
            // children are added to the tree and not to a copy.
            open.append(&stack.last()->last());
            stack.append(&open.last()->children);
        } else { // end
            if (open.isEmpty())
                throw broken(m.capturedStart(), QStringLiteral("лишняя отметка конца блока"));
            const QString expect = open.last()->kind == Node::Band ? QStringLiteral("band") : QStringLiteral("group");
            // The argument of an end mark is optional, but when given it must name the kind of
            // block being closed.
            if (!arg.isEmpty() && arg != expect)
                throw broken(m.capturedStart(), QStringLiteral("отметка \"end %1\" закрывает блок \"%2\"").arg(arg, expect));
            open.removeLast();
            stack.removeLast();
        }
    }
    addText(text.mid(pos));
    if (!open.isEmpty())
        throw TemplateError(brokenText(sourceName, open.last()->line,
                                       QStringLiteral("блок \"%1\" не закрыт").arg(open.last()->text)));
    if (t.d->pages.isEmpty()) {
        // A template without page marks is one portrait page.
        if (prologue.trimmed().isEmpty())
            throw TemplateError(brokenText(sourceName, 1, QStringLiteral("шаблон пуст")));
        // The added mark guarantees a page in the second pass, so this recursion goes only one
        // level deep.
        return fromText(QStringLiteral("<!--page-->") + text, sourceName);
    }
    return t;
}

QString ReportTemplate::sourceName() const { return d->source; }
int ReportTemplate::pageCount() const { return int(d->pages.size()); }

// Fills the pages in template order. An exception from any page leaves the caller with no result
// at all.
QList<RenderedPage> ReportTemplate::render(const ReportVariables &vars, const QList<ReportDataset> &datasets,
                                           const QSet<int> &hiddenPages) const
{
    QList<RenderedPage> out;
    for (int i = 0; i < d->pages.size(); ++i) {
        if (hiddenPages.contains(i))
            continue;
        RenderedPage page;
        page.orientation = d->pages.at(i).orientation;
        // Keeps the index within the template: with page 0 of three hidden, the two results carry
        // 1 and 2.
        page.templatePage = i;
        QList<Scope> scopes;
        d->renderNodes(d->pages.at(i).nodes, vars, datasets, scopes, page.html);
        out.append(page);
    }
    return out;
}

} // namespace qira::reports
