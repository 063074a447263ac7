// The details window "Реквизиты" and its branch dialog, driven through their
// widgets: which fields a head organisation and a branch edit, the pick lists,
// the typing filters, the empty name, storing and reading back, a refused
// store, adding branches by the kind of database, and the main window's reload
// when the window closes.

#include "support/programfolder.h"
#include "support/modal.h"

#include "core/formglobals.h"
#include "core/messages.h"
#include "data/dm.h"
#include "entry/orgselector.h"
#include "app/startwindows.h"
#include "entry/mainwindow.h"
#include "entry/institutiondetailsdialog.h"
#include "entry/newbranchdialog.h"
#include "entry/linklabel.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDate>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>

using namespace qira;
using namespace qira::test;

namespace {

// Head organisation 1 with branches 2 and 17, head organisation 5, and a
// branch database's own row 999000.
const QList<OrgRow> kOrgs{
    {1, 1, QStringLiteral("Университет")},
    {2, 1, QStringLiteral("Филиал в Н")},
    {5, 5, QStringLiteral("Академия")},
    {17, 1, QStringLiteral("Филиал в К")},
    {999000, 0, QStringLiteral("Свой филиал")},
};

const QStringList kHeadOnly{"OKOGU", "OKFS", "VID_OU", "KAT_OU", "TYPE_OU"};

// The field loses the focus, as when the clerk goes on to the next one.
void leave(QWidget *field)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Types text key by key, as the clerk does; letters outside ASCII too, which
// QTest::keyClicks cannot.
void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Chooses the entry shown as text in a pick list, as the clerk does.
void choose(QComboBox *box, const QString &text)
{
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
    emit box->activated(at);
}

} // namespace

class TestDetailsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fieldsFollowTheKind_data();
    void fieldsFollowTheKind();
    void lookupsShowNamesAndStoreCodes();
    void keyFilters_data();
    void keyFilters();
    void storedAndReadBack();
    void untouchedFieldsWriteNothing_data();
    void untouchedFieldsWriteNothing();
    void emptyNameRefused_data();
    void emptyNameRefused();
    void emptyNameRefusedOnEveryWayOut_data();
    void emptyNameRefusedOnEveryWayOut();
    void documentDateTyped_data();
    void documentDateTyped();
    void documentDateCalendar_data();
    void documentDateCalendar();
    void refusedStoreKeepsWhatWasTyped();
    void changedInAnotherWindow_data();
    void changedInAnotherWindow();
    void addBranchByDbType_data();
    void addBranchByDbType();
    void branchDialog();
    void menuOpensAndCloseReloads();
    void choosingAnotherStoresFirst();
    void refusedBranchKeepsTheName();
    void connectFailureIsAWarning();

private:
    void start(int typeDb = 1);
    InstitutionDetailsDialog *openInfo();
    void execSql(const QString &sql, const QVariantList &params = {});
    QVariant stored(const QString &column, int id);

    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<ScopedMessageRecorder> recorder;
    std::unique_ptr<DataModule> dm;
    WidgetStartWindows windows;
    QPointer<InstitutionDetailsDialog> info;
};

void TestDetailsWindow::init()
{
    folder = std::make_unique<ProgramFolder>();
    recorder = std::make_unique<ScopedMessageRecorder>();
    folder->write(QStringLiteral("QIRA1.ini"), "[General]\nWebSite=http://stat.example.org\n"
                                               "SupportEMail=help@example.org\nSupportPhone=+7 (495) 111-22-33\n");
}

void TestDetailsWindow::cleanup()
{
    if (info)
        delete info.data();
    if (windows.mainWindow())
        windows.mainWindow()->close();
    flushDeletes();
    dm.reset();
    recorder.reset();
    folder.reset();
}

void TestDetailsWindow::execSql(const QString &sql, const QVariantList &params)
{
    Database db(QStringLiteral("fixture-write"));
    db.connect(folder->dbPath());
    db.exec(sql, params);
}

