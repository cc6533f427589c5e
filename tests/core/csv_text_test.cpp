/*
 * Checks the bytes that the CSV writer produces for single fields, covering quoting, the formula
 * guard and text that UTF-8 cannot hold.
 */
#include "core/csv_text.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace {

QByteArray field(const QString& s, bool guard = false) {
    // The writer fills a raw buffer, so room for the field is reserved first. It returns the
    // position after its last byte, and the distance from the start is the real length.
    QByteArray out(plx_const::csv_field_room(s.size()), '\0');
    out.truncate(plx_const::write_csv_field(out.data(), s, guard) - out.constData());
    return out;
}

}  // namespace

TEST(CsvField, QuotesOnlyWhatNeedsItAndEscapesWhatUtf8CannotCarry) {
    struct Row {
        const char* name;
        QString in;
        bool guard;
        QByteArray out;
    };
    const Row rows[] = {
        {"plain_long_ascii_copied_as_is", QStringLiteral("/photos/2024/holiday/img_0001.jpg"), false,
         "/photos/2024/holiday/img_0001.jpg"},
        {"comma_quoted", QStringLiteral("a,b.jpg"), false, "\"a,b.jpg\""},
        {"inner_quote_doubled", QStringLiteral("say \"hi\".jpg"), false, "\"say \"\"hi\"\".jpg\""},
        {"line_breaks_quoted", QStringLiteral("a\r\nb"), false, "\"a\r\nb\""},
        {"guard_goes_inside_quotes", QStringLiteral("=1,2"), true, "\"'=1,2\""},
        {"guard_without_quotes", QStringLiteral("=1"), true, "'=1"},
        {"non_ascii_as_utf8", QStringLiteral("caf\u00e9 \U0001F600.jpg"), false, "caf\xc3\xa9 \xf0\x9f\x98\x80.jpg"},
        {"lone_surrogate_escaped", QString(QChar(0xDC80)) + QStringLiteral("x\""), false, "\"\\udc80x\"\"\""},
        {"empty", QString(), false, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(field(row.in, row.guard), row.out) << row.name;
}
