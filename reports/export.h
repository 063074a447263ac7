#pragma once
// The formats a prepared report is exported to from its preview.
#include <QString>

namespace qira::reports {
class ReportDocument;

enum class ExportFormat { Pdf, Text, Odt };

// Writes doc to path in format. False with the reason for the user in *error.
bool exportReport(const ReportDocument &doc, const QString &path, ExportFormat format, QString *error);

} // namespace qira::reports
