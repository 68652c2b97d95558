// Rows read in place (sql::forEachRow, straight from SQLite's statement, and
// its fallback through QtSql's query) against the same statements run by
// QSqlQuery on the same file: every kind of cell and of bound value reads the
// same, record fields read the same, and failures are SqlErrors that name the
// statement. QtSql's driver of this build runs on the program's own SQLite.

#include "db/db_record.h"
#include "db/sql.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

// Gives each test a connection of its own on a file in a temporary folder, and two readers for the
// same statement: queryRows sets what is expected, inPlaceRows is what is tested.
class SqlRowsTest : public ::testing::Test {
protected:
    SqlRowsTest()
    {
        // QtSql keeps connections by name for the whole process, and adding a name again replaces
        // the earlier one. The counter keeps the names apart.
        static int counter = 0;
        _name = QStringLiteral("sql-rows-test-%1").arg(++counter);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(_folder.filePath(QStringLiteral("rows.sqlite")));
        EXPECT_TRUE(db.open());
    }
    ~SqlRowsTest() override
    {
        {
            // This handle has to be gone before removeDatabase is called, since QtSql warns about
            // a connection still in use; the inner block ends its life in time.
            QSqlDatabase db = QSqlDatabase::database(_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(_name);
    }

    // The false keeps QtSql from opening the connection on its own, so a test that closes it finds
    // it closed.
    QSqlDatabase db() const { return QSqlDatabase::database(_name, false); }

    QList<QVariantList> queryRows(const QString& statement, const QVariantList& arguments = {})
    {
        QSqlQuery query(db());
        EXPECT_TRUE(query.prepare(statement)) << statement.toStdString();
        for (const QVariant& argument : arguments)
            query.addBindValue(argument);
        EXPECT_TRUE(query.exec()) << statement.toStdString();
        QList<QVariantList> rows;
        while (query.next()) {
            QVariantList& row = rows.emplace_back();
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
        }
        return rows;
    }

    // Reads through the in-place path or, with throughDriver, through the fallback. Columns are
    // taken by number, so the callback that receives the layout has nothing to do.
    QList<QVariantList> inPlaceRows(const QString& statement, const QVariantList& arguments = {},
                                    bool throughDriver = false)
    {
        QSqlDatabase connection = db();
        QList<QVariantList> rows;
        (throughDriver ? sql::forEachRowThroughDriver : sql::forEachRow)(
            connection, statement, arguments, [](const QSqlRecord&) {},
            [&rows](const sql::Row& row) {
                QVariantList& read = rows.emplace_back();
                for (int i = 0; i < row.columnCount(); ++i)
                    read.append(row.value(i));
            });
        return rows;
    }

    static void expectSameValues(const QVariantList& expected, const QVariantList& read, const std::string& label)
    {
        // On different lengths this leaves the function before the loop can index past the end of
        // read; the calling test goes on.
        ASSERT_EQ(read.size(), expected.size()) << label;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Equality alone is too weak: QVariant compares an integer and a double by value, and
            // a null QString equals an empty one. The type and null state are therefore checked
            // separately.
            EXPECT_EQ(read[i].metaType(), expected[i].metaType()) << label << " column " << i;
            EXPECT_EQ(read[i].isNull(), expected[i].isNull()) << label << " column " << i;
            EXPECT_EQ(read[i], expected[i]) << label << " column " << i;
        }
    }

private:
    QTemporaryDir _folder;
    QString _name;
};

TEST_F(SqlRowsTest, EveryKindOfCellReadsAsQSqlQueryReadsIt)
{
    // SQL literals, put into the statement as they stand. They include the smallest 64-bit
    // integer, text with a zero byte in the middle, which is cut short if read up to a terminator,
    // and the empty text and blob, which must not read as NULL.
    const char* const cells[] = {
        "42",
        "-9223372036854775808",
        "2.5",
        "'plain'",
        "'\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81'",
        "''",
        "'a' || char(0) || 'b'",
        "X'00ff10'",
        "X''",
        "NULL",
    };
    for (const char* cell : cells) {
        // Both %1 are replaced by the same cell, as in "SELECT 42, typeof(42)", so the storage
        // class is compared along with the value.
        const QString statement = QStringLiteral("SELECT %1, typeof(%1)").arg(QString::fromUtf8(cell));
        const QList<QVariantList> expected = queryRows(statement);
        ASSERT_EQ(expected.size(), 1) << cell;
        for (const bool throughDriver : { false, true }) {
            const QList<QVariantList> read = inPlaceRows(statement, {}, throughDriver);
            ASSERT_EQ(read.size(), 1) << cell;
            expectSameValues(expected.first(), read.first(), cell + std::string(throughDriver ? " (driver)" : ""));
        }
    }
}

// Long reads step SQLite on QtSql's connection only because the driver
// loaded here calls the same SQLite library as the program: were that ever
// not so, they would go through QtSql's queries, and this says it changed.
TEST_F(SqlRowsTest, QtSqlsDriverRunsOnTheProgramsSqlite)
{
    EXPECT_TRUE(sql::sharesDriversSqlite());
}

TEST_F(SqlRowsTest, BoundValuesMeanTheSameAsToQSqlQuery)
{
    // Pairs that are easily confused stand side by side: a null and an empty string, an invalid
    // QVariant and a typed null. 4000000000 is above 2147483647, so binding it as a signed 32-bit
    // number would change it. The byte array is given its length because it starts with a zero
    // byte.
    const QVariant arguments[] = {
        QVariant(qint64(-7)),
        QVariant(12),
        QVariant(4000000000u),
        QVariant(true),
        QVariant(0.25),
        QVariant(QStringLiteral("text \xC3\xA9")),
        QVariant(QString()),
        QVariant(QStringLiteral("")),
        QVariant(QByteArray("\x00\x01", 2)),
        QVariant(QByteArray()),
        QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10))),
        QVariant(QDateTime()),
        QVariant(QTime(1, 2, 3, 4)),
        QVariant(QDate(2024, 2, 29)),
        QVariant(),
        QVariant(QMetaType::fromType<qint64>()),
    };
    for (const QVariant& argument : arguments) {
        const QString statement = QStringLiteral("SELECT ?, typeof(?)");
        const QVariantList bound { argument, argument };
        // An invalid QVariant has a type without a name, and building a std::string from a null
        // pointer is undefined.
        const std::string label = argument.metaType().name() ? argument.metaType().name() : "invalid";
        const QList<QVariantList> expected = queryRows(statement, bound);
        const QList<QVariantList> read = inPlaceRows(statement, bound);
        ASSERT_EQ(read.size(), 1) << label;
        expectSameValues(expected.first(), read.first(), label);
    }
}

