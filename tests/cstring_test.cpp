/*
 * Checks CString's case-insensitive compare and suffix test, right trimming, the clamping of Left,
 * Right and Mid, Remove, the GetBuffer/ReleaseBuffer pair and Find/ReverseFind, each against a
 * table of inputs and expected results.
 */
#include "platform/cstring.h"

#include "tests/test_support.h"

#include <iterator>

#include <gtest/gtest.h>

namespace {

using testing_support::Utf16ForDisplay;

// Reduces any comparison result to -1, 0 or 1, so a case states only the order and not the
// magnitude CompareNoCase returns; 7 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int Sign(int n) {
    return (n > 0) - (n < 0);
}

TEST(CStringTest, CompareNoCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"abc", u"ABC", 0},
        {u"Notes.TXT", u"notes.txt", 0},
        {u"", u"", 0},
        {u"a", u"", 1},
        {u"", u"a", -1},
        {u"abc", u"abd", -1},
        {u"ABD", u"abc", 1},
        {u"ab", u"abc", -1},
        // Folding is ASCII only: U+00C9 and U+00E9 differ.
        {u"\u00c9", u"\u00e9", -1},
        // Folded to lower case: '_' (0x5F) sorts before 'a' whatever the letter's case.
        {u"_", u"A", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sign, Sign(CString(c.a).CompareNoCase(CString(c.b))))
            << Utf16ForDisplay(c.a) << " vs " << Utf16ForDisplay(c.b);
    }
}

TEST(CStringTest, EndsWithNoCase) {
    struct Case {
        const char16_t* s;
        const char16_t* suffix;
        bool expected;
    } cases[] = {
        {u"x.TXT", u".txt", true}, {u"x.txt", u".txt", true},   {u".txt", u".txt", true},
        {u"txt", u".txt", false},  {u"x.txt ", u".txt", false}, {u"x.tx", u".txt", false},
        {u"", u"", true},          {u"abc", u"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CString(c.s).EndsWithNoCase(c.suffix)) << Utf16ForDisplay(c.s);
}

TEST(CStringTest, TrimRight) {
    struct Case {
        const char16_t* s;
        const char16_t* expected;
    } cases[] = {
        {u"abc  ", u"abc"},
        {u"abc\r\n\t\v\f ", u"abc"},
        {u"  abc", u"  abc"},
        {u"a b", u"a b"},
        {u"   ", u""},
        {u"", u""},
        // No-break space is not trimmed.
        {u"abc\u00a0", u"abc\u00a0"},
    };
    for (const Case& c : cases) {
        CString s(c.s);
        s.TrimRight();
        EXPECT_EQ(CString(c.expected), s) << Utf16ForDisplay(c.s);
    }
}

// Out-of-range counts and starts are clamped, not rejected: a negative count gives an empty
// string, a count past the end gives the rest, and Mid(-1, 2) gives ab because the start moves to
// 0 while the count of 2 is kept.
TEST(CStringTest, LeftRightMidClampToTheString) {
    const CString s(u"abcdef");
    struct Case {
        CString actual;
        const char16_t* expected;
    } cases[] = {
        {s.Left(2), u"ab"},    {s.Left(0), u""},         {s.Left(-1), u""},          {s.Left(99), u"abcdef"},
        {s.Right(2), u"ef"},   {s.Right(0), u""},        {s.Right(-3), u""},         {s.Right(99), u"abcdef"},
        {s.Mid(4), u"ef"},     {s.Mid(6), u""},          {s.Mid(99), u""},           {s.Mid(-2), u"abcdef"},
        {s.Mid(1, 2), u"bc"},  {s.Mid(4, 99), u"ef"},    {s.Mid(99, 2), u""},        {s.Mid(2, -1), u""},
        {s.Mid(-1, 2), u"ab"}, {CString().Left(3), u""}, {CString().Mid(1, 1), u""},
    };
    // Rows are reported by index because the actual values were computed while the table was
    // built, so there is no input text to show.
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(CString(cases[i].expected), cases[i].actual) << "row " << i;
}

TEST(CStringTest, Remove) {
    struct Case {
        const char16_t* s;
        char16_t ch;
        const char16_t* expected;
        int removed;
    } cases[] = {
        {u"a\rb\r\r", u'\r', u"ab", 3},
        {u"abc", u'\r', u"abc", 0},
        {u"", u'x', u"", 0},
        {u"xxx", u'x', u"", 3},
    };
    for (const Case& c : cases) {
        CString s(c.s);
        EXPECT_EQ(c.removed, s.Remove(c.ch)) << Utf16ForDisplay(c.s);
        EXPECT_EQ(CString(c.expected), s) << Utf16ForDisplay(c.s);
    }
}

TEST(CStringTest, GetBufferReleaseBuffer) {
    // The length comes back from the terminator.
    CString s(u"abc");
    // Asks for room for ten units; after x and a NUL are written, ReleaseBuffer with no length
    // takes the length from that first NUL, which drops bc.
    char16_t* p = s.GetBuffer(10);
    p[0] = u'x';
    p[1] = u'\0';
    s.ReleaseBuffer();
    EXPECT_EQ(CString(u"x"), s);

    // An explicit length wins over the terminator, and never grows the string.
    CString t;
    p = t.GetBuffer(4);
    p[0] = u'a';
    p[1] = u'b';
    p[2] = u'c';
    t.ReleaseBuffer(2);
    EXPECT_EQ(CString(u"ab"), t);
    // Asking for no room and then releasing with 50 shows that the length given is capped at what
    // the string already holds, here 2.
    t.GetBuffer(0);
    t.ReleaseBuffer(50);
    EXPECT_EQ(CString(u"ab"), t);

    // A buffer asked for smaller than the string keeps the whole string.
    CString u(u"abcdef");
    u.GetBuffer(2);
    u.ReleaseBuffer();
    EXPECT_EQ(CString(u"abcdef"), u);

    // A buffer filled to its end without a terminator keeps every unit.
    CString v;
    // With no NUL among the three units written, ReleaseBuffer without a length stops at the
    // buffer's end and keeps all three.
    p = v.GetBuffer(3);
    p[0] = u'1';
    p[1] = u'2';
    p[2] = u'3';
    v.ReleaseBuffer();
    EXPECT_EQ(CString(u"123"), v);
}

TEST(CStringTest, FindAndReverseFind) {
    const CString s(u"a.b.c");
    EXPECT_EQ(1, s.Find(u'.'));
    EXPECT_EQ(3, s.Find(u'.', 2));
    // A start past the last dot, or past the end of the string, finds nothing and returns -1
    // rather than failing.
    EXPECT_EQ(-1, s.Find(u'.', 4));
    EXPECT_EQ(-1, s.Find(u'.', 99));
    EXPECT_EQ(3, s.ReverseFind(u'.'));
    EXPECT_EQ(-1, s.ReverseFind(u'x'));
    EXPECT_EQ(-1, CString().ReverseFind(u'.'));
}

} // namespace