QVariant TestDetailsWindow::stored(const QString &column, int id)
{
    return folder->rows(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = %2").arg(column).arg(id)).value(0).value(0);
}

void TestDetailsWindow::start(int typeDb)
{
    folder->makeDatabase(kOrgs, typeDb);
    // Small code lists; 99 is a form of ownership that is not offered.
    execSql("INSERT INTO T_TITUL_OKOGU (ID, KODNAME, NAME) VALUES (100, '100 - Ведомство первое', 'Первое'), "
            "(200, '200 - Ведомство второе', 'Второе')");
    execSql("INSERT INTO T_TITUL_OKFS (ID, KODNAME, NAME, Selected) VALUES (12, '12 - Федеральная собственность', "
            "'Федеральная', 1), (13, '13 - Собственность субъектов Российской Федерации', 'Субъекта', 1), "
            "(99, '99 - Не предлагается', 'Нет', 0)");
    execSql("INSERT INTO T_TITUL_VID (ID, NAME) VALUES (1, 'Университет'), (2, 'Академия')");
    execSql("INSERT INTO T_TITUL_KAT (ID, NAME) VALUES (1, 'Федеральный университет'), (3, 'Без категории')");
    execSql("INSERT INTO T_TITUL_TYPE (ID, NAME) VALUES (1, 'Государственная'), (3, 'Частная')");
    execSql("INSERT INTO T_REGION (TER, ER, Name, SortingAZ) VALUES ('45', '', 'г. Москва', 2), "
            "('40', '', 'г. Санкт-Петербург', 3), ('79', '', 'Республика Адыгея (Адыгея)', 1)");
    execSql("UPDATE T_INSTITUTION SET OKOGU = 100, OKFS = 12, VID_OU = 1, KAT_OU = 3, TYPE_OU = 1, TER = '45', "
            "INN = '7701234567', Data = '2019-10-01' WHERE ID = 1");
    execSql("UPDATE T_INSTITUTION SET OKFS = 99, OKOGU = 300 WHERE ID = 5");
    dm = std::make_unique<DataModule>();
    QVERIFY(dm->start(windows));
    QVERIFY(windows.mainWindow());
}

InstitutionDetailsDialog *TestDetailsWindow::openInfo()
{
    info = windows.mainWindow()->createDetailsDialog();
    info->show();
    return info;
}

void TestDetailsWindow::fieldsFollowTheKind_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("head");
    QTest::newRow("head organisation") << 1 << true;
    QTest::newRow("branch") << 17 << false;
    QTest::newRow("branch database's own row") << 999000 << false;
}

void TestDetailsWindow::fieldsFollowTheKind()
{
    QFETCH(int, id);
    QFETCH(bool, head);
    start();
    // The other kind first, so that the switch is seen.
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(head ? 17 : 1));
    openInfo();
    QVERIFY(info->selectInstitution(id));
    QCOMPARE(info->selectedInstitution()->id, id);
    QCOMPARE(info->NAME->text(), stored("NAME", id).toString());

    QCOMPARE(info->NAME->isEnabled(), !head);
    QCOMPARE(info->label("NAME")->isEnabled(), !head);
    for (const QString &c : kHeadOnly) {
        QVERIFY2(info->field(c)->isEnabled() == head, qPrintable(c));
        QVERIFY2(info->label(c)->isEnabled() == head, qPrintable(c));
    }
    for (const char *c : {"NAME_FULL", "POST", "INN", "KPP", "OGRN", "OKPO", "OKOPF", "OKATO", "Leader_Fio",
                             "Leader_Tel", "Responsible_Position", "Responsible_Fio", "Responsible_Tel", "Website",
                             "Email", "Data"})
        QVERIFY2(info->field(QString::fromLatin1(c))->isEnabled(), c);
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::lookupsShowNamesAndStoreCodes()
{
    start();
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 1);
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 1);
    QCOMPARE(info->OKOGU->currentText(), QStringLiteral("100 - Ведомство первое"));
    QCOMPARE(info->OKFS->currentText(), QStringLiteral("12 - Федеральная собственность"));
    QCOMPARE(info->VID_OU->currentText(), QStringLiteral("Университет"));
    QCOMPARE(info->KAT_OU->currentText(), QStringLiteral("Без категории"));
    QCOMPARE(info->TYPE_OU->currentText(), QStringLiteral("Государственная"));
    QCOMPARE(info->Data->date(), QDate(2019, 10, 1));
    // Only the selected forms of ownership are offered.
    QCOMPARE(info->OKFS->count(), 2);
    QVERIFY(!info->OKFS->isEditable());

    // A choice is stored as its code at once.
    choose(info->OKFS, QStringLiteral("13 - Собственность субъектов Российской Федерации"));
    choose(info->KAT_OU, QStringLiteral("Федеральный университет"));
    QCOMPARE(stored("OKFS", 1).toInt(), 13);
    QCOMPARE(stored("KAT_OU", 1).toInt(), 1);

    // Codes the lists do not offer stay, and say so, rather than vanish.
    QVERIFY(info->selectInstitution(5));
    QCOMPARE(info->OKFS->currentText(), QStringLiteral("99 (нет в справочнике)"));
    QCOMPARE(info->OKOGU->currentText(), QStringLiteral("300 (нет в справочнике)"));
    QCOMPARE(info->VID_OU->currentIndex(), -1); // nothing stored, nothing shown
    type(info->field("INN"), "123");
    leave(info->field("INN"));
    QCOMPARE(stored("INN", 5).toString(), QStringLiteral("123"));
    QCOMPARE(stored("OKFS", 5).toInt(), 99);
    QCOMPARE(stored("OKOGU", 5).toInt(), 300);
    QVERIFY(stored("VID_OU", 5).isNull());
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::keyFilters_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ИНН: digits and blanks") << "INN" << "77a0 1-(2)" << "770 12";
    QTest::newRow("КПП") << "KPP" << "7701x01001" << "770101001";
    QTest::newRow("ОГРН") << "OGRN" << "1 02Б7" << "1 027";
    QTest::newRow("ОКПО: no brackets") << "OKPO" << "(0123)" << "0123";
    QTest::newRow("ОКОПФ") << "OKOPF" << "75 10.3" << "75 103";
    QTest::newRow("ОКТМО") << "OKATO" << "45+38" << "4538";
    QTest::newRow("leader's telephone") << "Leader_Tel" << "+7 (495) 123-45-67 доб.5" << "7 (495) 123-45-67 5";
    QTest::newRow("responsible's telephone") << "Responsible_Tel" << "8(800)1a2" << "8(800)12";
    QTest::newRow("no filter on a name") << "Leader_Fio" << "Иванов (ст.) 2-й" << "Иванов (ст.) 2-й";
    QTest::newRow("no filter on the e-mail") << "Email" << "a-1@b.ru" << "a-1@b.ru";
}

