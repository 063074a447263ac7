#include "exchange/datahash.h"

#include "core/numtext.h"
#include "data/database.h"
#include "data/packagequeries.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSqlRecord>

namespace qira::exchange {

namespace {

// The text of one field: integers in decimal, floating point in the general
// form, Null as nothing.
void appendField(QString &out, const QVariant &v)
{
    if (v.isNull())
        return;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        out += QString::number(v.toLongLong());
        return;
    default: {
        char buf[numtext::kGMax];
        out += QLatin1String(buf, numtext::writeG(v.toDouble(), buf));
    }
    }
}

} // namespace

QString GetHash(Database &db, int inst, int typeReport, int formId)
{
    QSqlQuery q = db.callSaved(QString::fromLatin1(typeReport == kHashOneInst ? pkgq::kHashInst
                                                                              : pkgq::kHashConsolidated),
                               {inst, formId});
    QString out;
    const int fields = q.record().count();
    while (q.next()) {
        // ID_VO and ID_SECTION are integer columns; the values are floating point
        // whatever the engine hands back for a whole number.
        appendField(out, q.value(0));
        appendField(out, q.value(1));
        for (int i = 2; i < fields; ++i) {
            const QVariant v = q.value(i);
            if (!v.isNull()) {
                char buf[numtext::kGMax];
                out += QLatin1String(buf, numtext::writeG(v.toDouble(), buf));
            }
        }
    }
    return out;
}

QString MD5(const QString &s)
{
    QByteArray bytes(s.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        bytes[i] = c < 128 ? char(c) : '?';
    }
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

} // namespace qira::exchange