// A record with one field of each type under test. The table has no column called missing, which
// shows what becomes of a field the statement does not deliver.
struct RowSample {
    DbField<qint64> id;
    DbField<QString> text;
    DbField<double> real;
    DbField<bool> flag;
    DbField<qint64> missing;

    // Pairs column names with members; the reading code finds its columns through these names, so
    // they must match those of the table.
    template <class Self, class V>
    static void fields(Self& s, V&& visit)
    {
        visit("id", s.id);
        visit("text", s.text);
        visit("real", s.real);
        visit("flag", s.flag);
        visit("missing", s.missing);
    }
    bool operator==(const RowSample&) const = default;
};

// Cells of every kind in every field: the fields read in place are those
// read leniently from QSqlQuery's values, row after row.
TEST_F(SqlRowsTest, RecordsReadInPlaceAreThoseReadFromQueryValues)
{
    QSqlDatabase connection = db();
    // The columns have no declared type, so SQLite converts nothing on insert and each cell keeps
    // the type it was bound with.
    sql::execute(connection, QStringLiteral("CREATE TABLE sample (id, text, real, flag)"));
    const QVariantList cells { qint64(3), QStringLiteral("7"), QStringLiteral("x"), 2.6, QVariant(), QByteArray("5"),
                               QStringLiteral("true"), QStringLiteral("\xC3\xA9") };
    // Each pair of the 8 values makes a row, 64 in all: a goes to id and flag, b to text and real.
    // Every value so meets every field type.
    for (const QVariant& a : cells)
        for (const QVariant& b : cells)
            sql::execute(connection, QStringLiteral("INSERT INTO sample VALUES (?, ?, ?, ?)"), { a, b, b, a });
    // The three lists are compared by position, so the order has to be fixed.
    const QString statement = QStringLiteral("SELECT * FROM sample ORDER BY rowid");
    const QList<RowSample> read = selectRecords<RowSample>(connection, statement);
    QList<RowSample> readThroughDriver;
    QVarLengthArray<int, 32> indexes;
    // The layout callback must have run before the first row, because the rows are read with the
    // column indexes it stores.
    sql::forEachRowThroughDriver(
        connection, statement, {}, [&indexes](const QSqlRecord& columns) { indexes = dbColumnIndexes<RowSample>(columns); },
        [&](const sql::Row& row) { readRecordRow(row, indexes, readThroughDriver.emplace_back()); });
    QList<RowSample> expected;
    QSqlQuery query(connection);
    ASSERT_TRUE(query.exec(statement));
    while (query.next()) {
        RowSample& sample = expected.emplace_back();
        // The numbers follow the table's columns: id, text, real, flag. There is none for missing,
        // so that field stays as constructed.
        dbvalue::readField(query.value(0), sample.id);
        dbvalue::readField(query.value(1), sample.text);
        dbvalue::readField(query.value(2), sample.real);
        dbvalue::readField(query.value(3), sample.flag);
    }
    ASSERT_EQ(read.size(), cells.size() * cells.size());
    ASSERT_EQ(read.size(), expected.size());
    ASSERT_EQ(readThroughDriver.size(), expected.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(read[i] == expected[i]) << "row " << i;
        EXPECT_TRUE(readThroughDriver[i] == expected[i]) << "row " << i << " through the driver";
    }
    EXPECT_TRUE(read[0].id.hasValue());
    // A field without a column stays unset, which is not the same as null.
    EXPECT_FALSE(read[0].missing.isSet());
}

