// Which list of a folder makes which .vtt: the rule the folder walk and the web page share.
#include "convert/title_claims.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct ClaimCase {
    const char* what;
    std::vector<std::u16string> listing;  // the folder's files, in listing order
    std::vector<std::u16string> expected; // per list: "" when it makes its .vtt, else why not
};

TEST(TitleClaimsTest, EachVttIsMadeOnce) {
    const ClaimCase cases[] = {
        {"alone, any case", {u"a.txt", u"b.TXT", u"c.Txt"}, {u"", u"", u""}},
        {"exact name listed first", {u"x.txt", u"x.TXT"}, {u"", u"x.vtt is made from x.txt"}},
        {"exact name listed last", {u"x.TXT", u"x.txt"}, {u"x.vtt is made from x.txt", u""}},
        {"no exact name: the first listed", {u"x.TXT", u"x.tXt"}, {u"", u"x.vtt is made from x.TXT"}},
        {"titles apart", {u"x.TXT", u"y.txt", u"y.TXT"}, {u"", u"", u"y.vtt is made from y.txt"}},
        {"a title with dots", {u"s.txt.TXT", u"s.txt.txt"}, {u"s.txt.vtt is made from s.txt.txt", u""}},
    };
    for (const ClaimCase& c : cases) {
        CTitleClaims claims;
        for (size_t i = 0; i < c.listing.size(); i++) {
            CString strWhy = claims.Claim(CString(c.listing[i]), [&](const CString& strExact) {
                return std::find(c.listing.begin(), c.listing.end(), strExact.Str()) != c.listing.end();
            });
            EXPECT_EQ(strWhy.Str(), c.expected[i]) << c.what << ", entry " << i;
        }
    }
}

TEST(TitleClaimsTest, NamesAndVttNames) {
    EXPECT_TRUE(IsSubtitleListName(CString(u"ep1.txt")));
    EXPECT_TRUE(IsSubtitleListName(CString(u"EP1.TXT")));
    EXPECT_FALSE(IsSubtitleListName(CString(u"ep1.txt.bak")));
    EXPECT_FALSE(IsSubtitleListName(CString(u"txt")));
    EXPECT_EQ(VttNameOf(CString(u"x.TXT")).Str(), u"x.vtt");
    EXPECT_EQ(VttNameOf(CString(u".txt")).Str(), u".vtt");
}

} // namespace