void TestDetailsWindow::keyFilters()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    auto *edit = qobject_cast<QLineEdit *>(info->field(field));
    QVERIFY(edit);
    edit->clear();
    type(edit, typed);
    QCOMPARE(edit->text(), shown);
    // Backspace and the moving keys still work.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), shown.chopped(1));
    QTest::keyClick(edit, Qt::Key_Home);
    QCOMPARE(edit->cursorPosition(), 0);
}

void TestDetailsWindow::storedAndReadBack()
{
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 17);

    // The two memos stay one paragraph: Enter is dropped.
    type(info->NAME_FULL, "Филиал");
    QTest::keyClick(info->NAME_FULL, Qt::Key_Return);
    type(info->NAME_FULL, " университета");
    leave(info->NAME_FULL);
    type(info->POST, "г. К,");
    QTest::keyClick(info->POST, Qt::Key_Enter);
    type(info->POST, " ул. Мира, 1");
    leave(info->POST);
    auto *fio = qobject_cast<QLineEdit *>(info->field("Responsible_Fio"));
    type(fio, "Петрова А.А.");
    leave(fio);
    info->Data->setDate(QDate(2019, 10, 3));
    leave(info->Data);
    info->NAME->setText(QStringLiteral("Филиал в г. К"));
    leave(info->NAME);

    const QList<QVariantList> row =
        folder->rows("SELECT NAME_FULL, POST, Responsible_Fio, Data, NAME, PARENT_ID FROM T_INSTITUTION WHERE ID = 17");
    QCOMPARE(row[0][0].toString(), QStringLiteral("Филиал университета"));
    QCOMPARE(row[0][1].toString(), QStringLiteral("г. К, ул. Мира, 1"));
    QCOMPARE(row[0][2].toString(), QStringLiteral("Петрова А.А."));
    QCOMPARE(row[0][3].toString(), QStringLiteral("2019-10-03"));
    QCOMPARE(row[0][4].toString(), QStringLiteral("Филиал в г. К"));
    QCOMPARE(row[0][5].toInt(), 1);
    // The selector shows the new name.
    QCOMPARE(info->institutionSelector->currentText(), QStringLiteral("Филиал в г. К"));

    // The full name holds at most 500 characters, a paste included.
    info->NAME_FULL->setPlainText(QString(600, u'ж'));
    QCOMPARE(info->NAME_FULL->toPlainText().size(), 500);

    // A field typed and not yet left is stored when the window closes; the main
    // window's selector then shows the new name too.
    auto *tel = qobject_cast<QLineEdit *>(info->field("Leader_Tel"));
    type(tel, "(4012) 55-66-77");
    info->closeAction->trigger();
    flushDeletes();
    QVERIFY(!info);
    QCOMPARE(stored("Leader_Tel", 17).toString(), QStringLiteral("(4012) 55-66-77"));
    QCOMPARE(windows.mainWindow()->institutionSelector->currentText(), QStringLiteral("Филиал в г. К"));

    // Opened again, the window reads it all back.
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 17);
    QCOMPARE(info->NAME_FULL->toPlainText(), QString(500, u'ж'));
    QCOMPARE(info->fieldValue("Leader_Tel").toString(), QStringLiteral("(4012) 55-66-77"));
    QCOMPARE(info->Data->date(), QDate(2019, 10, 3));
    QVERIFY(recorder->messages.isEmpty());
}

// Stored values the fields cannot show exactly (a name longer than its field
// takes, a full name and an address with CR LF, codes longer than their fields):
// opened, every field entered and left, another organisation chosen and back,
// and closed without typing, the window writes nothing at all. What the clerk
// then changes is written, and nothing else.
void TestDetailsWindow::untouchedFieldsWriteNothing_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("head organisation") << 1;
    QTest::newRow("branch") << 17;
}

