/*
 * Drives size fields, a validated line edit and combo box helpers as real widgets and compares
 * what they hold with tables of expected values. A size travels both ways here: text and unit are
 * read into bytes, and bytes are written as text and unit, then read again to show what rounding
 * costs. The default QLocale and the interface language are process-wide, so a test that changes
 * one puts it back before it ends. The keeper test needs a shown, active window, because it works
 * through focus changes.
 */
#include "i18n/i18n.h"
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/size_fields.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace plx_ui;
using plx_json::Value;

namespace {

// The process's locale for one test: size fields follow it, whatever the
// interface language.
class ProcessLocale {
public:
    explicit ProcessLocale(QLocale::Language language, QLocale::Territory territory) {
        QLocale::setDefault(QLocale(language, territory));
    }
    ~ProcessLocale() { QLocale::setDefault(previous_); }

private:
    // Default-constructed before the constructor body runs, so it holds the default locale as it
    // was before setDefault replaced it; the destructor relies on that.
    QLocale previous_;
};

// Holds a number edit and its unit box for one test. f is declared first because the two
// unique_ptrs take their pointers from it, and members are initialised in declaration order.
struct Field {
    SizeField f = _mk_size_field(QStringLiteral("No min"));
    std::unique_ptr<QLineEdit> edit{f.edit};
    std::unique_ptr<QComboBox> unit{f.unit};

    std::int64_t read(const QString& text, const char* unit_text) {
        // setText does not ask the validator, so a row can also hold text that the validator
        // refuses.
        edit->setText(text);
        unit->setCurrentText(QString::fromLatin1(unit_text));
        return _size_edit_bytes(edit.get(), unit.get());
    }
    std::pair<QString, QString> write(std::optional<std::int64_t> nbytes) {
        _set_size_edit(edit.get(), unit.get(), nbytes);
        return {edit->text(), unit->currentText()};
    }
};

struct ReadRow {
    QString text;
    const char* unit;
    std::int64_t bytes;
};
struct WriteRow {
    std::optional<std::int64_t> nbytes;
    QString text;
    const char* unit;
    // The bytes got by reading the written text again; they differ from nbytes where the shown
    // decimals lose something.
    std::int64_t read_back;
};

void check_reads(const std::vector<ReadRow>& rows) {
    Field field;
    for (const ReadRow& r : rows) EXPECT_EQ(field.read(r.text, r.unit), r.bytes) << r.text.toStdString() << " " << r.unit;
}

void check_writes(const std::vector<WriteRow>& rows) {
    Field field;
    for (const WriteRow& r : rows) {
        // Starts each row from GB, so a row that expects MB or KB passes only if the write itself
        // changes the unit.
        field.unit->setCurrentText("GB");
        EXPECT_EQ(field.write(r.nbytes), std::pair(r.text, QString::fromLatin1(r.unit))) << r.nbytes.value_or(-99);
        EXPECT_EQ(_size_edit_bytes(field.edit.get(), field.unit.get()), r.read_back) << r.text.toStdString();
        EXPECT_FALSE(_size_edit_unreadable(field.edit.get())) << r.text.toStdString();
    }
}

}  // namespace

TEST(SizeField, IsANumberBesideAUnitChoice) {
    Field field;
    EXPECT_EQ(field.edit->placeholderText(), "No min");
    EXPECT_EQ(field.edit->minimumWidth(), 48);
    QStringList units;
    for (int i = 0; i < field.unit->count(); ++i) units << field.unit->itemText(i);
    EXPECT_EQ(units, QStringList({"KB", "MB", "GB"}));
    EXPECT_EQ(field.unit->currentText(), "MB");
    EXPECT_EQ(field.unit->maxVisibleItems(), 14);   // prepared as every combo box
    EXPECT_EQ(field.unit->focusPolicy(), Qt::StrongFocus);
}

