// The character rules of the controller's text settings and the range rule of its
// numeric ones, alone and installed on a real field the operator types into.

#include "settings/minmaxvalidator.h"
#include "settings/qqlineedit.h"
#include "settings/str1validator.h"
#include "settings/str2validator.h"
#include "settings/str3validator.h"
#include "settings/str4validator.h"
#include "settings/str5validator.h"

#include <QApplication>
#include <QtTest>

#include <memory>

// Input rules are checked at three levels: validate() on text still being typed, checkFinal() on
// finished text, and key events sent to a visible QQLineEdit. The tests are mostly table driven,
// with a _data function filling the rows that the function of the same name runs through one by
// one. validate() has to let a low value pass because more digits may follow, while checkFinal()
// applies both limits and the resolution and may complete the text. textRule() supplies the
// character validators to both the direct and the field test. Declaring the metatype lets a
// validator state be a column of a table.
Q_DECLARE_METATYPE(QValidator::State)

namespace {

// The validators get no QObject parent, so the returned pointer is their sole owner. Any number
// outside 1 to 4 gives the fifth rule, so a caller that uses 0 for something else must sort it out
// first.
std::unique_ptr<QValidator> textRule(int code)
{
    switch (code) {
    case 1: return std::make_unique<STR1Validator>(nullptr);
    case 2: return std::make_unique<STR2Validator>(nullptr);
    case 3: return std::make_unique<STR3Validator>(nullptr);
    case 4: return std::make_unique<STR4Validator>(nullptr);
    default: return std::make_unique<STR5Validator>(nullptr);
    }
}

// Types text key by key as the operator does, Cyrillic letters included.
void typeText(QWidget *field, const QString &text)
{
    // The character travels as the event's text, so no key code is needed for Cyrillic. One event
    // per character makes the field validate every intermediate text.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

// Both constants have the type QValidator::State, which the state columns require of the values
// streamed into them.
const auto Acceptable = QValidator::Acceptable;
const auto Invalid = QValidator::Invalid;

} // namespace

// There is no shared fixture: each test builds its own validator or field, so rows can run in any
// order.
class TestSettingsValidators : public QObject
{
    Q_OBJECT

private slots:
    void textRule_acceptsOnlyItsCharacters_data();
    void textRule_acceptsOnlyItsCharacters();
    void whileTyping_upperLimitHoldsAndLowerOnlyWhenNegative_data();
    void whileTyping_upperLimitHoldsAndLowerOnlyWhenNegative();
    void typingLowBound_isTheNegativeMinimumOrZero_data();
    void typingLowBound_isTheNegativeMinimumOrZero();
    void finalCheck_appliesLimitsAndResolution_data();
    void finalCheck_appliesLimitsAndResolution();
    void keystrokesInAField_areRefusedByItsRule_data();
    void keystrokesInAField_areRefusedByItsRule();
    void lineEdit_startsWithIdZero();
};

void TestSettingsValidators::textRule_acceptsOnlyItsCharacters_data()
{
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");
    // An empty text is acceptable to all five rules, so a field can always be cleared.
    for (int rule = 1; rule <= 5; ++rule)
        QTest::addRow("rule %d: empty", rule) << rule << QString() << Acceptable;
    // QTestLib decodes plain literals as UTF-8 when it stores them in a QString column, so the
    // Cyrillic rows depend on this source staying UTF-8.
    QTest::newRow("1: latin and digits") << 1 << "AB12cd" << Acceptable;
    QTest::newRow("1: blank") << 1 << "AB 12" << Invalid;
    QTest::newRow("1: cyrillic") << 1 << "Аб" << Invalid;
    QTest::newRow("2: anything") << 2 << "ВИРМА-В №5 (тест)" << Acceptable;
    QTest::newRow("3: phone") << 3 << "+7 912 000 00 00" << Acceptable;
    QTest::newRow("3: minus") << 3 << "+7 912-000" << Invalid;
    QTest::newRow("3: letter") << 3 << "8 800 CALL" << Invalid;
    // The same text is refused by rule 1; the blank is what sets the two rules apart here.
    QTest::newRow("4: latin with blank") << 4 << "AB 12" << Acceptable;
    QTest::newRow("4: minus") << 4 << "AB-12" << Invalid;
    // Ё is U+0401 and ё is U+0451, both outside the block from А to я, U+0410 to U+044F, that this
    // rule refuses.
    QTest::newRow("5: yo and punctuation") << 5 << "Ёё 12.,()" << Acceptable;
    // The Latin part alone would pass, so one refused letter is enough to make the whole text
    // invalid.
    QTest::newRow("5: small el") << 5 << "Plant л" << Invalid;
    QTest::newRow("5: capital de") << 5 << "Д" << Invalid;
    QTest::newRow("5: first and last of the range") << 5 << "Я" << Invalid;
    QTest::newRow("5: latin") << 5 << "Zarion-2 (test)" << Acceptable;
}

void TestSettingsValidators::textRule_acceptsOnlyItsCharacters()
{
    QFETCH(int, rule);
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);
    // validate() takes the text and the cursor by reference and could alter both. The 3 is a
    // marker that must come back unchanged, even for rows whose text is shorter.
    int pos = 3;
    const QString before = input;
    QCOMPARE(textRule(rule)->validate(input, pos), state);
    QCOMPARE(input, before);
    QCOMPARE(pos, 3);
}

