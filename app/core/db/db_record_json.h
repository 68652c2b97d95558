#pragma once

// A row record (see db_record.h) as a JSON object of its columns, in field
// order: unset and null fields are null, texts are UTF-8. appendRecordJson
// writes the same text as recordToJson(record).dump() straight into a
// buffer, and selectRecordsJson a whole query's rows that way, for lists of
// many rows.

#include "db/db_record.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>

namespace cirrodesk {

template <typename R>
nlohmann::ordered_json recordToJson(const R& record)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    R::fields(record, [&json](const char* name, const auto& field) {
        if (!field.hasValue())
            json[name] = nullptr;
        else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*field)>, QString>)
            json[name] = field->toStdString();
        else
            json[name] = *field;
    });
    return json;
}

namespace dbjson {

// Writes JSON text at the end of a byte array through a plain cursor: room
// is made in large steps, so each piece is one bounds check and a copy. The
// array holds exactly what was written once the writer is gone.
class TextWriter {
public:
    explicit TextWriter(QByteArray& out);
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Room for `more` bytes at the cursor.
    void ensure(qsizetype more)
    {
        if (_end - _at < more)
            grow(more);
    }
    // These need the room made first.
    void put(char c) { *_at++ = c; }
    void put(const char* text, qsizetype size)
    {
        std::memcpy(_at, text, size_t(size));
        _at += size;
    }
    template <typename I>
    void putInteger(I value)
    {
        const auto written = std::to_chars(_at, _at + 24, value);
        _at = written.ptr;
    }

    // A text as a JSON string: quotes, backslashes and control characters
    // escaped as the JSON library writes them, everything else as UTF-8.
    void string(const QString& text);
    // Anything else as the JSON library writes it.
    void other(const std::string& dumped);

private:
    void grow(qsizetype more);
    void escapedRest(QStringView text);

    QByteArray& _out;
    char* _at = nullptr;
    char* _end = nullptr;
};

template <typename R>
void writeRecord(TextWriter& writer, const R& record)
{
    writer.ensure(1);
    writer.put('{');
    bool first = true;
    R::fields(record, [&writer, &first](const char* name, const auto& field) {
        const qsizetype nameSize = qsizetype(std::char_traits<char>::length(name));
        // The name, its punctuation, and a number or null after it.
        writer.ensure(nameSize + 4 + 24);
        if (!first)
            writer.put(',');
        first = false;
        writer.put('"');
        writer.put(name, nameSize);
        writer.put("\":", 2);
        using T = std::remove_cvref_t<decltype(*field)>;
        if (!field.hasValue()) {
            writer.put("null", 4);
        } else if constexpr (std::is_same_v<T, QString>) {
            writer.string(*field);
        } else if constexpr (std::is_same_v<T, bool>) {
            if (*field)
                writer.put("true", 4);
            else
                writer.put("false", 5);
        } else if constexpr (std::is_integral_v<T>) {
            writer.putInteger(*field);
        } else {
            writer.other(nlohmann::ordered_json(*field).dump());
        }
    });
    writer.ensure(1);
    writer.put('}');
}

} // namespace dbjson

template <typename R>
void appendRecordJson(QByteArray& out, const R& record)
{
    dbjson::TextWriter writer(out);
    dbjson::writeRecord(writer, record);
}

// The records of a statement's rows as one JSON array, each row written as
// it is read (no list of records in between): the text is that of
// appendRecordJson for each record of selectRecords.
template <typename R>
QByteArray selectRecordsJson(QSqlDatabase& db, const QString& statement, const QVariantList& arguments = {})
{
    QByteArray out;
    {
        dbjson::TextWriter writer(out);
        writer.ensure(1);
        writer.put('[');
        QVarLengthArray<int, 32> indexes;
        bool first = true;
        sql::forEachRow(
            db, statement, arguments, [&indexes](const QSqlRecord& columns) { indexes = dbColumnIndexes<R>(columns); },
            [&indexes, &writer, &first](const sql::Row& row) {
                R record;
                readRecordRow(row, indexes, record);
                if (!first) {
                    writer.ensure(1);
                    writer.put(',');
                }
                first = false;
                dbjson::writeRecord(writer, record);
            });
        writer.ensure(1);
        writer.put(']');
    }
    return out;
}

// The rows of queryRecords as selectRecordsJson writes them.
template <typename R>
QByteArray queryRecordsJson(QSqlDatabase& db, const QString& table, const sql::QueryOptions& options = {})
{
    return selectRecordsJson<R>(db, sql::queryStatement(table, options), options.whereArgs);
}

} // namespace cirrodesk