TEST_F(SqlRowsTest, FailuresAreSqlErrorsNamingTheStatement)
{
    QSqlDatabase connection = db();
    sql::execute(connection, QStringLiteral("CREATE TABLE t (a)"));
    sql::execute(connection, QStringLiteral("INSERT INTO t VALUES (1)"));
    const auto noRow = [](const sql::Row&) {};
    const auto noLayout = [](const QSqlRecord&) {};
    // Each text is a part of the message expected. The last statement prepares without error and
    // fails only when its row is computed, as the smallest 64-bit integer has no positive
    // counterpart; the error must come through from there too.
    const struct {
        QString statement;
        QVariantList arguments;
        const char* text;
    } cases[] = {
        { QStringLiteral("SELEC a FROM t"), {}, "syntax error" },
        { QStringLiteral("SELECT a FROM nowhere"), {}, "no such table" },
        { QStringLiteral("SELECT a FROM t WHERE a = ?"), {}, "Parameter count mismatch" },
        { QStringLiteral("SELECT a FROM t WHERE a = ?"), { 1, 2 }, "Parameter count mismatch" },
        { QStringLiteral("SELECT a FROM t; SELECT a FROM t"), {}, "multiple statements" },
        { QStringLiteral("SELECT abs(-9223372036854775807 - 1) FROM t"), {}, "integer overflow" },
    };
    for (const auto& c : cases) {
        try {
            sql::forEachRow(connection, c.statement, c.arguments, noLayout, noRow);
            // Without this a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << "no error: " << c.statement.toStdString();
        } catch (const SqlError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.text), std::string::npos) << text;
            EXPECT_NE(text.find(c.statement.toStdString()), std::string::npos) << text;
        }
    }
    // A trailing semicolon is one statement.
    int rows = 0;
    sql::forEachRow(connection, QStringLiteral("SELECT a FROM t;  "), {}, noLayout, [&rows](const sql::Row&) { ++rows; });
    EXPECT_EQ(rows, 1);
    connection.close();
    EXPECT_THROW(sql::forEachRow(connection, QStringLiteral("SELECT a FROM t"), {}, noLayout, noRow), SqlError);
}

} // namespace