void TestDetailsWindow::untouchedFieldsWriteNothing()
{
    QFETCH(int, id);
    start();
    const QVariantList values{QString(300, u'Н'), QStringLiteral("Полное\r\nнаименование\r\n"),
                              QStringLiteral("г. К,\r\nул. Мира, 1 ") + QString(280, u'д'), QStringLiteral("123456789012"),
                              QStringLiteral("770123456789012"), QStringLiteral("Петров\tП.П.")};
    const QString columns = QStringLiteral("NAME, NAME_FULL, POST, OKPO, INN, Leader_Fio");
    execSql("UPDATE T_INSTITUTION SET NAME = ?, NAME_FULL = ?, POST = ?, OKPO = ?, INN = ?, Leader_Fio = ? WHERE ID = ?",
            values + QVariantList{id});
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(id));
    windows.mainWindow()->reloadVisiblePage();
    auto fileBytes = [&] {
        QFile f(folder->dbPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = fileBytes();
    QVERIFY(!before.isEmpty());

    openInfo();
    QCOMPARE(info->selectedInstitution()->id, id);
    for (const DetailColumn &c : detailColumns()) {
        QWidget *w = info->field(c.name);
        if (w->isEnabled()) {
            w->setFocus();
            leave(w);
        }
    }
    QVERIFY(info->selectInstitution(5));
    QVERIFY(info->selectInstitution(id));
    info->closeAction->trigger();
    flushDeletes();
    QVERIFY(!info);
    QVERIFY(recorder->messages.isEmpty());
    QVERIFY2(fileBytes() == before, "the database was written");
    QCOMPARE(folder->rows(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = ?").arg(columns), {id}).value(0),
             values);

    // A change writes that field alone.
    openInfo();
    auto *kpp = qobject_cast<QLineEdit *>(info->field("KPP"));
    type(kpp, "770101001");
    leave(kpp);
    info->closeAction->trigger();
    flushDeletes();
    QCOMPARE(stored("KPP", id).toString(), QStringLiteral("770101001"));
    QCOMPARE(folder->rows(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = ?").arg(columns), {id}).value(0),
             values);
}

void TestDetailsWindow::emptyNameRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("cleared") << "";
    QTest::newRow("blanks only") << "   ";
}

void TestDetailsWindow::emptyNameRefused()
{
    QFETCH(QString, typed);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    info->NAME->setText(typed);
    leave(info->NAME);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Error);
    QCOMPARE(recorder->messages[0].text,
             QStringLiteral("Наименование образовательной организации не введено.\r\n"
                            "Введите наименование образовательной организации."));
    // The name comes back and stays stored.
    QCOMPARE(info->NAME->text(), QStringLiteral("Филиал в К"));
    QCOMPARE(stored("NAME", 17).toString(), QStringLiteral("Филиал в К"));
    // Leaving another field afterwards stores nothing wrong and says nothing more.
    leave(info->field("INN"));
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(stored("NAME", 17).toString(), QStringLiteral("Филиал в К"));
}

void TestDetailsWindow::emptyNameRefusedOnEveryWayOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("Выйти") << "Выйти";
    QTest::newRow("close box") << "close box";
    QTest::newRow("Добавить филиал") << "Добавить филиал";
}

void TestDetailsWindow::emptyNameRefusedOnEveryWayOut()
{
    QFETCH(QString, way);
    start(1);
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 17);
    // Another field typed, then the name cleared; the focus never leaves the name.
    auto *inn = qobject_cast<QLineEdit *>(info->field("INN"));
    type(inn, "7701");
    info->NAME->setFocus();
    info->NAME->selectAll();
    QTest::keyClick(info->NAME, Qt::Key_Delete);
    QCOMPARE(info->NAME->text(), QString());

    auto leaveBy = [&] {
        if (way == QStringLiteral("Выйти")) {
            info->closeAction->trigger();
        } else if (way == QLatin1String("close box")) {
            info->close();
        } else {
            info->addBranchAction->trigger();
        }
        flushDeletes();
    };
    bool branchDialog = false;
    auto closeBranchDialog = [&] {
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<NewBranchDialog *>(QApplication::activeModalWidget())) {
                branchDialog = true;
                dialog->closeButton->click();
            }
        });
    };
    closeBranchDialog();
    leaveBy();
    // Refused first: the message, the stored name back, nothing stored, the
    // window still open and no branch dialog.
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].text, InstitutionDetailsDialog::nameEmptyText());
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Error);
    QCOMPARE(stored("NAME", 17).toString(), QStringLiteral("Филиал в К"));
    QVERIFY(stored("INN", 17).isNull());
    QVERIFY(info && info->isVisible());
    QVERIFY(!branchDialog);
    QCOMPARE(info->NAME->text(), QStringLiteral("Филиал в К"));
    QCOMPARE(inn->text(), QStringLiteral("7701"));

    // The same way out again goes through and stores what was typed.
    closeBranchDialog();
    leaveBy();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(stored("INN", 17).toString(), QStringLiteral("7701"));
    QCOMPARE(stored("NAME", 17).toString(), QStringLiteral("Филиал в К"));
    QCOMPARE(branchDialog, way == QStringLiteral("Добавить филиал"));
    QCOMPARE(bool(info), way == QStringLiteral("Добавить филиал"));
    QCOMPARE(windows.mainWindow()->institutionSelector->currentText(), QStringLiteral("Филиал в К"));
}