void TestSettingsValidators::whileTyping_upperLimitHoldsAndLowerOnlyWhenNegative_data()
{
    QTest::addColumn<float>("top");
    QTest::addColumn<float>("bottom");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QValidator::State>("state");
    QTest::newRow("empty") << 72.0f << 57.6f << "" << Acceptable;
    // 7 is below 57.6 but is the start of 72, so refusing it would make the top value impossible
    // to type.
    QTest::newRow("first digit of 72") << 72.0f << 57.6f << "7" << Acceptable;
    QTest::newRow("the top itself") << 72.0f << 57.6f << "72" << Acceptable;
    QTest::newRow("above the top") << 72.0f << 57.6f << "73" << Invalid;
    // With a positive minimum no negative number can become valid, so the minus is refused at
    // once.
    QTest::newRow("lone minus") << 72.0f << 57.6f << "-" << Invalid;
    QTest::newRow("lone point") << 72.0f << 57.6f << "." << Invalid;
    QTest::newRow("on the way to a decimal") << 72.0f << 57.6f << "57." << Acceptable;
    QTest::newRow("below a positive minimum") << 70.2f << 43.2f << "5" << Acceptable;
    QTest::newRow("negative with a positive minimum") << 70.2f << 43.2f << "-5" << Invalid;
    QTest::newRow("letter") << 72.0f << 57.6f << "6a" << Invalid;
    QTest::newRow("comma") << 72.0f << 57.6f << "60,5" << Invalid;
    // Read as a number this is 60 and in range; it is refused for its notation.
    QTest::newRow("exponent notation") << 72.0f << 57.6f << "6e1" << Invalid;
    QTest::newRow("blank") << 72.0f << 57.6f << "6 " << Invalid;
    QTest::newRow("two points") << 72.0f << 57.6f << "6.0.1" << Invalid;
    QTest::newRow("negative within a negative minimum") << 10.0f << -10.0f << "-5" << Acceptable;
    // Further digits only take a negative number further from zero, so a text below a negative
    // minimum cannot be repaired by typing on.
    QTest::newRow("below a negative minimum") << 10.0f << -10.0f << "-11" << Invalid;
    QTest::newRow("large top") << 4294967295.0f << 0.0f << "20231107" << Acceptable;
}

void TestSettingsValidators::whileTyping_upperLimitHoldsAndLowerOnlyWhenNegative()
{
    QFETCH(float, top);
    QFETCH(float, bottom);
    QFETCH(QString, input);
    QFETCH(QValidator::State, state);
    // The constructor takes the top before the bottom, the reverse of the usual order; swapped
    // arguments would still compile.
    MinMaxValidator validator(nullptr, top, bottom, -1);
    int pos = 0;
    QCOMPARE(validator.validate(input, pos), state);
}

// The expected value is the smaller of the minimum and zero: 57.6 gives 0 and -10 gives -10.
void TestSettingsValidators::typingLowBound_isTheNegativeMinimumOrZero_data()
{
    QTest::addColumn<float>("bottom");
    QTest::addColumn<float>("lowBound");
    QTest::newRow("positive minimum") << 57.6f << 0.0f;
    QTest::newRow("zero") << 0.0f << 0.0f;
    QTest::newRow("negative minimum") << -10.0f << -10.0f;
}

