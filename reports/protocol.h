#pragma once
// The check protocol as a printed document: the rows of a protocol query handed
// to the template "RezultProverka" as the dataset "T_Control".

#include "reports/dataset.h"
#include "reports/protocolsheets.h"

#include <QVariantList>
#include <functional>

namespace qira {
class Database;
}

namespace qira::reports {

// Base name of the protocol's template.
inline QString protocolTemplateName() { return QStringLiteral("RezultProverka"); }

// Runs the protocol query by name (Q_Err_Rep: organisation, form; Q_Err_Rep_All_OU:
// form) and returns its rows as the dataset "T_Control", the column KOD_NAME1
// named KOD_NAME. Throws DbError.
ReportDataset protocolRows(Database &db, const QString &queryName, const QVariantList &params);

// Fills the protocol template with rows and lays it out into doc; layoutStep is
// called between the steps of the layout. Throws TemplateError, doc unchanged.
void buildProtocol(ProtocolDocument &doc, const ReportDataset &rows, const std::function<void()> &layoutStep = {});

} // namespace qira::reports