TEST(SizeField, ReadsAndWritesWithAPointAsTheProcesssDecimalSeparator) {
    const ProcessLocale english(QLocale::English, QLocale::UnitedStates);
    // The interface language does not change how numbers are read.
    plx_i18n::set_language(QStringLiteral("fr"));
    // Text that holds no number above zero reads as 0. Otherwise the number is multiplied by a
    // unit counted in powers of 1024: 1.5 MB is 1.5 * 1,048,576 = 1,572,864, and 1.999 KB is
    // 2,046.976, cut to 2,046.
    check_reads({
        {"", "MB", 0},
        {"   ", "MB", 0},
        {"0", "MB", 0},
        {"-2", "MB", 0},
        {"twelve", "MB", 0},
        {"1.5", "MB", 1'572'864},
        {"1.5", "GB", 1'610'612'736},
        {"0.5", "KB", 512},
        {" 20 ", "MB", 20'971'520},
        {"1.999", "KB", 2'046},   // refused by the validator, still read; cut toward zero
    });
    // The unit is the largest one the size fills: 1,048,576 shows as 1 MB, while 1,000,000 falls
    // short of that and shows in KB. 1,000,000 / 1024 is 976.5625, shown as 976.56, and 976.56 *
    // 1024 = 999,997.44 reads back as 999,997. Sizes below 1 KB stay in KB, so 512 is 0.5.
    check_writes({
        {std::nullopt, "", "MB", 0},
        {0, "", "MB", 0},
        {-4096, "", "MB", 0},
        {512, "0.5", "KB", 512},
        {1'048'576, "1", "MB", 1'048'576},
        {5'242'880, "5", "MB", 5'242'880},
        {1'610'612'736, "1.5", "GB", 1'610'612'736},
        {1'000'000, "976.56", "KB", 999'997},
        {3, "0", "KB", 0},   // shows 0, which reads back as no bound
        {1'649'267'441'664, "1536", "GB", 1'649'267'441'664},   // no group separator to type around
    });
    // The language outlives the test, and later tests compare against English texts.
    plx_i18n::set_language(QStringLiteral("en"));
}

TEST(SizeField, ReadsAndWritesWithACommaAsTheProcesssDecimalSeparator) {
    const ProcessLocale german(QLocale::German, QLocale::Germany);
    check_reads({
        {"1,5", "MB", 1'572'864},
        {"0,5", "KB", 512},
        {"2", "GB", 2'147'483'648},
    });
    check_writes({
        {1'610'612'736, "1,5", "GB", 1'610'612'736},
        {1'000'000, "976,56", "KB", 999'997},
        {2'147'483'648, "2", "GB", 2'147'483'648},
    });
}

TEST(SizeField, UnreadableOnlyWhenTheValidatorRefusesText) {
    const ProcessLocale english(QLocale::English, QLocale::UnitedStates);
    Field field;
    // Blank text is no bound rather than an error. Two decimals pass and three do not, and a minus
    // sign is refused here although reading it simply gives 0.
    const std::pair<const char*, bool> rows[] = {
        {"", false},     {"  ", false},  {"12", false},   {"12.25", false}, {"12x", true},
        {"-1", true},    {"1.234", true}, {"1e5", true},   {"2000000000000", true},
    };
    for (const auto& [text, unreadable] : rows) {
        field.edit->setText(QString::fromLatin1(text));
        EXPECT_EQ(_size_edit_unreadable(field.edit.get()), unreadable) << text;
    }
    // Missing widgets count as an empty field: nothing unreadable and no bytes.
    EXPECT_FALSE(_size_edit_unreadable(nullptr));
    EXPECT_EQ(_size_edit_bytes(nullptr, nullptr), 0);
}

TEST(ValidatedFieldKeeper, MarksARefusedTextAndGivesBackTheLastAcceptedOneOnLeaving) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* hours = new QLineEdit("24");
    hours->setValidator(new QIntValidator(1, 720, hours));
    auto* other = new QLineEdit;
    box->addWidget(hours);
    box->addWidget(other);
    // Made after the text and the validator are in place: the 24 already there is the first
    // accepted text, with no edit needed to apply it.
    auto* keeper = new ValidatedFieldKeeper(hours);
    EXPECT_EQ(keeper->parent(), hours);
    window.show();
    QApplication::setActiveWindow(&window);
    hours->setFocus();
    // The rest depends on the field losing focus later, so without focus now there is nothing left
    // to test.
    ASSERT_TRUE(hours->hasFocus());

    hours->setText("0");   // typed: the error at once, nothing applied
    EXPECT_EQ(hours->property("state").toString(), "error");
    EXPECT_EQ(keeper->applied_text(), "24");
    other->setFocus();
    EXPECT_EQ(hours->text(), "24");
    EXPECT_EQ(hours->property("state").toString(), "");

    // A change by the program while the field has no focus is what a later
    // refused edit falls back to.
    hours->setText("48");
    EXPECT_EQ(keeper->applied_text(), "48");
    hours->setFocus();
    // 7200 is above the validator's 720, so leaving must bring back 48 and no longer the 24 from
    // the start.
    hours->setText("7200");
    EXPECT_EQ(hours->property("state").toString(), "error");
    other->setFocus();
    EXPECT_EQ(hours->text(), "48");

    // A finished edit applies; keystrokes alone do not.
    hours->setFocus();
    hours->setText("100");
    EXPECT_EQ(keeper->applied_text(), "48");
    // Return finishes the edit while the field keeps its focus, and 100 lies within 1 to 720, so
    // it becomes the applied text.
    plx_test::press_key(hours, Qt::Key_Return);
    EXPECT_EQ(keeper->applied_text(), "100");

    // An empty field is not marked, but is given its text back on leaving,
    // as this validator refuses the empty text.
    hours->setText("");
    EXPECT_EQ(hours->property("state").toString(), "");
    other->setFocus();
    EXPECT_EQ(hours->text(), "100");
}

TEST(ComboHelpers, SelectByData) {
    QComboBox formats;
    formats.addItem("CSV", "csv");
    formats.addItem("HTML", "html");
    formats.addItem("Web page", "html");
    formats.addItem("JSON", "json");
    // Starts on a row that neither lookup is expected to end on, so a selection that did not move
    // would be noticed.
    formats.setCurrentIndex(3);
    EXPECT_TRUE(_select_by_data(&formats, QStringLiteral("html")));
    EXPECT_EQ(formats.currentIndex(), 1);   // the first with that data
    formats.setCurrentIndex(3);
    // Without a match the helper reports false and still moves the box, to the first row.
    EXPECT_FALSE(_select_by_data(&formats, QStringLiteral("pdf")));
    EXPECT_EQ(formats.currentIndex(), 0);
}

TEST(ComboHelpers, SavedIndexIsAWholeNumberInRange) {
    // Only an integer from 0 to count - 1 is taken. Booleans, strings and even the whole double
    // 2.0 give the default, and a count of 0 or -1 leaves no valid index at all.
    const std::tuple<Value, int, int, int> rows[] = {
        // value, count, default, want
        {Value(4), 5, 0, 4},      {Value(0), 5, 2, 0},       {Value(5), 5, 0, 0},    {Value(-1), 5, 3, 3},
        {Value(true), 5, 2, 2},   {Value(false), 5, 2, 2},   {Value("3"), 5, 0, 0},  {Value(2.0), 5, 1, 1},
        {Value(), 5, 1, 1},       {Value(1), 0, 0, 0},       {Value(1), -1, 0, 0},   {Value(1LL << 40), 5, 0, 0},
    };
    for (const auto& [value, count, fallback, want] : rows)
        EXPECT_EQ(_saved_combo_index(value, count, fallback), want) << plx_json::dump(value).toStdString() << " of " << count;
}

TEST(ComboHelpers, SizePresetsAndTheirLabels) {
    EXPECT_EQ(MIN_SIZES[_size_preset_idx(1'048'576, MIN_SIZES)].label, u"\u2265 1 MB");
    EXPECT_EQ(MAX_SIZES[_size_preset_idx(1'048'576, MAX_SIZES)].label, u"\u2264 1 MB");
    EXPECT_EQ(_size_preset_idx(0, SHOW_SIZES), 0);
    // A preset is found by its exact byte count: 1,048,576 is listed as 1 MB, 1,000,000 is not
    // listed and gives -1.
    EXPECT_EQ(_size_preset_idx(1'000'000, MIN_SIZES), -1);

    // Entry 0 of each table is the one without a bound; its label is translated when asked for,
    // while a label with a size in it comes back unchanged.
    for (const char* language : {"en", "es"}) {
        plx_i18n::set_language(QString::fromLatin1(language));
        EXPECT_EQ(_size_label(MIN_SIZES[0].label), plx_i18n::tr("size_no_min"));
        EXPECT_EQ(_size_label(MAX_SIZES[0].label), plx_i18n::tr("size_no_max"));
        EXPECT_EQ(_size_label(SHOW_SIZES[0].label), plx_i18n::tr("size_all"));
        EXPECT_EQ(_size_label(u"\u2265 100 KB"), u"\u2265 100 KB");
    }
    // The loop ended on "es", so this still reads the Spanish text.
    EXPECT_EQ(_size_label(MIN_SIZES[0].label), "Sin m\u00ednimo");
    plx_i18n::set_language(QStringLiteral("en"));
    EXPECT_EQ(_size_label(MIN_SIZES[0].label), "No min");
}
