#pragma once
// Report templates of our own: HTML files beside the program, read at run time.
//
// A template is HTML with a few additions, all of them HTML comments or double
// braces, so a template still opens in a browser:
//   {{Name}}              a report variable, by name (letter case ignored)
//   {{DS.Field}}          a field of the current row of the enclosing band of dataset DS
//   <!--page-->           starts a template page; <!--page landscape--> for a wide one.
//                         Text before the first page mark (styles) is common to all pages.
//   <!--band DS--> ... <!--end band-->      repeated once per row of dataset DS
//   <!--group Field--> ... <!--end group--> inside a band: printed before a row whose
//                                           Field differs from the previous row's
// A template page starts a new printed page and may run over several of them.
// A name the template uses and the report does not hand it, a mark out of place
// or a missing file is a broken template: the report is refused with a message,
// never printed empty.

#include "reports/dataset.h"

#include <QHash>
#include <QList>
#include <QPageLayout>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>

namespace qira::reports {

// A template that cannot be used; text() is the message for the user.
class TemplateError : public std::runtime_error {
public:
    explicit TemplateError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Report variables by name; names compare without regard to letter case.
class ReportVariables {
public:
    void set(const QString &name, const QVariant &value) { m_values.insert(name.toLower(), value); }
    bool contains(const QString &name) const { return m_values.contains(name.toLower()); }
    QVariant value(const QString &name) const { return m_values.value(name.toLower()); }
    void clear() { m_values.clear(); }
    int size() const { return int(m_values.size()); }

private:
    QHash<QString, QVariant> m_values;
};

// One template page filled in: the HTML of a document that may run over several
// printed pages.
struct RenderedPage {
    QString html;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int templatePage = 0;
};

// The text a value prints as: Null and empty as nothing, numbers in general form
// with ',' as decimal separator, everything else as its text.
QString valueText(const QVariant &value);

class ReportTemplate {
public:
    ReportTemplate();
    ~ReportTemplate();
    ReportTemplate(ReportTemplate &&) noexcept;
    ReportTemplate &operator=(ReportTemplate &&) noexcept;

    // The file of a template: baseName + ".html" in the program's folder.
    static QString filePath(const QString &baseName);
    // Reads and checks the template; throws TemplateError when it is missing or broken.
    static ReportTemplate load(const QString &baseName);
    // The same from text; sourceName names it in messages.
    static ReportTemplate fromText(const QString &text, const QString &sourceName);

    QString sourceName() const;
    int pageCount() const;

    // Fills every page but those in hiddenPages (indices from 0; an index past the
    // last page hides nothing). Throws TemplateError for a name the template uses
    // that neither the variables nor the datasets hold.
    QList<RenderedPage> render(const ReportVariables &vars, const QList<ReportDataset> &datasets,
                               const QSet<int> &hiddenPages = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qira::reports
