#pragma once
// The test database moved to the shared test support (support/testdb.h); this
// header keeps tests written against the old place building.
#include "support/testdb.h"

#include "data/defaultdb.h"

#include <QSqlRecord>
#include <QTest>

using qira::test::TestDb;
