#pragma once
// The program folder moved to the shared test support (support/programfolder.h);
// this header keeps tests written against the old place building.
#include "support/programfolder.h"

#include "core/programdir.h"
#include "data/database.h"
#include "data/institutions.h"
#include "data/queries.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