void TestDetailsWindow::documentDateTyped_data()
{
    QTest::addColumn<int>("id"); // 1 has 01.10.2019 stored, 17 no date
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // as the database keeps it; empty: NULL
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");
    QTest::newRow("typed into an empty field") << 17 << "01.10.2019" << "2019-10-01" << "01.10.2019" << false;
    QTest::newRow("without leading zeros") << 17 << "3.9.2019" << "2019-09-03" << "03.09.2019" << false;
    QTest::newRow("another date over a set one") << 1 << "15.11.2019" << "2019-11-15" << "15.11.2019" << false;
    QTest::newRow("a set date cleared") << 1 << "" << "" << "" << false;
    QTest::newRow("no such day") << 1 << "31.02.2019" << "2019-10-01" << "31.02.2019" << true;
    QTest::newRow("digits only") << 17 << "01102019" << "" << "01102019" << true;
    QTest::newRow("two-digit year") << 17 << "01.10.19" << "" << "01.10.19" << true;
    QTest::newRow("no date at all") << 1 << "вчера" << "2019-10-01" << "вчера" << true;
}

void TestDetailsWindow::documentDateTyped()
{
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(id));
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, id);
    QWidget *date = info->field("Data");
    auto *edit = qobject_cast<QLineEdit *>(date);
    if (!edit)
        edit = date->findChild<QLineEdit *>();
    QVERIFY(edit);
    QCOMPARE(edit->text().trimmed(), id == 1 ? QStringLiteral("01.10.2019") : QString());

    // As the clerk does it: everything selected and deleted, the date typed, Tab.
    date->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    type(edit, typed);
    leave(date);
    QCOMPARE(this->stored("Data", id).toString(), stored);
    QCOMPARE(edit->text(), shown);
    if (!refused) {
        QVERIFY(recorder->messages.isEmpty());
        return;
    }
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Error);
    QCOMPARE(recorder->messages[0].text, InstitutionDetailsDialog::dateWrongText(typed));
    QVERIFY2(recorder->messages[0].text.contains(typed), qPrintable(recorder->messages[0].text));
    // Nor does closing store it or lose it: the window stays with what was typed.
    info->close();
    flushDeletes();
    QVERIFY(info && info->isVisible());
    QCOMPARE(edit->text(), shown);
    QCOMPARE(recorder->messages.size(), 2);
    // Put right, it is stored and the window closes.
    edit->selectAll();
    type(edit, "02.10.2019");
    info->close();
    flushDeletes();
    QVERIFY(!info);
    QCOMPARE(this->stored("Data", id).toString(), QStringLiteral("2019-10-02"));
}

void TestDetailsWindow::documentDateCalendar_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QDate>("opensAt");
    QTest::newRow("on the stored date") << 1 << QDate(2019, 10, 1);
    QTest::newRow("no date: today") << 17 << QDate::currentDate();
}