void TestSettingsValidators::typingLowBound_isTheNegativeMinimumOrZero()
{
    QFETCH(float, bottom);
    QFETCH(float, lowBound);
    QCOMPARE(MinMaxValidator(nullptr, 100.0f, bottom, 0).typingLowBound(), lowBound);
}

// The expected result is 0 for a refused text, 1 for one accepted as typed and 2 for one accepted
// after missing decimals were added. The last column is the text left behind, which for 0 and 1 is
// the input itself.
void TestSettingsValidators::finalCheck_appliesLimitsAndResolution_data()
{
    QTest::addColumn<float>("bottom");
    QTest::addColumn<float>("top");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << 57.6f << 72.0f << -1 << "" << 0 << "";
    // An exponent of -1 asks for one decimal, so 60 becomes 60.0 and the result is 2.
    QTest::newRow("one decimal: completed") << 57.6f << 72.0f << -1 << "60" << 2 << "60.0";
    QTest::newRow("one decimal: the minimum's own text") << 57.6f << 72.0f << -1 << "57.6" << 1 << "57.6";
    // The value lies within the limits and is refused only for its second decimal; it is not
    // rounded.
    QTest::newRow("one decimal: too many decimals") << 57.6f << 72.0f << -1 << "57.65" << 0 << "57.65";
    QTest::newRow("one decimal: below the minimum") << 57.6f << 72.0f << -1 << "57" << 0 << "57";
    QTest::newRow("one decimal: just below") << 57.6f << 72.0f << -1 << "57.5" << 0 << "57.5";
    QTest::newRow("one decimal: above the maximum") << 57.6f << 72.0f << -1 << "72.1" << 0 << "72.1";
    QTest::newRow("one decimal: point and nothing after") << 57.6f << 72.0f << -1 << "60." << 2 << "60.0";
    QTest::newRow("two decimals: one completed") << 0.10f << 1.00f << -2 << "0.5" << 2 << "0.50";
    QTest::newRow("two decimals: whole completed") << 0.10f << 1.00f << -2 << "1" << 2 << "1.00";
    QTest::newRow("two decimals: below") << 0.10f << 1.00f << -2 << "0.05" << 0 << "0.05";
    QTest::newRow("whole: in range") << 11.0f << 30.0f << 0 << "12" << 1 << "12";
    // With exponent 0 the point itself is refused, although 12.0 is a whole number.
    QTest::newRow("whole: with a point") << 11.0f << 30.0f << 0 << "12.0" << 0 << "12.0";
    QTest::newRow("whole: above") << 11.0f << 30.0f << 0 << "31" << 0 << "31";
    QTest::newRow("whole: lone minus") << 0.0f << 30.0f << 0 << "-" << 0 << "-";
    QTest::newRow("whole: letters") << 0.0f << 30.0f << 0 << "1x" << 0 << "1x";
    // As a float this limit rounds to 4294967296, yet the largest value must still pass and keep
    // its exact digits.
    QTest::newRow("whole: largest serial number") << 0.0f << 4294967295.0f << 0 << "4294967295" << 1 << "4294967295";
    // No "e" from the controller: any number in range, as typed.
    QTest::newRow("no exponent: whole") << 0.0f << 100.0f << MinMaxValidator::noExponent << "42" << 1 << "42";
    QTest::newRow("no exponent: decimals kept") << 0.0f << 100.0f << MinMaxValidator::noExponent << "42.125" << 1
                                                << "42.125";
    QTest::newRow("no exponent: out of range") << 0.0f << 100.0f << MinMaxValidator::noExponent << "100.5" << 0
                                               << "100.5";
    QTest::newRow("no exponent: empty") << 0.0f << 100.0f << MinMaxValidator::noExponent << "" << 0 << "";
    // So extreme an exponent must not pad the text with zeros; 7 stays as typed.
    QTest::newRow("beyond a float's resolution") << 0.0f << 100.0f << -100000 << "7" << 1 << "7";
    // A positive "e": whole numbers in steps of 10^e.
    QTest::newRow("tens: multiple") << 0.0f << 1800.0f << 1 << "350" << 1 << "350";
    QTest::newRow("tens: not a multiple") << 0.0f << 1800.0f << 1 << "355" << 0 << "355";
    QTest::newRow("tens: the digit 1 of 10 inside") << 0.0f << 1800.0f << 1 << "1" << 0 << "1";
    QTest::newRow("tens: zero") << 0.0f << 1800.0f << 1 << "0" << 1 << "0";
    QTest::newRow("tens: negative multiple") << -100.0f << 100.0f << 1 << "-20" << 1 << "-20";
    QTest::newRow("tens: with a point") << 0.0f << 1800.0f << 1 << "350.0" << 0 << "350.0";
    QTest::newRow("hundreds: multiple") << 0.0f << 1800.0f << 2 << "1700" << 1 << "1700";
    // 1001 contains the digits 100 but leaves a remainder of 1, so a check on the text instead of
    // the value would wrongly accept it.
    QTest::newRow("hundreds: 100 inside but not a multiple") << 0.0f << 1800.0f << 2 << "1001" << 0 << "1001";
    QTest::newRow("hundreds: 10 only") << 0.0f << 1800.0f << 2 << "110" << 0 << "110";
}

