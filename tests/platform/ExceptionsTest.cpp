/*
 * Raises exceptions through the Raise helpers, StrToInt, a direct throw and VESK_ASSERT, then
 * checks what a handler can read from them: class name, message, base class, and the unit and line
 * of a failed assertion. The number forms StrToInt accepts are checked beside the texts it
 * rejects.
 */
#include <gtest/gtest.h>

#include "Exceptions.h"

TEST(Exceptions, CarryTheirTextsAndClassNames)
{
    struct Row {
        std::function<void()> raise;
        const char* className;
        const char* message;
    };
    // '8O' ends in the letter O, not a zero, and 99999999999 is beyond a 32-bit integer; both must
    // raise instead of giving a partial or wrapped number.
    const Row rows[] = {
        {[] { RaiseFOpenError("/x/a.bmp"); }, "EFOpenError", "ファイル /x/a.bmp は開けません"},
        {[] { RaiseFCreateError("/x/b.png"); }, "EFCreateError", "ファイル /x/b.png を作成できません"},
        {[] { RaiseListIndexError(7); }, "EListError", "リストのインデックスが範囲を超えています (7)"},
        {[] { RaiseAssignError("TIcon", "TBitmap"); }, "EConvertError",
         "TIcon を TBitmap に代入することはできません"},
        {[] { StrToInt("8O"); }, "EConvertError", "'8O' は整数ではありません"},
        {[] { StrToInt(""); }, "EConvertError", "'' は整数ではありません"},
        {[] { StrToInt("99999999999"); }, "EConvertError", "'99999999999' は整数ではありません"},
        {[] { throw EAbort(); }, "EAbort", "Operation aborted"},
    };
    for (const Row& row : rows) {
        try {
            row.raise();
            // Without this a call that returns normally would let its row pass unchecked.
            ADD_FAILURE() << "no exception for " << row.message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.ClassName(), row.className);
            EXPECT_EQ(e.Message(), row.message);
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST(Exceptions, FileErrorsAreStreamErrors)
{
    EXPECT_THROW(RaiseFOpenError("a"), EStreamError);
    EXPECT_THROW(RaiseFCreateError("a"), EStreamError);
}

TEST(Exceptions, AssertionCarriesUnitAndLine)
{
    // The line check below subtracts 5 from its own line to reach the assertion, so a line added
    // or removed between the two needs that 5 changed as well.
    try {
        VESK_ASSERT(1 + 1 == 3, "TNkDIB.Check: Must Hold");
        FAIL() << "no assertion failure";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Assertion(), "TNkDIB.Check: Must Hold");
        EXPECT_EQ(e.UnitName(), "ExceptionsTest");
        EXPECT_EQ(e.Line(), __LINE__ - 5);
        EXPECT_NE(e.Message().find("TNkDIB.Check: Must Hold"), std::string::npos);
    }
}

TEST(Exceptions, StrToIntAcceptsTheIntegerForms)
{
    EXPECT_EQ(StrToInt("80"), 80);
    EXPECT_EQ(StrToInt("-5"), -5);
    EXPECT_EQ(StrToInt("+100"), 100);
    // Both prefixes mean hexadecimal: $1F is 1 * 16 + 15 = 31, and 0x10 is 16.
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToInt("0x10"), 16);
    EXPECT_EQ(StrToInt(" 7"), 7);
}