void TestDetailsWindow::documentDateCalendar()
{
    QFETCH(int, id);
    QFETCH(QDate, opensAt);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(id));
    openInfo();
    QVERIFY(QTest::qWaitForWindowExposed(info));
    QWidget *date = info->field("Data");
    date->setFocus();
    QTest::keyClick(date, Qt::Key_F4);
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto *calendar = QApplication::activePopupWidget()->findChild<QCalendarWidget *>();
    QVERIFY(calendar);
    QCOMPARE(calendar->selectedDate(), opensAt);
    QCOMPARE(calendar->yearShown(), opensAt.year());
    QCOMPARE(calendar->monthShown(), opensAt.month());
    // The next day, taken with Enter, is shown and stored at once.
    QWidget *days = calendar->findChild<QAbstractItemView *>();
    QVERIFY(days);
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    const QDate next = opensAt.addDays(1);
    QCOMPARE(info->Data->date(), next);
    QCOMPARE(info->Data->text(), next.toString(QStringLiteral("dd.MM.yyyy")));
    QCOMPARE(stored("Data", id).toString(), next.toString(Qt::ISODate));
    // Opened again on that date, Escape closes it and changes nothing.
    QTest::keyClick(date, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(info->Data->calendar()->selectedDate(), next);
    QTest::keyClick(days, Qt::Key_Right);
    QTest::keyClick(days, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(info->Data->date(), next);
    QCOMPARE(stored("Data", id).toString(), next.toString(Qt::ISODate));
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::refusedStoreKeepsWhatWasTyped()
{
    start();
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 1);
    openInfo();
    execSql("CREATE TRIGGER refuse BEFORE UPDATE ON T_INSTITUTION BEGIN SELECT RAISE(ABORT, 'запись запрещена'); END");
    auto *okpo = qobject_cast<QLineEdit *>(info->field("OKPO"));
    type(okpo, "02068");
    leave(okpo);
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QVERIFY2(recorder->messages[0].text.startsWith(QStringLiteral("Реквизиты не сохранены - ")) &&
                 recorder->messages[0].text.contains(QStringLiteral("запись запрещена")),
             qPrintable(recorder->messages[0].text));
    QCOMPARE(okpo->text(), QStringLiteral("02068"));

    // Neither another organisation nor closing loses it: the window stays open.
    QVERIFY(!info->selectInstitution(5));
    QCOMPARE(info->selectedInstitution()->id, 1);
    info->close();
    flushDeletes();
    QVERIFY(info && info->isVisible());
    QCOMPARE(okpo->text(), QStringLiteral("02068"));
    QCOMPARE(recorder->messages.size(), 3);

    // Once the database takes it again, closing stores it. (Dropped through the
    // program's own connection: a new one would find a trigger the program does
    // not make in the file, and refuse while this one holds it.)
    dm->connection().exec(QStringLiteral("DROP TRIGGER refuse"));
    info->close();
    flushDeletes();
    QVERIFY(!info);
    QCOMPARE(stored("OKPO", 1).toString(), QStringLiteral("02068"));
}

// Another window stores details of the organisation shown while the clerk
// types into a field. A change to that very field keeps the other window's
// value and says so; a change to another field lets the clerk's value be
// stored. Either way every field then shows what the file holds.
void TestDetailsWindow::changedInAnotherWindow_data()
{
    QTest::addColumn<QString>("otherColumn");
    QTest::addColumn<bool>("clerkStored");
    QTest::newRow("another field") << QStringLiteral("POST") << true;
    QTest::newRow("the field typed into") << QStringLiteral("Responsible_Fio") << false;
}

void TestDetailsWindow::changedInAnotherWindow()
{
    QFETCH(QString, otherColumn);
    QFETCH(bool, clerkStored);
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    auto *fio = qobject_cast<QLineEdit *>(info->field("Responsible_Fio"));
    auto *post = qobject_cast<QPlainTextEdit *>(info->field("POST"));
    QVERIFY(fio && post);
    type(fio, "Петрова А.А.");
    execSql(QStringLiteral("UPDATE T_INSTITUTION SET %1 = ? WHERE ID = 17").arg(otherColumn),
            {QStringLiteral("Другое окно")});
    leave(fio);

    QCOMPARE(stored("Responsible_Fio", 17).toString(),
             clerkStored ? QStringLiteral("Петрова А.А.") : QStringLiteral("Другое окно"));
    QCOMPARE(fio->text(), stored("Responsible_Fio", 17).toString());
    QCOMPARE(post->toPlainText(), stored("POST", 17).toString());
    if (clerkStored) {
        QCOMPARE(post->toPlainText(), QStringLiteral("Другое окно"));
        QVERIFY(recorder->messages.isEmpty());
    } else {
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
        QCOMPARE(recorder->messages[0].text, QStringLiteral("Эта запись изменена в другом окне программы, "
                                                            "введенное значение не записано.\n"
                                                            "На странице показаны текущие данные."));
    }
    // What the fields show now is up to date: the next value typed is stored.
    recorder->messages.clear();
    fio->clear();
    type(fio, "Сидоров");
    leave(fio);
    QCOMPARE(stored("Responsible_Fio", 17).toString(), QStringLiteral("Сидоров"));
    QVERIFY(recorder->messages.isEmpty());

    // A field the clerk emptied (stored as NULL) is still the clerk's to fill
    // after another window changed some other field.
    fio->clear();
    leave(fio);
    QVERIFY(stored("Responsible_Fio", 17).isNull());
    execSql(QStringLiteral("UPDATE T_INSTITUTION SET POST = 'Ещё одно окно' WHERE ID = 17"));
    type(fio, "Орлова");
    leave(fio);
    QCOMPARE(stored("Responsible_Fio", 17).toString(), QStringLiteral("Орлова"));
    QCOMPARE(post->toPlainText(), QStringLiteral("Ещё одно окно"));
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::addBranchByDbType_data()
{
    QTest::addColumn<int>("typeDb");
    QTest::newRow("0: refused with the contacts") << 0;
    QTest::newRow("1: the branch dialog") << 1;
    QTest::newRow("2: not offered") << 2;
    QTest::newRow("3: not offered") << 3;
}

void TestDetailsWindow::addBranchByDbType()
{
    QFETCH(int, typeDb);
    start(typeDb);
    QCOMPARE(DbType, typeDb);
    openInfo();
    QCOMPARE(info->addBranchAction->isVisible(), typeDb < 2);
    QWidget *button = info->toolBar->widgetForAction(info->addBranchAction);
    QTRY_COMPARE(button->isVisible(), typeDb < 2);
    if (typeDb >= 2)
        return;

    QString dialogTitle;
    if (typeDb == 1)
        onModal([&](QWidget *w) {
            dialogTitle = w->windowTitle();
            QVERIFY(qobject_cast<NewBranchDialog *>(w));
            static_cast<NewBranchDialog *>(w)->closeButton->click(); // "Отмена"
        });
    info->addBranchAction->trigger();
    flushDeletes();
    if (typeDb == 0) {
        QCOMPARE(recorder->messages.size(), 1);
        QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
        QCOMPARE(recorder->messages[0].text, QStringLiteral("Запрещено добавление (удаление) филиала(ов).\r\n"
                                                            "Телефон службы поддержки: +7 (495) 111-22-33\r\n"
                                                            "Электронная почта службы поддержки: help@example.org"));
        // Without the settings the refusal still comes, and names what is missing.
        folder->write(QStringLiteral("QIRA1.ini"), "[General]\nSupportPhone=8 800\n");
        info->addBranchAction->trigger();
        QCOMPARE(recorder->messages.size(), 2);
        QVERIFY2(recorder->messages[1].text.endsWith(
                     QStringLiteral("Телефон службы поддержки: 8 800\r\nЭлектронная почта службы поддержки: не задан "
                                    "(параметр SupportEMail в файле настроек QIRA1.ini)")),
                 qPrintable(recorder->messages[1].text));
    } else {
        QCOMPARE(dialogTitle, QStringLiteral("Введите наименование филиала"));
        QVERIFY(recorder->messages.isEmpty());
    }
    QCOMPARE(folder->rows("SELECT COUNT(*) FROM T_INSTITUTION")[0][0].toInt(), kOrgs.size());
}

void TestDetailsWindow::branchDialog()
{
    start(1);
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 17);

    // Blanks only: refused, the dialog stays; then a name with leading blanks,
    // and Enter dropped on the way.
    QStringList shown;
    onModal([&](QWidget *w) {
        auto *dialog = qobject_cast<NewBranchDialog *>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->promptLabel->text(), QStringLiteral("Введите наименование филиала"));
        type(dialog->nameEdit, "   ");
        dialog->saveButton->click();
        shown << recorder->lastText();
        QVERIFY(dialog->isVisible());
        type(dialog->nameEdit, "Филиал");
        QTest::keyClick(dialog->nameEdit, Qt::Key_Return);
        type(dialog->nameEdit, " в Т");
        dialog->saveButton->click();
    });
    info->addBranchAction->trigger();
    flushDeletes();
    QCOMPARE(shown, QStringList{QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала.")});
    QCOMPARE(recorder->messages.size(), 1);

    // The highest ID plus 1, under the head organisation of the branch selected.
    const QList<QVariantList> added = folder->rows("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION WHERE ID > 999000");
    QCOMPARE(added.size(), 1);
    QCOMPARE(added[0][0].toInt(), 999001);
    QCOMPARE(added[0][1].toInt(), 1);
    QCOMPARE(added[0][2].toString(), QStringLiteral("   Филиал в Т"));
    // It is selected, as a branch, and listed under its head organisation.
    QCOMPARE(info->selectedInstitution()->id, 999001);
    QVERIFY(info->NAME->isEnabled());
    QCOMPARE(info->NAME->text(), QStringLiteral("   Филиал в Т"));
    QVERIFY(!info->institutionSelector->treeModel()
                 ->match(info->institutionSelector->treeModel()->index(0, 0), Qt::DisplayRole,
                         QStringLiteral("   Филиал в Т"), 1, Qt::MatchExactly | Qt::MatchRecursive)
                 .isEmpty());

    // "Отмена" adds nothing.
    onModal([&](QWidget *w) {
        auto *dialog = qobject_cast<NewBranchDialog *>(w);
        type(dialog->nameEdit, "Лишний");
        dialog->closeButton->click();
    });
    info->addBranchAction->trigger();
    flushDeletes();
    QCOMPARE(folder->rows("SELECT COUNT(*) FROM T_INSTITUTION")[0][0].toInt(), kOrgs.size() + 1);
}

void TestDetailsWindow::menuOpensAndCloseReloads()
{
    start();
    QVERIFY(windows.mainWindow()->institutionSelector->setCurrentId(17));
    QAction *entry = windows.mainWindow()->menuAction(QStringLiteral("Реквизиты"));
    QVERIFY(entry->isEnabled());
    QSignalSpy reloaded(windows.mainWindow(), &MainWindow::sectionReloaded);

    QString caption;
    int shownId = 0;
    bool maximised = false;
    onModal([&](QWidget *w) {
        auto *window = qobject_cast<InstitutionDetailsDialog *>(w);
        QVERIFY(window);
        caption = window->windowTitle();
        maximised = window->windowState() & Qt::WindowMaximized;
        shownId = window->selectedInstitution() ? window->selectedInstitution()->id : 0;
        // While it is open the main window's organisation list is not reloaded.
        QCOMPARE(reloaded.count(), 0);
        // Another organisation chosen here does not change the main window's.
        window->selectInstitution(5);
        window->closeAction->trigger();
    });
    entry->trigger();
    flushDeletes();
    QCOMPARE(caption, QStringLiteral("Реквизиты"));
    QVERIFY(maximised);
    // It opened on the main window's organisation, which "Temp.txt" now holds.
    QCOMPARE(shownId, 17);
    QCOMPARE(folder->read(QStringLiteral("Temp.txt")), QByteArray("17"));
    // Closing reconnected the main window and reloaded its section, for the
    // organisation current there.
    QCOMPARE(reloaded.count(), 1);
    QVERIFY(dm->connection().isConnected());
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 17);
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::choosingAnotherStoresFirst()
{
    start();
    openInfo();
    QCOMPARE(info->selectedInstitution()->id, 1);
    auto *kpp = qobject_cast<QLineEdit *>(info->field("KPP"));
    type(kpp, "770101001");
    // "Выбрать ОО" opens the drop-down; what was typed is stored before it opens.
    QTest::mouseClick(info->selectorLabel, Qt::LeftButton);
    QTRY_VERIFY(info->institutionSelector->view()->isVisible());
    QCOMPARE(stored("KPP", 1).toString(), QStringLiteral("770101001"));
    // Choosing a branch in it shows the branch, with the branch's fields enabled.
    const QModelIndex node = info->institutionSelector->treeModel()
                                 ->match(info->institutionSelector->treeModel()->index(0, 0), Qt::DisplayRole,
                                         QStringLiteral("Филиал в К"), 1, Qt::MatchExactly | Qt::MatchRecursive)
                                 .value(0);
    QVERIFY(node.isValid());
    info->institutionSelector->view()->setCurrentIndex(node);
    QTest::keyClick(info->institutionSelector->view(), Qt::Key_Return);
    QTRY_VERIFY(!info->institutionSelector->view()->isVisible());
    QCOMPARE(info->selectedInstitution()->id, 17);
    QCOMPARE(info->NAME->text(), QStringLiteral("Филиал в К"));
    QVERIFY(info->NAME->isEnabled() && !info->OKOGU->isEnabled());
    QCOMPARE(kpp->text(), QString());
    QVERIFY(recorder->messages.isEmpty());
}

void TestDetailsWindow::refusedBranchKeepsTheName()
{
    start(1);
    openInfo();
    execSql("CREATE TRIGGER refuse BEFORE INSERT ON T_INSTITUTION BEGIN SELECT RAISE(ABORT, 'добавление запрещено'); END");
    bool stayed = false;
    QString kept;
    onModal([&](QWidget *w) {
        auto *dialog = qobject_cast<NewBranchDialog *>(w);
        QVERIFY(dialog);
        type(dialog->nameEdit, "Филиал в Т");
        dialog->saveButton->click();
        stayed = dialog->isVisible();
        kept = dialog->nameEdit->toPlainText();
        dialog->closeButton->click();
    });
    info->addBranchAction->trigger();
    flushDeletes();
    QVERIFY(stayed);
    QCOMPARE(kept, QStringLiteral("Филиал в Т"));
    QCOMPARE(recorder->messages.size(), 1);
    QVERIFY2(recorder->messages[0].text.startsWith(QStringLiteral("Филиал не добавлен - ")) &&
                 recorder->messages[0].text.contains(QStringLiteral("добавление запрещено")),
             qPrintable(recorder->messages[0].text));
    dm->connection().exec(QStringLiteral("DROP TRIGGER refuse")); // before a connection of the test's own reads
    QCOMPARE(folder->rows("SELECT COUNT(*) FROM T_INSTITUTION")[0][0].toInt(), kOrgs.size());
    QCOMPARE(info->selectedInstitution()->id, 1);
}

void TestDetailsWindow::connectFailureIsAWarning()
{
    start();
    // The database file is gone when the window reconnects.
    const QString moved = folder->file(QStringLiteral("elsewhere.mdb"));
    QVERIFY(QFile::rename(folder->dbPath(), moved));
    openInfo();
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(recorder->messages[0].icon, MsgIcon::Warning);
    QVERIFY2(recorder->messages[0].text.startsWith(QStringLiteral("Ошибка подключения к БД - ")),
             qPrintable(recorder->messages[0].text));
    // The window stays open, with nothing to edit, and closes without a word.
    QVERIFY(info->isVisible());
    QVERIFY(!info->selectedInstitution());
    QVERIFY(!info->field("INN")->isEnabled());
    QVERIFY(QFile::rename(moved, folder->dbPath()));
    info->close();
    flushDeletes();
    QVERIFY(!info);
    QCOMPARE(recorder->messages.size(), 1);
    // The main window is connected again.
    QVERIFY(dm->connection().isConnected());
    QCOMPARE(windows.mainWindow()->currentInstitution()->id, 1);
}

QTEST_MAIN(TestDetailsWindow)
#include "tst_detailswindow.moc"
