#pragma once
// The report window "Отчеты": the printed form of the current organisation
// ("Отчет") or consolidated over its head organisation and branches ("Свод"),
// shown in a modal preview with print, export, zoom and page navigation.

#include "data/institutions.h"
#include "reports/reportdocument.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qira {

class Database;

class ReportsWindow : public QDialog {
    Q_OBJECT
public:
    // The runs read db; current gives the organisation they are for (the main
    // window's current one).
    ReportsWindow(Database &db, std::function<std::optional<Institution>()> current, QWidget *parent = nullptr);

    QLabel *durationNote = nullptr;
    QLabel *studyFormsNote = nullptr;
    QPushButton *reportButton = nullptr;
    QPushButton *summaryButton = nullptr;
    QPushButton *closeButton = nullptr; // never visible: the close box closes the window

    void showReport();          // "Отчет"
    void showSummary();   // "Свод"
    void closeWindow();

    // Shows a prepared report, named "Отчет" or "Свод" as the run that made it,
    // and returns when the user closes it; the default is the modal preview
    // (tests replace it).
    std::function<void(const reports::ReportDocument &, const QString &name)> showPreview;

private:
    void run(bool svod);
    void preview(const reports::ReportDocument &doc, const QString &name);

    Database &m_db;
    std::function<std::optional<Institution>()> m_current;
};

} // namespace qira
