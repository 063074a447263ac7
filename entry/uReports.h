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

class TfrmReports : public QDialog {
    Q_OBJECT
public:
    // current gives the organisation the runs are for (the main window's current one).
    TfrmReports(std::function<std::optional<Institution>()> current, QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *btnShowRep = nullptr;
    QPushButton *btnShowRepSvod = nullptr;
    QPushButton *btnClose = nullptr; // never visible: the close box closes the window

    void BitBtn1Click();          // "Отчет"
    void btnShowRepSvodClick();   // "Свод"
    void btnCloseClick();

    // Shows a prepared report, named "Отчет" or "Свод" as the run that made it,
    // and returns when the user closes it; the default is the modal preview
    // (tests replace it).
    std::function<void(const reports::ReportDocument &, const QString &name)> showPreview;

private:
    void run(bool svod);
    void preview(const reports::ReportDocument &doc, const QString &name);

    std::function<std::optional<Institution>()> m_current;
};

} // namespace qira