void TestSettingsValidators::finalCheck_appliesLimitsAndResolution()
{
    QFETCH(float, bottom);
    QFETCH(float, top);
    QFETCH(int, exponent);
    QFETCH(QString, input);
    QFETCH(int, result);
    QFETCH(QString, text);
    const MinMaxValidator validator(nullptr, top, bottom, exponent);
    // checkFinal() may rewrite its argument, so the text is compared after the call.
    QCOMPARE(validator.checkFinal(input), result);
    QCOMPARE(input, text);
}

void TestSettingsValidators::keystrokesInAField_areRefusedByItsRule_data()
{
    QTest::addColumn<int>("rule");  // 0: numeric 57.6 .. 72.0, one decimal
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // The 7 is accepted, then 73 would exceed 72, so the second key is dropped and the field keeps
    // 7.
    QTest::newRow("numeric: above the top stops at the digit before") << 0 << "73" << "7";
    // The minus is refused in the empty field and the letter after the 6; the remaining keys build
    // 6, 60, 60. and 60.5, each acceptable while typing.
    QTest::newRow("numeric: minus and letters are dropped") << 0 << "-6a0.5" << "60.5";
    QTest::newRow("numeric: a low value can be typed") << 0 << "5" << "5";
    QTest::newRow("latin rule drops the blank") << 1 << "AB 12" << "AB12";
    QTest::newRow("phone rule drops the minus") << 3 << "+7-912" << "+7912";
    // П and л are dropped one by one while the blank before them stays, and Ё passes because it
    // lies outside the refused block.
    QTest::newRow("no-cyrillic rule keeps Latin, drops А to я") << 5 << "Plant Пл-1 Ё" << "Plant -1 Ё";
}

void TestSettingsValidators::keystrokesInAField_areRefusedByItsRule()
{
    QFETCH(int, rule);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QQLineEdit field;
    // setValidator() does not take ownership, so this pointer keeps the validator alive while the
    // keys are typed. Rule 0 is handled here because textRule() would answer it with the fifth
    // rule.
    std::unique_ptr<QValidator> validator =
        rule == 0 ? std::unique_ptr<QValidator>(new MinMaxValidator(nullptr, 72.0f, 57.6f, -1)) : textRule(rule);
    field.setValidator(validator.get());
    field.show();
    // The keys are sent only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    typeText(&field, typed);
    QCOMPARE(field.text(), shown);
}

void TestSettingsValidators::lineEdit_startsWithIdZero()
{
    QQLineEdit field;
    // The cast gives both sides of QCOMPARE the same type, which the macro requires.
    QCOMPARE(int(field.id), 0);
    field.id = 18;
    QCOMPARE(int(field.id), 18);
    QVERIFY(qobject_cast<QLineEdit *>(&field));
}

// The fields are widgets and need the application object that this macro creates. The moc file is
// included after the class because Q_OBJECT is used in a source file, not a header.
QTEST_MAIN(TestSettingsValidators)
#include "tst_settingsvalidators.moc"
